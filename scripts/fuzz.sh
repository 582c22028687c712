#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# in build-fuzz/ and runs each over its seed corpus in tests/fuzz/corpus/.
#   bash scripts/fuzz.sh              # each target for 5000 runs over the corpus (CI)
#   bash scripts/fuzz.sh 1000000      # each for a million runs
#   bash scripts/fuzz.sh -1 fuzz_warp # one target until stopped (Ctrl+C)
# New inputs go to a scratch folder, never into the repository; a crash leaves its input in
# build-fuzz/crashes/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
runs="${1:-5000}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_wav fuzz_soundfile fuzz_blockfile fuzz_gridfile fuzz_warp fuzz_bmp fuzz_picture fuzz_rebuilt fuzz_kept fuzz_writetarget)

# Under CI (CI=true) clang and libFuzzer are installed here, and a target that does not build
# fails the run; by hand, a machine without clang just skips.
if [ "${CI:-}" = "true" ]; then
  tessaly_install_packages clang libclang-rt-dev
elif ! command -v clang++ >/dev/null; then
  echo "clang++ not found: the fuzz targets are not built"
  exit 0
else
  tessaly_install_packages
fi
dir="$TESSALY_ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$TESSALY_ROOT" -B "$dir" -DTESSALY_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALY_SANITIZE=ON -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
mkdir -p "$dir/crashes"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The codec libraries under libsndfile leak on some broken streams; ours may not.
export LSAN_OPTIONS="suppressions=$TESSALY_ROOT/tests/fuzz/lsan.supp:print_suppressions=0"
for target in "${targets[@]}"; do
  # The target's temporary folder as well: what it writes there goes with it, even after a crash.
  scratch="$(mktemp -d)"
  mkdir "$scratch/new" "$scratch/tmp"
  log="$dir/$target.log"
  echo "== $target: $runs runs"
  status=0
  TMPDIR="$scratch/tmp" "$dir/tests/fuzz/$target" -runs="$runs" -max_len=65536 -rss_limit_mb=4096 \
    -artifact_prefix="$dir/crashes/$target-" -print_final_stats=1 \
    "$scratch/new" "$TESSALY_ROOT/tests/fuzz/corpus/${target#fuzz_}" >"$log" 2>&1 || status=$?
  rm -rf "$scratch"
  grep -E "^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|ERROR|SUMMARY" "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "$target failed (exit $status); the input is in $dir/crashes/"
    exit "$status"
  fi
done
