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

#include <cstddef>

#include "geom.h"
#include "standin/lanepaths.h"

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

} // namespace standin
