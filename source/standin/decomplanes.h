// The paths the batch decomposition (DecompRotations in geom.h) can take:
// the scalar code one matrix at a time, two matrices to an SSE2 register
// (two registers, four matrices, a batch), or four to an AVX2 register
// (eight a batch); what is left of a batch's width goes through the
// narrower batches, then the scalar code. Every path gives the same bits. The best the
// processor has is taken unless the environment variable VGFEXP_LANES names
// one ("scalar", "sse2" or "avx2"; one the processor lacks falls back to the
// best it has), so that each path can be run through the same tests.
//
// AVX2 is chosen at run time on x86 with GCC or Clang on glibc, the platform
// where the module's other lane code has its AVX clones (LaneClones.h);
// elsewhere SSE2 is the widest path (x86_64 always has it).
#pragma once

#include <cmath> // defines __GLIBC__ where glibc is the C library
#include <cstddef>

#include "geom.h"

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

enum class LanePath { Scalar, Sse2, Avx2 };

// The path's name as VGFEXP_LANES spells it.
const char* LanePathName(LanePath path);
// Whether this build and this processor can take the path.
bool LanePathAvailable(LanePath path);
// The path DecompRotations takes: VGFEXP_LANES's, else the widest available.
LanePath ChosenLanePath();

// DecompRotations on the given path (an unavailable one takes the scalar code).
void DecompRotationsOn(LanePath path, const Matrix3* m, size_t count, bool noScale, Point3* t,
                       Quat* q);

#if VGFEXP_DECOMP_AVX2
// The AVX2 kernel (decomplanes_avx2.cpp): eight 3x3 parts, in[i][j][lane];
// the quaternions' components out[c][lane]; the bits of the lanes that need
// the scalar code.
unsigned RotationLanesAvx2(const double (&in)[3][3][8], bool noScale, double (&out)[4][8]);
#endif

} // namespace standin
