#!/usr/bin/env bash
# Builds and runs the benchmarks (Google Benchmark), each followed by its comparison table.
# Extra arguments go to every benchmark program, e.g. --benchmark_filter=FFT.
set -euo pipefail
source "$(dirname "$0")/common.sh"
tessaly_install_packages
tessaly_build "$TESSALY_ROOT/build" -DCMAKE_BUILD_TYPE=Release
"$TESSALY_ROOT/build/bench/bench_fft" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
