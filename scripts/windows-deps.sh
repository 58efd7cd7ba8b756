#!/usr/bin/env bash
# Builds the libraries the Windows build links, for one MinGW-w64 target,
# into a cache outside the clone, and prints the prefix:
#
#   scripts/windows-deps.sh [x86_64-w64-mingw32]
#
# - zlib and its contrib/minizip, from Debian's zlib source package;
# - libpng, libxml2 and simdjson, from Debian's source packages of the ones
#   the Linux build links;
# - Assimp from Debian's source package of the very version the Linux build
#   links (libassimp-dev), Debian's patches applied, with only the glTF, FBX
#   and COLLADA importers, as a static library;
# - Draco, which that Assimp's glTF reader decodes compressed meshes with
#   (KHR_draco_mesh_compression), from Debian's source package of the
#   version Debian's Assimp links (libdraco-dev);
# - GoogleTest from the sources Debian ships in libgtest-dev;
# - the header-only libraries (CLI11, nlohmann-json, utfcpp, stb) staged from
#   their Debian packages;
# - glibcmath.dll: the float functions of glibc's libm that Assimp calls
#   (sinf, cosf, sincosf, powf, acosf, asinf, atanf, atan2f, tanf), from
#   Debian's source package of the glibc this machine runs
#   (scripts/glibc-libm), so that the Windows Assimp computes the bits the
#   Linux one does. Assimp's calls are renamed to them (glibc_sinf, ...).
#
# The cache is ${XDG_CACHE_HOME:-$HOME/.cache}/vgfexp/<triple>/<key>, the key
# being a hash of this script, the toolchain files, the source versions and
# the compiler's version; <triple>/current points at the one in use. Nothing
# is rebuilt while the key stays the same.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
triple=${1:-x86_64-w64-mingw32}
case $triple in
x86_64-w64-mingw32) toolchain=$here/cmake/toolchains/mingw-w64-x86_64.cmake ;;
i686-w64-mingw32) toolchain=$here/cmake/toolchains/mingw-w64-i686.cmake ;;
*)
    echo "windows-deps.sh: unknown target '$triple'" >&2
    exit 2
    ;;
esac
jobs=${VGFEXP_JOBS:-$(nproc)}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

# --- Packages ------------------------------------------------------------
# The Linux build's libraries too: their versions name the sources.
arch=${triple%%-*}
packages=(libassimp-dev libdraco-dev zlib1g-dev libpng-dev libxml2-dev libsimdjson-dev dpkg-dev cmake libutfcpp-dev libstb-dev libgtest-dev libcli11-dev nlohmann-json3-dev
    "g++-mingw-w64-${arch//_/-}-posix" "binutils-mingw-w64-${arch//_/-}")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}" >&2
fi

srcver() { dpkg-query -W -f='${source:Version}' "$1"; }
assimp_version=$(srcver libassimp-dev)
zlib_version=$(srcver zlib1g-dev)
png_version=$(srcver libpng-dev)
png_source=$(dpkg-query -W -f='${source:Package}' libpng-dev)
xml_version=$(srcver libxml2-dev)
simdjson_version=$(srcver libsimdjson-dev)
glibc_version=$(srcver libc6)
draco_version=$(srcver libdraco-dev)
cxx=$triple-g++-posix

