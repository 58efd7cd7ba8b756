#!/usr/bin/env bash
# Builds glibcmath.dll, the float functions of glibc's libm that Assimp
# calls, for Windows with MinGW-w64:
#
#   build.sh <triple> <glibc source> <output folder>
#
# <glibc source> is the unpacked glibc source (only sysdeps/ieee754/flt-32
# and the few headers below are read). Writes glibcmath.dll and its import
# library libglibcmath.dll.a. The flags are glibc's own for these files
# (-frounding-math; -mfma -mavx2 for the FMA variants, as in
# sysdeps/x86_64/fpu/multiarch/Makefile).
set -euo pipefail
triple=$1
glibc=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
cc=$triple-gcc-posix
command -v "$cc" >/dev/null || cc=$triple-gcc
flt=$glibc/sysdeps/ieee754/flt-32
obj=$(mktemp -d)
trap 'rm -rf "$obj"' EXIT
# glibc's own headers these files include, each from the place glibc's
# build takes it for x86_64; the rest of what they take from glibc's
# internals is in include/.
mkdir -p "$obj/include"
cp "$glibc/sysdeps/x86/fpu/math-barriers.h" "$glibc/sysdeps/generic/nan-high-order-bit.h" \
    "$glibc/include/math-narrow-eval.h" "$obj/include/"
flags=(-std=gnu11 -O2 -frounding-math -fno-math-errno -DNDEBUG -Werror=implicit-function-declaration -I"$here/include" -I"$obj/include"
    -I"$flt")
# 32-bit x86: SSE2 arithmetic, as on x86_64 (not the x87's wider registers).
case $triple in i686-*) flags+=(-msse2 -mfpmath=sse) ;; esac
fma=(-mfma -mavx2)
compile() { "$cc" "${flags[@]}" "$@"; }
compile -DSINF=__sinf_sse2 -c "$flt/s_sinf.c" -o "$obj/sinf-sse2.o"
compile -DSINF=__sinf_fma "${fma[@]}" -c "$flt/s_sinf.c" -o "$obj/sinf-fma.o"
compile -DCOSF=__cosf_sse2 -c "$flt/s_cosf.c" -o "$obj/cosf-sse2.o"
compile -DCOSF=__cosf_fma "${fma[@]}" -c "$flt/s_cosf.c" -o "$obj/cosf-fma.o"
compile -DSINCOSF=__sincosf_sse2 -c "$flt/s_sincosf.c" -o "$obj/sincosf-sse2.o"
compile -DSINCOSF=__sincosf_fma "${fma[@]}" -c "$flt/s_sincosf.c" -o "$obj/sincosf-fma.o"
compile -D__powf=__powf_sse2 -c "$flt/e_powf.c" -o "$obj/powf-sse2.o"
compile -D__powf=__powf_fma "${fma[@]}" -c "$flt/e_powf.c" -o "$obj/powf-fma.o"
for f in s_sincosf_data e_powf_log2_data e_exp2f_data math_errf e_acosf e_asinf s_atanf \
    e_atan2f s_tanf k_tanf; do
    compile -c "$flt/$f.c" -o "$obj/$f.o"
done
compile -c "$here/glibcmath.c" -o "$obj/glibcmath.o"
mkdir -p "$out"
"$cc" -shared -static-libgcc -o "$out/glibcmath.dll" "$obj"/*.o \
    -Wl,--out-implib,"$out/libglibcmath.dll.a"
