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
#   into a scratch folder, `vgfexp.exe demo` and `vgfexp.exe model` of a glTF
#   file run from there under Wine (the second through the reader, the
#   program started again as a child), and a damaged glTF file stopped by the
#   reader's memory limit.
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
# Debian's policy: every package has its copyright file.
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -qx './usr/share/doc/vgfexp/copyright' ||
    { echo "packages: /usr/share/doc/vgfexp/copyright is missing from the .deb" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vgfexp 2>/dev/null | grep -q "install ok installed"; then
    echo "packages.sh: a vgfexp package is installed already; not replacing it" >&2
    exit 1
fi
"${sudo[@]}" dpkg -i "$deb" >/dev/null
installed=yes
(cd "$scratch" && /usr/bin/vgfexp demo -o demo >/dev/null)
test -s "$scratch/demo/walker.vgf" && test -s "$scratch/demo/walker.vak"
# A triangle as glTF, read through the isolated reader; and a file whose
# sparse accessor asks the reader for gigabytes.
cat >"$scratch/tri.gltf" <<'EOF'
{"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"scene":0,"nodes":[{"mesh":0,"name":"tri"}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],
"bufferViews":[{"buffer":0,"byteLength":36}],
"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]}
EOF
cat >"$scratch/huge.gltf" <<'EOF'
{"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"componentType":5126,"count":1000000000,"type":"VEC3",
 "sparse":{"count":1,"indices":{"bufferView":0,"componentType":5123},"values":{"bufferView":0}}}],
"buffers":[{"byteLength":12,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAA"}],
"bufferViews":[{"buffer":0,"byteLength":12}]}
EOF
(cd "$scratch" && /usr/bin/vgfexp model tri.gltf -o tri.vgf >/dev/null)
test -s "$scratch/tri.vgf"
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
    mkdir "$scratch/unpacked here"
    (cd "$scratch/unpacked here" && cmake -E tar xf "$here/$zip")
    top=$(find "$scratch/unpacked here" -maxdepth 1 -type d -name 'vgfexp-*-windows-*' | head -1)
    (cd "$top" && find . -type f | LC_ALL=C sort | sed 's/^/  /')
    # The notices of the libraries built into the programs go with them.
    for notice in assimp zlib libpng libxml2 simdjson cli11 nlohmann-json mingw-w64 gcc-runtime; do
        test -s "$top/licenses/$notice.txt" || { echo "packages: licenses/$notice.txt is missing from the archive" >&2; exit 1; }
    done
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    (cd "$top" && WINEDEBUG=-all "$wine" ./vgfexp.exe demo -o demo >/dev/null)
    test -s "$top/demo/walker.vgf" && test -s "$top/demo/walker.vak"
    cmp "$top/demo/walker.vgf" "$scratch/demo/walker.vgf"
    cmp "$top/demo/walker.vak" "$scratch/demo/walker.vak"
    echo "vgfexp.exe demo from the archive: the same files as the .deb's vgfexp demo"
    (cd "$top" && WINEDEBUG=-all "$wine" ./vgfexp.exe model "$scratch/tri.gltf" -o tri.vgf >/dev/null)
    cmp "$top/tri.vgf" "$scratch/tri.vgf"
    echo "vgfexp.exe model of a glTF file from the archive: the same file as the .deb's"
    status=0
    (cd "$top" && WINEDEBUG=-all "$wine" ./vgfexp.exe model "$scratch/huge.gltf" -o huge.vgf \
        --reader-memory 256 2>"$scratch/huge.err" >/dev/null) || status=$?
    cat "$scratch/huge.err"
    test "$status" -eq 2 && grep -q "the reader ran out of its memory limit, 256 MB" "$scratch/huge.err"
    test ! -e "$top/huge.vgf"
fi