key=$( {
    cat "$0" "$here/cmake/toolchains/mingw-w64.cmake" "$toolchain"
    find "$here/scripts/glibc-libm" -type f | LC_ALL=C sort | xargs cat
    echo "glibc $glibc_version draco $draco_version"
    echo "assimp $assimp_version zlib $zlib_version $png_source $png_version libxml2 $xml_version simdjson $simdjson_version"
    echo "gtest $(dpkg-query -W -f='${Version}' libgtest-dev)"
    echo "cli11 $(dpkg-query -W -f='${Version}' libcli11-dev)"
    echo "json $(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
    echo "utfcpp $(dpkg-query -W -f='${Version}' libutfcpp-dev) stb $(dpkg-query -W -f='${Version}' libstb-dev)"
    "$cxx" --version | head -1
} | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vgfexp/$triple
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
    ln -sfn "$key" "$cache/current"
    echo "$prefix"
    exit 0
fi

echo "Building the Windows libraries for $triple (assimp $assimp_version, zlib $zlib_version) into $prefix" >&2
rm -rf "$prefix"
mkdir -p "$cache"
work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/include" "$prefix/lib"

# --- Sources -----------------------------------------------------------------
# apt-get source needs deb-src entries for the release this machine runs,
# its updates and its security updates (where the installed versions may
# come from).
# Assimp and zlib: the very versions the Linux build links. libpng (only the
# preview pictures use it): that version where the archive still has it,
# else the archive's (a security update replaces the source of the one
# before).
sources=("assimp=$assimp_version" "zlib=$zlib_version" "draco=$draco_version")
if ! (cd "$work" && apt-get source --print-uris -q "${sources[@]}" >/dev/null 2>&1); then
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "Adding deb-src entries for $codename" >&2
    "${sudo[@]}" tee /etc/apt/sources.list.d/vgfexp-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    "${sudo[@]}" apt-get update >&2
fi
for pv in "$png_source=$png_version" "libxml2=$xml_version" "simdjson=$simdjson_version"; do
    if (cd "$work" && apt-get source --print-uris -q "$pv" >/dev/null 2>&1); then
        sources+=("$pv")
    else
        echo "${pv%%=*} ${pv#*=} is no longer in the archive; taking its current source" >&2
        sources+=("${pv%%=*}")
    fi
done
# dpkg-source unpacks the sources and applies Debian's patches.
(cd "$work" && apt-get source -q "${sources[@]}" >&2)
# glibc: the very version installed, as its libm is what the Linux build's
# Assimp calls. Only the few files glibcmath.dll is built from are unpacked
# from the upstream tarball, with Debian's changes to them (the whole tree
# would take far longer to unpack and patch).
(cd "$work" && apt-get source -q --download-only "glibc=$glibc_version" >&2)
assimp_src=$(find "$work" -maxdepth 1 -type d -name 'assimp-*' | head -1)
zlib_src=$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -1)
png_src=$(find "$work" -maxdepth 1 -type d -name 'libpng*' | head -1)
xml_src=$(find "$work" -maxdepth 1 -type d -name 'libxml2-*' | head -1)
simdjson_src=$(find "$work" -maxdepth 1 -type d -name 'simdjson-*' | head -1)
draco_src=$(find "$work" -maxdepth 1 -type d -name 'draco-*' | head -1)
[ -d "$assimp_src" ] && [ -d "$zlib_src" ] && [ -d "$png_src" ] && [ -d "$xml_src" ] &&
    [ -d "$simdjson_src" ] && [ -d "$draco_src" ] || {
    echo "windows-deps.sh: the source packages did not unpack" >&2
    exit 1
}

cc=$triple-gcc-posix
ar=$triple-ar
cflags=(-O2 -DNDEBUG)

