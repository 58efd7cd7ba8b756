#!/usr/bin/env bash
# Installs what is missing, configures with the ci preset (warnings are
# errors), builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset ci
cmake --build --preset ci -j"$(nproc)"
ctest --preset ci -j"$(nproc)"
