#!/usr/bin/env bash
# Builds and runs the whole test suite. With --sanitize: a separate build under
# AddressSanitizer and UndefinedBehaviorSanitizer, failing on any report.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/pulse.sh"
# Beside the build's own: the sound server, and what the installation check runs (file is the
# one cpack's Debian generator needs to find the programs it reads dependencies from).
# shellcheck disable=SC2046
tessaly_install_packages $(tessaly_test_server_packages) desktop-file-utils appstream dpkg-dev file

if [ "${1:-}" = "--sanitize" ]; then
  dir="$TESSALY_ROOT/build-sanitize"
  tessaly_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE=ON -DTESSALY_BENCH=OFF
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  dir="$TESSALY_ROOT/build"
  tessaly_build "$dir" -DCMAKE_BUILD_TYPE=Release
fi
# The playback tests play on a private sound server, started here and stopped at the end.
tessaly_pulse_start
trap tessaly_pulse_stop EXIT
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
