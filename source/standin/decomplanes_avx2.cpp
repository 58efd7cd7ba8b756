// The decomposition's lanes four to an AVX register, two registers a batch. This file alone is
// compiled for AVX2 (no FMA, no contraction); it includes nothing whose code
// another file shares, so no AVX2 instruction reaches a processor that was
// not chosen for it (decomplanes.cpp asks the processor first).
#include "standin/lanepaths.h"

#if VGFEXP_DECOMP_AVX2
#include "standin/lanetypes.h"

#include "standin/lanekernel.h"

namespace standin {

unsigned RotationLanesAvx2(const double (&in)[3][3][8], bool noScale, double (&out)[4][8]) {
    return Bits(LaneRotations<PairLanes<AvxLanes>>(in, noScale, out));
}

} // namespace standin
#endif
