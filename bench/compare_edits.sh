#!/usr/bin/env bash
# Edits kept against their ideal, on real speech and music from Debian packages (alsa-utils'
# spoken channel names, espeak-ng, the game music of planetblupi-music-ogg), range 60 dB: per
# sound a band (300 Hz - 3 kHz over a quarter of the picture, at most 0.93 s at block 1024)
# blanked, raised and lowered by 6 dB, and blanked from column 1 and up to the column before
# the last, each made with Keep original and with the rebuilt phases on the whole edited
# picture, against the ideal edit (the source's own complex spectrum times the same mask,
# turned back); the columns are bench/compare_edits.cpp's (goals: an erase's energy left in
# its band within 3 dB of the ideal's, a gain's in-band convergence at most -30 dB and its
# level within 0.2 dB, no sample outside the edit's frames changed);
#   length: the unedited picture kept gives the file's every sample;
#   cost: bench_conversions' kept 20-column edit of ten minutes (goal: no slower than 64 ms);
# and, after the quality, the rows of bench/compare_moved.sh for material a warp moved (goal:
# at least 1 dB closer to the ideal moved source than the rebuilt phases).
# Further sounds (any file the program loads, by absolute path: mono or stereo, any depth) may
# be given as arguments; the block as TESSALY_BLOCK (1024 unless set). Skip the cost part with
# --quality-only. Needs what scripts/bench.sh installs and a build with the benchmarks
# (build/bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TESSALY_BUILD:-$here/../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$here/sounds.sh"
tessaly_bench_sounds

block="${TESSALY_BLOCK:-1024}"
printf "block %s\n%-14s %-15s %2s %7s %7s %7s %7s %7s %7s %7s %7s\n" "$block" sound edit ch grid fine \
  rebuilt band ideal off outside clipped
lengths=()
for name in speech-voice speech-espeak music-a music-b music-c "$@"; do
  [ "$name" = --quality-only ] && continue
  while IFS= read -r line; do
    case "$line" in
      *length:*) lengths+=("$line") ;;
      *) echo "$line" ;;
    esac
  done < <("$build/bench/compare_edits" "${name%.wav}.wav" "$(basename "${name%.wav}")" --block "$block")
done
echo "(grid, fine: the kept sound's spectral convergence against the ideal edit in dB on the"
echo " picture's frames and on frames N/4 apart, lower is better; rebuilt: the rebuilt phases' on"
echo " the fine frames; band: an erase's energy left in its band against the source's, a gain's"
echo " in-band convergence; ideal: the ideal erase's energy left; off: band - ideal for an erase,"
echo " the band's level against the ideal's for a gain; outside: samples no edited frame covers"
echo " that are not the source's; clipped: samples of the ideal beyond 16 bits)"
printf "%s\n" "${lengths[@]}"

# Material a warp moved (a block in time, a stretch and squeeze, a band in frequency), kept
# against the ideal moved source and the rebuilt phases: bench/compare_moved.sh, at the same block.
TESSALY_COMPARE_MOVED="$build/bench/compare_moved" bash "$here/compare_moved.sh" "$block"

for arg in "$@"; do [ "$arg" = --quality-only ] && exit 0; done
TMPDIR="$work" "$build/bench/bench_conversions" --benchmark_filter='BM_KeepingSource_SmallEdit' \
  --benchmark_repetitions=7 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ {print "kept 20-column edit of ten minutes:", $1, $2, $3, "(median of 7; goal <= 64 ms)"}'
