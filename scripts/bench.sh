#!/usr/bin/env bash
# Builds and runs the benchmarks (Google Benchmark) and the comparison with peer programs.
# Extra arguments go to every Google Benchmark program, e.g. --benchmark_filter=IFFT.
set -euo pipefail
source "$(dirname "$0")/common.sh"
tessaly_install_packages $(tessaly_test_server_packages) sox libsox-fmt-all hyperfine python3-scipy python3-numpy python3-pil python3-opencv time \
  alsa-utils espeak-ng planetblupi-music-ogg
tessaly_build "$TESSALY_ROOT/build" -DCMAKE_BUILD_TYPE=Release
# Ours and FFTW interleaved at random, so that the machine's drift falls on both alike.
"$TESSALY_ROOT/build/bench/bench_fft" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true "$@"
"$TESSALY_ROOT/build/bench/bench_conversions" "$@"
# The window's benchmarks play (BM_PlayStart) on a private sound server, in a shell of their own:
# starting it changes HOME.
(
  source "$TESSALY_ROOT/scripts/pulse.sh"
  tessaly_pulse_start
  trap tessaly_pulse_stop EXIT
  "$TESSALY_ROOT/build/bench/bench_view" "$@"
)
bash "$TESSALY_ROOT/bench/compare_warp.sh"
bash "$TESSALY_ROOT/bench/compare_conversions.sh" --hour
bash "$TESSALY_ROOT/bench/compare_phase.sh"
bash "$TESSALY_ROOT/bench/compare_edits.sh"
