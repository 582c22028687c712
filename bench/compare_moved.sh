#!/usr/bin/env bash
# Moved material with Keep original against the ideal moved source, on real speech and music
# (the sounds of compare_phase.sh): for each edit of bench/compare_moved.cpp (a block of
# columns moved in time, a stretch and a squeeze, a band moved up 10 bins), the spectral
# convergence over the moved material (its columns, and for the band its frequencies, filtered
# alike in all four) on the fine grid of frames of 2N every N / 4 samples (../shared/tools/sc.py,
# or $TESSALY_SC; lower is better)
# of the kept sound whose moved material starts from the phases of where it came from (kept),
# of the kept sound with none of its origins known (carried) and of the rebuilt phases on the
# whole warped picture (rebuilt). The goal: kept at least 1 dB below rebuilt.
# Needs what scripts/bench.sh installs; the build's compare_moved, or $TESSALY_COMPARE_MOVED.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tool="${TESSALY_COMPARE_MOVED:-$here/../build/bench/compare_moved}"
sc="${TESSALY_SC:-$here/../../shared/tools/sc.py}"
block="${1:-1024}"
py=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$here/sounds.sh"
tessaly_bench_sounds

figure() { "$py" "$sc" "$1" "$2" --frame $((2 * block)) | awk '{print $2}'; }
printf "block %s\n%-14s %-8s %8s %8s %8s %8s\n" "$block" sound edit carried rebuilt kept gain
for name in speech-voice speech-espeak music-a music-b music-c; do
  for edit in block stretch band; do
    mkdir -p "$name-$edit"
    read -r from count low high < <("$tool" "$name.wav" "$edit" "$name-$edit" --block "$block")
    band=()
    [ "$high" != 0 ] && band=(sinc "$low-$high")
    for made in ideal kept carried rebuilt; do
      sox "$name-$edit/$made.wav" "$name-$edit/$made.cut.wav" trim "${from}s" "${count}s" "${band[@]}"
    done
    c=$(figure "$name-$edit/ideal.cut.wav" "$name-$edit/carried.cut.wav")
    r=$(figure "$name-$edit/ideal.cut.wav" "$name-$edit/rebuilt.cut.wav")
    k=$(figure "$name-$edit/ideal.cut.wav" "$name-$edit/kept.cut.wav")
    printf "%-14s %-8s %8s %8s %8s %8s\n" "$name" "$edit" "$c" "$r" "$k" "$(awk "BEGIN {print $r - ($k)}")"
  done
done
echo "(spectral convergence over the moved material against the ideal moved source, in dB;"
echo " gain = rebuilt - kept, the goal being at least 1)"