# --- zlib and minizip ----------------------------------------------------------
mkdir -p "$work/zlib-obj" "$work/minizip-obj"
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    "$cc" "${cflags[@]}" -c "$zlib_src/$f.c" -o "$work/zlib-obj/$f.o"
done
"$ar" rcs "$prefix/lib/libz.a" "$work"/zlib-obj/*.o
cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$prefix/include/"
mkdir -p "$prefix/include/minizip"
for f in ioapi unzip zip iowin32; do
    "$cc" "${cflags[@]}" -I"$prefix/include" -c "$zlib_src/contrib/minizip/$f.c" \
        -o "$work/minizip-obj/$f.o"
    cp "$zlib_src/contrib/minizip/$f.h" "$prefix/include/minizip/"
done
cp "$zlib_src/contrib/minizip/crypt.h" "$prefix/include/minizip/"
"$ar" rcs "$prefix/lib/libminizip.a" "$work"/minizip-obj/*.o
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/minizip.pc" <<EOF
prefix=$prefix
Name: minizip
Description: zip and unzip of zlib's contrib
Version: ${zlib_version}
Libs: -L\${prefix}/lib -lminizip -lz
Cflags: -I\${prefix}/include/minizip -I\${prefix}/include
EOF

# --- Header-only libraries --------------------------------------------------------
cp -r /usr/include/nlohmann /usr/include/CLI /usr/include/utf8cpp /usr/include/stb "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$prefix/share/cmake/"

# --- glibcmath.dll (glibc's float functions) ----------------------------------------
glibc_files=(COPYING.LIB sysdeps/x86/fpu/math-barriers.h sysdeps/generic/nan-high-order-bit.h
    include/math-narrow-eval.h)
for f in math_config.h s_sincosf.h sincosf_poly.h s_sinf.c s_cosf.c s_sincosf.c s_sincosf_data.c \
    e_powf.c e_powf_log2_data.c e_exp2f_data.c math_errf.c e_acosf.c e_asinf.c s_atanf.c \
    e_atan2f.c s_tanf.c k_tanf.c; do
    glibc_files+=("sysdeps/ieee754/flt-32/$f")
done
glibc_upstream=${glibc_version%%-*}
glibc_src=$work/glibc-$glibc_upstream
tar -xJf "$work/glibc_$glibc_upstream.orig.tar.xz" -C "$work" "${glibc_files[@]/#/glibc-$glibc_upstream/}"
tar -xJf "$work/glibc_$glibc_version.debian.tar.xz" -C "$work" debian/patches
# Debian's patches in order, each cut to its sections for these files; a
# patch that changes one of them in another form than git's stops the build.
patterns=$(printf '%s\n' "${glibc_files[@]}")
grep -v '^#' "$work/debian/patches/series" | awk 'NF {print $1}' | while read -r patch; do
    file=$work/debian/patches/$patch
    grep -qF -e "$patterns" "$file" || continue
    awk -v list="$patterns" '
        BEGIN { n = split(list, l, "\n"); for (i = 1; i <= n; i++) want["a/" l[i]] = 1 }
        /^diff --git / { keep = ($3 in want) }
        keep' "$file" >"$work/glibc.patch"
    if [ -s "$work/glibc.patch" ]; then
        echo "glibc: $patch, for $(grep -c '^diff --git' "$work/glibc.patch") of the files" >&2
        patch -s -p1 -d "$glibc_src" <"$work/glibc.patch" >&2
    elif grep -qE "^[+]{3} [^ ]*($(echo "$patterns" | paste -sd'|'))" "$file"; then
        echo "windows-deps.sh: Debian's glibc patch $patch changes the libm files in a form this script does not read" >&2
        exit 1
    fi
done
"$here/scripts/glibc-libm/build.sh" "$triple" "$glibc_src" "$work/glibcmath" >&2
mkdir -p "$prefix/bin"
cp "$work/glibcmath/glibcmath.dll" "$prefix/bin/"
cp "$work/glibcmath/libglibcmath.dll.a" "$prefix/lib/"
# The library's complete source beside it (its licence, the LGPL 2.1, asks
# that it go with the library): glibc's files as built, and the build's own.
share=$prefix/share/glibcmath
mkdir -p "$share/glibc"
(cd "$glibc_src" && cp --parents "${glibc_files[@]}" "$share/glibc/")
cp -r "$here/scripts/glibc-libm/." "$share/"
cat >"$share/README.txt" <<EOF
glibcmath.dll: float functions of the GNU C Library's libm
(sinf, cosf, sincosf, powf, acosf, asinf, atanf, atan2f, tanf), built so
that Assimp computes on Windows the very bits it computes on GNU/Linux.

glibc/ holds the files it is built from: glibc $glibc_version, Debian's
source package "glibc" (the upstream glibc $glibc_upstream with Debian's
changes), under the GNU Lesser General Public License 2.1 or later
(glibc/COPYING.LIB). include/ and glibcmath.c stand in for glibc's
internal headers and give the functions their names; build.sh builds the
library with MinGW-w64:

    ./build.sh $triple glibc out

A library built so (changed or not) replaces glibcmath.dll.
EOF

# --- Draco ------------------------------------------------------------------------
# The library and its CMake package, as Debian builds it but without the
# transcoder (Debian's Assimp decodes with the library only); its
# command-line tools are built too, as Draco's build always makes them.
cmake -S "$draco_src" -B "$work/draco-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVGFEXP_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_CXX_FLAGS="${cflags[*]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DDRACO_TESTS=OFF \
    -DDRACO_TRANSCODER_SUPPORTED=OFF -DDRACO_JS_GLUE=OFF >&2
cmake --build "$work/draco-build" -j"$jobs" >&2
cmake --install "$work/draco-build" >&2
rm -f "$prefix"/bin/draco_*
mkdir -p "$prefix/share/draco"
cp "$draco_src/LICENSE" "$prefix/share/draco/"

# --- Assimp ------------------------------------------------------------------------
# Debian's patch makes Assimp link the Draco found above; Debian turns on the
# glTF reader's use of it with ASSIMP_ENABLE_DRACO, as here.
# Debian's patches make Assimp include <utf8.h> and <stb/stb_image.h> from
# the system, whose packages are staged above.
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR= \
    cmake -S "$assimp_src" -B "$work/assimp-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVGFEXP_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="${cflags[*]}" \
    -DCMAKE_CXX_FLAGS="${cflags[*]} -DASSIMP_ENABLE_DRACO=1 -I$prefix/include/utf8cpp -I$prefix/include" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DASSIMP_BUILD_ZLIB=OFF -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DASSIMP_BUILD_ALL_IMPORTERS_BY_DEFAULT=OFF -DASSIMP_BUILD_ALL_EXPORTERS_BY_DEFAULT=OFF \
    -DASSIMP_BUILD_GLTF_IMPORTER=ON -DASSIMP_BUILD_FBX_IMPORTER=ON \
    -DASSIMP_BUILD_COLLADA_IMPORTER=ON -DASSIMP_NO_EXPORT=ON \
    -DASSIMP_BUILD_ASSIMP_TOOLS=OFF -DASSIMP_BUILD_SAMPLES=OFF -DASSIMP_BUILD_TESTS=OFF \
    -DASSIMP_BUILD_DOCS=OFF -DASSIMP_WARNINGS_AS_ERRORS=OFF -DASSIMP_INSTALL_PDB=OFF \
    -DASSIMP_BUILD_DRACO=OFF >&2
cmake --build "$work/assimp-build" -j"$jobs" >&2
cmake --install "$work/assimp-build" >&2
# Assimp's calls of the float functions go to glibcmath.dll; the program's
# own calls, and those of the C++ runtime, stay with the system's.
assimp_lib=$prefix/lib/libassimp.a
for f in sinf cosf sincosf powf acosf asinf atanf atan2f tanf; do
    echo "$f glibc_$f"
done >"$work/glibcmath.syms"
"$triple-objcopy" --redefine-syms="$work/glibcmath.syms" "$assimp_lib"
left=$("$triple-nm" -u "$assimp_lib" | awk '{print $2}' | grep -xF -f <(awk '{print $1}' "$work/glibcmath.syms") | sort -u || true)
[ -z "$left" ] || {
    echo "windows-deps.sh: Assimp still calls the system's $left" >&2
    exit 1
}
# Whatever links Assimp links the import library too (by its path: the
# static link would look for a static library by the name).
targets=$(find "$prefix/lib/cmake" -name assimpTargets.cmake | head -1)
grep -q 'INTERFACE_LINK_LIBRARIES ".*;z"' "$targets" || {
    echo "windows-deps.sh: no link libraries to add glibcmath to in $targets" >&2
    exit 1
}
sed -i "s|\\(INTERFACE_LINK_LIBRARIES \".*;z\\)\"|\\1;$prefix/lib/libglibcmath.dll.a\"|" "$targets"

# --- libpng (the preview pictures) ----------------------------------------------------
cmake -S "$png_src" -B "$work/png-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVGFEXP_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" >&2
cmake --build "$work/png-build" -j"$jobs" >&2
cmake --install "$work/png-build" >&2

# --- libxml2 (the importer's COLLADA bone tails) ------------------------------------------
cmake -S "$xml_src" -B "$work/xml-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVGFEXP_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="${cflags[*]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF \
    -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_TESTS=OFF \
    -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF >&2
cmake --build "$work/xml-build" -j"$jobs" >&2
cmake --install "$work/xml-build" >&2

# --- simdjson (the scene files' reader) --------------------------------------------------
cmake -S "$simdjson_src" -B "$work/simdjson-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVGFEXP_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_BUILD_STATIC=ON >&2
cmake --build "$work/simdjson-build" -j"$jobs" >&2
cmake --install "$work/simdjson-build" >&2

# --- GoogleTest ----------------------------------------------------------------------
cmake -S /usr/src/googletest -B "$work/gtest-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVGFEXP_WINDEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON >&2
cmake --build "$work/gtest-build" -j"$jobs" >&2
cmake --install "$work/gtest-build" >&2

{
    echo "assimp $assimp_version"
    echo "zlib $zlib_version"
    echo "$png_source $png_version"
    echo "libxml2 $xml_version"
    echo "simdjson $simdjson_version"
    echo "draco $draco_version"
    echo "glibc $glibc_version (glibcmath.dll)"
} >"$prefix/SOURCES"
touch "$prefix/.complete"
ln -sfn "$key" "$cache/current"
echo "$prefix"
