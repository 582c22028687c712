#!/usr/bin/env bash
# Edits kept against their ideal, on real speech and music from Debian packages (alsa-utils'
# spoken channel names, espeak-ng, the game music of planetblupi-music-ogg), block 1024, range
# 60 dB: per sound a band (300 Hz - 3 kHz, 0.93 s) blanked, raised and lowered by 6 dB, each
# made with Keep original and with the rebuilt phases on the whole edited picture, against the
# ideal edit (the source's own complex spectrum times the same mask, turned back):
#   sc:    spectral convergence in dB over the edited stretch and a frame either side (goal
#          for kept: at most -30);
#   level: the stretch's RMS against the ideal's in dB (goal for kept: within 1; the rebuilt
#          sound scaled first as a whole to the source);
#   clipped: the ideal's samples in the stretch beyond the 16 bits' range (a 16-bit source's
#          kept sound is 16-bit: a gain that lifts a loud band past full scale clips there);
#   length: the unedited picture kept gives the file's every sample;
#   cost: bench_conversions' kept 20-column edit of ten minutes (goal: no slower than 64 ms);
# and, after the quality, the rows of bench/compare_moved.sh for material a warp moved (goal:
# at least 1 dB closer to the ideal moved source than the rebuilt phases).
# Skip the cost part with --quality-only. Needs what scripts/bench.sh installs and a build with
# the benchmarks (build/bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TESSALY_BUILD:-$here/../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$here/sounds.sh"
tessaly_bench_sounds

printf "%-14s %-14s %8s %8s %8s %8s %8s\n" sound edit "kept sc" "rebuilt" "kept lv" "rebuilt" "clipped"
lengths=()
for name in speech-voice speech-espeak music-a music-b music-c; do
  while IFS= read -r line; do
    case "$line" in
      *length:*) lengths+=("$line") ;;
      *) echo "$line" ;;
    esac
  done < <("$build/bench/compare_edits" "$name.wav" "$name")
done
echo "(sc: spectral convergence against the ideal edit in dB, lower is better; lv: RMS against the"
echo " ideal's in dB; clipped: samples of the ideal beyond 16 bits, which a 16-bit sound clips)"
printf "%s\n" "${lengths[@]}"

# Material a warp moved (a block in time, a stretch and squeeze, a band in frequency), kept
# against the ideal moved source and the rebuilt phases: bench/compare_moved.sh, block 1024.
TESSALY_COMPARE_MOVED="$build/bench/compare_moved" bash "$here/compare_moved.sh" 1024

[ "${1:-}" = "--quality-only" ] && exit 0
TMPDIR="$work" "$build/bench/bench_conversions" --benchmark_filter='BM_KeepingSource_SmallEdit' \
  --benchmark_repetitions=7 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ {print "kept 20-column edit of ten minutes:", $1, $2, $3, "(median of 7; goal <= 64 ms)"}'
