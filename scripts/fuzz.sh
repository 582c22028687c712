#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# in build-fuzz/ and runs each over its seed corpus in tests/fuzz/corpus/.
#   bash scripts/fuzz.sh              # each target for 20000 runs (CI)
#   bash scripts/fuzz.sh 1000000      # each for a million runs
#   bash scripts/fuzz.sh 0 fuzz_warp  # one target until stopped (Ctrl+C)
# New inputs go to a scratch folder, never into the repository; a crash leaves its input in
# build-fuzz/crashes/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs="${1:-20000}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_wav fuzz_blockfile fuzz_gridfile fuzz_warp fuzz_bmp)

if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: the fuzz targets are not built"
  exit 0
fi
tessaly_install_packages
dir="$TESSALY_ROOT/build-fuzz"
CC=clang CXX=clang++ tessaly_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE=ON \
  -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF
mkdir -p "$dir/crashes"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${targets[@]}"; do
  scratch="$(mktemp -d)"
  echo "== $target: $runs runs"
  "$dir/tests/fuzz/$target" -runs="$runs" -max_len=65536 -rss_limit_mb=4096 \
    -artifact_prefix="$dir/crashes/$target-" -print_final_stats=1 \
    "$scratch" "$TESSALY_ROOT/tests/fuzz/corpus/${target#fuzz_}" 2>&1 | grep -E "^(#|stat::|==|INFO: seed)|ERROR|SUMMARY|Done" | tail -n 12
  status=${PIPESTATUS[0]}
  rm -rf "$scratch"
  [ "$status" -eq 0 ] || { echo "$target failed (exit $status)"; exit "$status"; }
done
