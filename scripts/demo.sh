#!/usr/bin/env bash
# Installs what is missing, builds the exporter module and the vgfexp program,
# and exports the bundled sample scene, printing where the files are and what
# they hold.
#
#   ./scripts/demo.sh [OUTPUT_DIR]      (default: out/demo)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j"$(nproc)" --target vgfexp
./build/default/vgfexp demo -o "${1:-out/demo}"
