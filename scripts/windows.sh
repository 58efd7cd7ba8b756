#!/usr/bin/env bash
# The Windows leg of continuous integration, on Linux: cross-builds with
# MinGW-w64 and runs the results under Wine.
#
#   scripts/windows.sh
#
# 1. installs what it needs (MinGW-w64, Wine) and builds or takes from the
#    cache the Windows libraries (scripts/windows-deps.sh);
# 2. builds the x86_64 tree (win64 preset: host DLL, module, program, tests)
#    and the i686 module (win32 preset);
# 3. reads both modules' PE tables (test_petables, built by the Linux tree)
#    and compares glibcmath.dll's functions (glibc's float functions for the
#    Windows Assimp) with the system's libm over a sample of inputs;
# 4. runs the x86_64 unit tests and the program's black-box tests under Wine
#    (scripts/wine-tests.sh);
# 5. exports the sample and every shared asset with vgfexp.exe and compares
#    the files with the Linux build's, byte for byte; likewise the shared
#    glTF assets with their meshes Draco-compressed (Debian's
#    draco_transcoder);
# 6. makes and tries the packages, the .deb and the Windows .zip
#    (scripts/packages.sh).
# Expects the Linux ci tree (build/ci) to be built already, as .ci/run does
# before it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=${VGFEXP_JOBS:-$(nproc)}
start=$SECONDS
stamp() { echo "== windows: $1 ($((SECONDS - start)) s)"; }

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
# The x86_64 compiler comes with windows-deps.sh; the i686 one, Wine and
# Draco's tools here.
missing=()
for p in wine64 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 draco; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}"
fi
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all
# A Wine prefix of this leg's own, kept between runs beside the libraries.
export WINEPREFIX=${VGFEXP_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vgfexp/wineprefix}
mkdir -p "$WINEPREFIX"
# One Wine server for the whole leg, started before the tests start many
# programs at once: a server that starts and stops with them can leave a
# program that never runs.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# A server that already runs for this prefix (status 2) serves as well.
"$wineserver" -p || [ $? -eq 2 ]
"$wine" cmd /c exit >/dev/null 2>&1 || true
stop_wine() { "$wineserver" -k 2>/dev/null || true; }

trap stop_wine EXIT

stamp "libraries"
export VGFEXP_WINDEPS_PREFIX
VGFEXP_WINDEPS_PREFIX=$(scripts/windows-deps.sh x86_64-w64-mingw32)

stamp "x86_64 build"
# A tree configured against another prefix keeps that prefix's find results:
# start it afresh then.
fresh=()
if [ -f build/win64/CMakeCache.txt ] &&
    ! grep -qxF "VGFEXP_WINDEPS_PREFIX:UNINITIALIZED=$VGFEXP_WINDEPS_PREFIX" build/win64/CMakeCache.txt; then
    fresh=(--fresh)
fi
cmake --preset win64 "${fresh[@]}" -DVGFEXP_WINDEPS_PREFIX="$VGFEXP_WINDEPS_PREFIX" >/dev/null
cmake --build --preset win64 -j"$jobs"

stamp "i686 module"
linux_rcgen=$(find build/ci -name vgfexp_rcgen -type f -perm -u+x | head -1)
[ -n "$linux_rcgen" ] || {
    echo "windows.sh: build the ci preset first (no vgfexp_rcgen in build/ci)" >&2
    exit 2
}
cmake --preset win32 -DVGFEXP_RCGEN="$here/$linux_rcgen" >/dev/null
cmake --build --preset win32 -j"$jobs"

stamp "PE tables of both modules"
cmake --preset ci "-DVGFEXP_PE_MODULES=x86_64=$here/build/win64/vgfexp6.dle;i686=$here/build/win32/vgfexp6.dle" >/dev/null
cmake --build --preset ci -j"$jobs" --target test_petables
ctest --test-dir build/ci -R '^(Module/PeTables|PeReader)\.' --output-on-failure

stamp "glibc's float functions: glibcmath.dll against this system's libm"
# scripts/glibc-libm/check.c hashes each function's results over every
# 65537th float (a stride of 1 takes all of them: some minutes), here with
# the system's libm, there with the DLL: the variant glibc picks on this
# processor, and the plain one glibc takes without FMA and AVX2.
check=$(mktemp -d)
gcc -O2 -o "$check/check" scripts/glibc-libm/check.c -lm
x86_64-w64-mingw32-gcc-posix -O2 -o "$check/check.exe" scripts/glibc-libm/check.c \
    -L"$VGFEXP_WINDEPS_PREFIX/lib" -lglibcmath
