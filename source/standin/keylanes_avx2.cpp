// The key interpolation's lanes eight to an AVX register. Compiled for AVX2
// alone (no FMA, no contraction), like decomplanes_avx2.cpp, and called
// only on a processor that has it (keylanes.cpp asks first).
#include "standin/lanepaths.h"

#if VGFEXP_DECOMP_AVX2
#include "standin/lanetypes.h"

#include "standin/keykernel.h"

namespace standin {

void KeyBlendLanesAvx2(const float (&in)[18][8], const float (*parent)[8], float (&out)[12][8]) {
    LaneKeyBlends<AvxFloats>(in, parent, out);
}

} // namespace standin
#endif
