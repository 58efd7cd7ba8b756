#!/usr/bin/env bash
# Makes the packages and tries them as a user would:
#
#   scripts/packages.sh
#
# - the .deb (Release build in build/pkg, prefix /usr): installed with
#   dpkg -i, `vgfexp demo` run from the installed program, the manual page
#   found, the example (examples/read-model) built against the installed
#   reading library and run on the demo's model; then removed again;
# - the Windows .zip (from build/win64, made by scripts/windows.sh): unpacked
#   into a scratch folder, `vgfexp.exe demo` run from there under Wine.
# Prints each package's size.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=${VGFEXP_JOBS:-$(nproc)}
scratch=$(mktemp -d)
installed=
cleanup() {
    if [ -n "$installed" ]; then
        dpkg -r vgfexp >/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

echo "== packages: the .deb"
cmake -S . -B build/pkg -DCMAKE_BUILD_TYPE=Release -DVGFEXP_BUILD_TESTS=OFF \
    -DVGFEXP_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build/pkg -j"$jobs"
(cd build/pkg && cpack -G DEB >/dev/null)
deb=$(ls build/pkg/vgfexp_*.deb)
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's/^/  /'
if dpkg-query -W -f='${Status}' vgfexp 2>/dev/null | grep -q "install ok installed"; then
    echo "packages.sh: a vgfexp package is installed already; not replacing it" >&2
    exit 1
fi
"${sudo[@]}" dpkg -i "$deb" >/dev/null
installed=yes
(cd "$scratch" && /usr/bin/vgfexp demo -o demo >/dev/null)
test -s "$scratch/demo/walker.vgf" && test -s "$scratch/demo/walker.vak"
/usr/bin/vgfexp info "$scratch/demo/walker.vgf" | head -1
man -w vgfexp
cmake -S examples/read-model -B "$scratch/example" >/dev/null
cmake --build "$scratch/example" >/dev/null
"$scratch/example/read_model" "$scratch/demo/walker.vgf"
"${sudo[@]}" dpkg -r vgfexp >/dev/null
installed=

if [ -f build/win64/CMakeCache.txt ]; then
    echo "== packages: the Windows .zip"
    (cd build/win64 && cpack -G ZIP >/dev/null)
    zip=$(ls build/win64/vgfexp-*-windows-*.zip)
    echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
    (cd "$scratch" && cmake -E tar xf "$here/$zip")
    top=$(find "$scratch" -maxdepth 1 -type d -name 'vgfexp-*-windows-*' | head -1)
    (cd "$top" && find . -type f | LC_ALL=C sort | sed 's/^/  /')
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    (cd "$top" && WINEDEBUG=-all "$wine" ./vgfexp.exe demo -o demo >/dev/null)
    test -s "$top/demo/walker.vgf" && test -s "$top/demo/walker.vak"
    cmp "$top/demo/walker.vgf" "$scratch/demo/walker.vgf"
    cmp "$top/demo/walker.vak" "$scratch/demo/walker.vak"
    echo "vgfexp.exe demo from the archive: the same files as the .deb's vgfexp demo"
fi
