// The stand-in host's key interpolation for many times at once: a node's
// transform between two keys (the positions and scales blended, the
// rotations' slerp normalised, then ScaleMatrix * rotation * TransMatrix),
// or at a key, times its parent's world transform, one time a SIMD lane on
// the paths of decomplanes.h (VGFEXP_LANES forces one). Each lane takes the
// scalar code's IEEE operations in the scalar code's order (no fused
// multiply-adds), so every path gives the same bits. The slerp's sines stay
// the scalar library calls, one per time: SlerpUnnormalized.
#pragma once

#include <cstddef>

#include "geom.h"
#include "standin/decomplanes.h"
#include "standin/slerparc.h"

namespace standin {

// A transform at one time, from the keys around it.
struct KeyBlend {
    Point3 p0, p1; // the keys' positions; p0 alone when not `between`
    Point3 s0, s1; // and scales
    Quat q;        // between: SlerpUnnormalized of the keys' arc; else the key's rotation
    float f = 0;   // between: the fraction of the way from the first key
    bool between = false;
};

// ScaleMatrix(s) * the rotation's matrix * TransMatrix(p): the matrix of a
// position, rotation and scale.
Matrix3 TRSMatrix(const Point3& p, const Quat& q, const Point3& s);

// The blend's matrix on its own: between two keys, the positions and scales
// blended (a + (b - a) * f) and q normalised; then TRSMatrix.
Matrix3 KeyBlendMatrix(const KeyBlend& blend);

// out[i] = KeyBlendMatrix(blends[i]) * parent[i], or KeyBlendMatrix alone
// when `parent` is null, on the chosen path.
void KeyBlendMatrices(const KeyBlend* blends, size_t count, const Matrix3* parent, Matrix3* out);
// The same on the given path (an unavailable one takes the scalar code).
void KeyBlendMatricesOn(LanePath path, const KeyBlend* blends, size_t count, const Matrix3* parent,
                        Matrix3* out);

} // namespace standin
