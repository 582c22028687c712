#!/usr/bin/env bash
# Builds everything and starts the program (it needs a display: a desktop session, or Xvfb).
set -euo pipefail
source "$(dirname "$0")/common.sh"
tessaly_install_packages
tessaly_build "$TESSALY_ROOT/build" -DCMAKE_BUILD_TYPE=Release
exec "$TESSALY_ROOT/build/app/tessaly" "$@"