cp "$VGFEXP_WINDEPS_PREFIX/bin/glibcmath.dll" "$check/"
"$check/check" >"$check/linux"
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA "$check/check" >"$check/linux-sse2"
"$wine" "$check/check.exe" | tr -d '\r' >"$check/windows"
"$wine" "$check/check.exe" 65537 sse2 | tr -d '\r' >"$check/windows-sse2"
diff "$check/linux" "$check/windows" && diff "$check/linux-sse2" "$check/windows-sse2" || {
    echo "windows.sh: glibcmath.dll computes other results than this system's libm" >&2
    exit 1
}
echo "$(awk '{print $1}' "$check/linux" | paste -sd' '): the same results, both variants"
rm -rf "$check"

stamp "tests under Wine"
# Each test program once per shard, side by side (scripts/wine-tests.sh);
# only a program that Wine failed to start is started again.
scripts/wine-tests.sh build/win64 "$jobs"

stamp "byte identity with the Linux build"
linux=$(mktemp)
windows=$(mktemp)
trap 'rm -f "$linux" "$windows"; stop_wine' EXIT
scripts/export-hashes.sh build/ci >"$linux"
WINE=$wine scripts/export-hashes.sh build/win64 >"$windows"
# Files known to differ, each with the reason, are listed in
# scripts/windows-known-differences.txt; any other difference fails the leg,
# and a listed file that no longer differs is reported so the list shrinks.
known=$here/scripts/windows-known-differences.txt
differing=$({ diff <(sort "$linux") <(sort "$windows") || true; } | sed -n 's/^[<>] [0-9a-f]*  //p' | sort -u)
unexpected=$(comm -23 <(echo "$differing" | sed '/^$/d') <(grep -v '^#' "$known" | awk '{print $1}' | sort -u))
healed=$(comm -13 <(echo "$differing" | sed '/^$/d') <(grep -v '^#' "$known" | awk '{print $1}' | sort -u))
total=$(wc -l <"$linux")
[ "$total" -gt 2 ] || {
    echo "windows.sh: the Linux build exported nothing to compare with" >&2
    exit 1
}
same=$((total - $(echo "$differing" | sed '/^$/d' | wc -l)))
echo "$same of $total files the same bytes on both systems"
if [ -n "$differing" ]; then
    echo "differing:"
    echo "$differing" | sed '/^$/d; s/^/  /'
fi
if [ -n "$healed" ]; then
    echo "listed as differing but now the same (take them off the list):"
    echo "$healed" | sed 's/^/  /'
fi
if [ -n "$unexpected" ]; then
    echo "windows.sh: the Windows build wrote other bytes than the Linux build:" >&2
    echo "$unexpected" | sed 's/^/  /' >&2
    exit 1
fi
stamp "Draco-compressed glTF: the same bytes on both systems"
# Each shared glTF asset that draco_transcoder takes, its meshes compressed
# (KHR_draco_mesh_compression), exported by both builds.
drc=$(mktemp -d)
trap 'rm -rf "$linux" "$windows" "$drc"; stop_wine' EXIT
mkdir -p "$drc/gltf"
for f in "$here"/../shared/testdata/gltf/*.glb "$here"/../shared/testdata/gltf/*.gltf; do
    [ -f "$f" ] || continue
    name=$(basename "${f%.*}")
    draco_transcoder -i "$f" -o "$drc/gltf/$name.glb" >/dev/null 2>&1 || rm -f "$drc/gltf/$name.glb"
    # A transcoded file the Linux build does not read either (Assimp refuses
    # some of draco_transcoder's output) is left out of the comparison, and
    # said; every one it reads, the Windows build must read the same.
    if [ -f "$drc/gltf/$name.glb" ] &&
        ! why=$(build/ci/vgfexp model "$drc/gltf/$name.glb" -o "$drc/probe.vgf" -q 2>&1); then
        echo "left out: $name.glb, Draco-compressed, which the Linux build does not read: $why"
        rm -f "$drc/gltf/$name.glb"
    fi
    rm -f "$drc/probe.vgf"
done
scripts/export-hashes.sh build/ci "$drc" >"$linux"
WINE=$wine scripts/export-hashes.sh build/win64 "$drc" >"$windows"
compressed=$(find "$drc/gltf" -name '*.glb' | wc -l)
models=$(grep -c '\.vgf$' "$linux" || true)
[ "$models" -gt 1 ] || {
    echo "windows.sh: no Draco-compressed glTF asset to compare (${compressed} transcoded)" >&2
    exit 1
}
if ! diff <(sort "$linux") <(sort "$windows"); then
    echo "windows.sh: the Windows build read the Draco-compressed assets otherwise than the Linux build" >&2
    exit 1
fi
echo "$compressed Draco-compressed assets: $(wc -l <"$linux") files the same bytes on both systems"

stamp "packages"
scripts/packages.sh
stamp "done"
