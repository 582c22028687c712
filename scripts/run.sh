#!/usr/bin/env bash
# Builds everything and starts the program. The window is not there yet: for now this builds
# the libraries, tests and benchmarks and says so.
set -euo pipefail
source "$(dirname "$0")/common.sh"
tessaly_install_packages
tessaly_build "$TESSALY_ROOT/build" -DCMAKE_BUILD_TYPE=Release
echo "Built into build/. The Tessaly window is not part of this build yet; run the tests with scripts/test.sh."
