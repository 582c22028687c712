#!/usr/bin/env bash
# Runs a window test program with a temporary folder of its own and fails, whatever the
# program's own result, when anything is left in that folder afterwards. Qt keeps its runtime
# folder below the temporary folder when XDG_RUNTIME_DIR is unset: then one is given here.
# Usage: LeavesNothing.sh PROGRAM [ARGUMENT...]
set -uo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export TMPDIR="$scratch/tmp"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$scratch/runtime}"
status=0
"$@" || status=$?
left="$(ls -A "$TMPDIR")"
if [ -n "$left" ]; then
  echo "FAILED: left in the temporary folder:" $left
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
