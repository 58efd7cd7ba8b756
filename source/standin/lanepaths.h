// Which lane paths of the batch decomposition (decomplanes.h) this build
// has, and the AVX2 kernel's entry. Apart from the standard C library's
// configuration this includes nothing: the one file compiled for AVX2
// (decomplanes_avx2.cpp) includes this and the kernel alone, so that no code
// it compiles is shared with the files compiled for every processor.
#pragma once

#include <cstddef> // defines __GLIBC__ where glibc is the C library

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define VGFEXP_DECOMP_SSE2 1
#else
#define VGFEXP_DECOMP_SSE2 0
#endif
#if VGFEXP_DECOMP_SSE2 && defined(__GNUC__) && defined(__ELF__) && defined(__GLIBC__)
#define VGFEXP_DECOMP_AVX2 1
#else
#define VGFEXP_DECOMP_AVX2 0
#endif

namespace standin {

#if VGFEXP_DECOMP_AVX2
// The AVX2 kernel (decomplanes_avx2.cpp): eight 3x3 parts, in[i][j][lane];
// the quaternions' components out[c][lane]; the bits of the lanes that need
// the scalar code.
unsigned RotationLanesAvx2(const double (&in)[3][3][8], bool noScale, double (&out)[4][8]);
// The key interpolation's AVX2 kernel (keylanes_avx2.cpp): eight times, the
// blends' fields in[row][lane] (keykernel.h), the parents' twelve elements
// parent[e][lane] or null, the matrices' out[e][lane].
void KeyBlendLanesAvx2(const float (&in)[18][8], const float (*parent)[8], float (&out)[12][8]);
#endif

} // namespace standin
