#!/usr/bin/env bash
# Formats the C++ sources with the root .clang-format (clang-format 14, Debian 12's).
#   bash scripts/format.sh          # rewrites every tracked .cpp/.h file that differs
#   bash scripts/format.sh --check  # changes nothing; lists the files that differ, fails if any
# CI runs the check and installs clang-format itself.
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [ "${CI:-}" = "true" ]; then
  tessaly_install_packages clang-format
elif ! command -v clang-format >/dev/null; then
  echo "clang-format not found: install Debian's clang-format package"
  exit 1
fi
cd "$TESSALY_ROOT"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  differing=()
  for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || differing+=("$f")
  done
  [ ${#differing[@]} -eq 0 ] && exit 0
  echo "Not formatted with the root .clang-format (bash scripts/format.sh rewrites them):"
  printf '  %s\n' "${differing[@]}"
  exit 1
fi
clang-format -i "${files[@]}"
