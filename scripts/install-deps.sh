#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, unless they
# are all installed already. Uses sudo only when not running as root.
#   scripts/install-deps.sh [--blender]
# --blender also installs Blender and Xvfb, for the add-on's tests
# (scripts/blender-tests.sh) and screenshots of its dialog.
set -euo pipefail

packages=(
    build-essential cmake g++
    libgtest-dev libbenchmark-dev
    libcli11-dev nlohmann-json3-dev libsimdjson-dev
    libassimp-dev assimp-utils libmeshoptimizer-dev libpng-dev libxml2-dev assimp-testmodels
    clang-format
    clang libclang-rt-14-dev
    help2man
    valgrind
    file man-db
)

if [ "${1:-}" = "--blender" ]; then
    # python3-numpy: Blender's own glTF exporter needs it (the tests compare
    # the add-on with the glTF route), and Debian's blender does not depend on it.
    packages+=(blender python3-numpy xvfb xauth)
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--blender]" >&2
    exit 2
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
# Node.js and npm run the glTF validator. A machine may have them from
# elsewhere than Debian (whose npm package conflicts with such a nodejs), so
# they are installed only when the commands are missing.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi
if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
