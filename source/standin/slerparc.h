// Slerp in two halves, for a host that interpolates many times between the
// same two keys: what depends on the keys alone (the shorter arc, its angle
// and the angle's sine) is worked out once; SlerpOn then does the rest for
// each time. SlerpOn(MakeSlerpArc(a, b), t) is Slerp(a, b, t), bit for bit:
// Slerp is those two calls.
#pragma once

#include "geom.h"

namespace standin {

struct SlerpArc {
    double a[4] = {0.0, 0.0, 0.0, 1.0}; // x, y, z, w of the start
    double b[4] = {0.0, 0.0, 0.0, 1.0}; // of the end, negated for the shorter arc
    bool linear = true;                 // nearly one rotation: a plain blend
    double omega = 0.0;                 // the arc's angle
    double sinOmega = 0.0;              // and its sine
};

SlerpArc MakeSlerpArc(const Quat& a, const Quat& b);
Quat SlerpOn(const SlerpArc& arc, float t);
// SlerpOn before its last step, the normalisation: SlerpOn is this, then
// Quat::Normalize.
Quat SlerpUnnormalized(const SlerpArc& arc, float t);

} // namespace standin
