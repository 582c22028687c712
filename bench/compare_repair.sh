#!/usr/bin/env bash
# Repairs of faults added to real speech and music from Debian packages (alsa-utils' spoken
# channel names, espeak-ng, the game music of planetblupi-music-ogg), block 1024, range 60 dB,
# each made with Keep original, against the clean recording over the selected region
# (bench/compare_repair.cpp says how each fault is made and selected):
#   burst:   40 ms of noise from 300 Hz to 4 kHz, 6 dB over the band's level around it,
#            repaired across time (goal: spectral convergence at most -8 dB on average);
#   whistle: a steady 2 kHz tone 30 dB over the bins around it for 1 s, selected as a band
#            (1.9 to 2.1 kHz) and repaired across frequency (goals: its bins at most 1 dB over
#            the clean recording's level there, spectral convergence at most -12 dB);
#   off:     samples outside the repaired columns' frames that are not the source's (goal: 0);
# then the repair of 1 s x 2 kHz of an hour's picture timed (bench_repair; goal: 0.5 s).
# Skip the timing with --quality-only. Needs what scripts/bench.sh installs and a build with
# the benchmarks (build/bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TESSALY_BUILD:-$here/../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$here/sounds.sh"
tessaly_bench_sounds

echo "spectral convergence against the clean recording over the selected region, dB (lower is"
echo "better), and for the whistle its bins' level over the clean recording's, dB:"
printf "%-14s %-8s %5s %8s %8s %8s %8s %8s %8s %8s %8s\n" sound fault at damaged erased plain \
  repaired "lv dmg" "lv plain" "lv rep" off
for name in speech-voice speech-espeak music-a music-b music-c; do
  "$build/bench/compare_repair" "$name.wav" "$name"
done | tee rows.txt
awk '$2 == "burst" { n++; d += $4; e += $5; p += $6; r += $7; if ($8 > o) o = $8 }
     END { printf "burst mean:   damaged %.1f, erase %.1f, plain %.1f, repair %.1f dB (goal <= -8); off %d\n", d/n, e/n, p/n, r/n, o }' rows.txt
awk '$2 == "whistle" { n++; d += $4; p += $6; r += $7; lr += $10; lp += $9; if (n == 1 || $10 > m) m = $10; if ($11 > o) o = $11 }
     END { printf "whistle mean: damaged %.1f, plain %.1f, repair %.1f dB (goal <= -12); level plain %+.1f, repair %+.1f, at most %+.1f dB (goal <= +1); off %d\n", d/n, p/n, r/n, lp/n, lr/n, m, o }' rows.txt

[ "${1:-}" = "--quality-only" ] && exit 0
"$build/bench/bench_repair" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ {print "repair of 1 s x 2 kHz of an hour:", $1, $2, $3, "(median of 5; goal <= 500 ms)"}'
