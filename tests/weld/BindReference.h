// The bind pose one vertex at a time, the plain form the module's batches
// (BindPoseBatch, MoveToBindPose) are checked against bit for bit: a general
// 4x4 inverse of the vertex's blend for its position, and the inverse of
// that inverse's transpose for its normals.
#pragma once

#include <algorithm>
#include <cmath>

#include "vgfexp/BindPose.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/core/Math.h"
#include "vgfexp/core/Model.h"

namespace bindref {

inline bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool IsFinite(const Matrix4& m) {
    for (float e : m.m) {
        if (!std::isfinite(e))
            return false;
    }
    return true;
}

// The inverse of the entry's blended bone matrix; false when the vertex has
// no usable influence or the blend cannot be inverted.
inline bool BindInverse(const Skeleton& skeleton, const SkinWeights& entry, Matrix4& inverse) {
    if (entry.boneIndices[0] == kNoBone)
        return false;
    const Matrix4 blend = BlendBoneMatrices(skeleton, entry);
    // Bones that oppose each other (a half turn apart, say) blend into a
    // matrix that is singular but for rounding; its "inverse" would throw the
    // vertex far away. Such a blend counts as not invertible: the volume its
    // axes span must not vanish against the cube of the longest axis.
    const Vector3 c0(blend.m[0], blend.m[1], blend.m[2]);
    const Vector3 c1(blend.m[4], blend.m[5], blend.m[6]);
    const Vector3 c2(blend.m[8], blend.m[9], blend.m[10]);
    const float det = c0.x * (c1.y * c2.z - c1.z * c2.y) - c1.x * (c0.y * c2.z - c0.z * c2.y) +
                      c2.x * (c0.y * c1.z - c0.z * c1.y);
    // The longest of the three lengths, as the root of the largest squared
    // length: the square root is monotonic, so this is the same number
    // (NaNs included) for one root instead of three.
    auto squared = [](const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
    const float longest = std::sqrt(std::max(squared(c0), std::max(squared(c1), squared(c2))));
    const float scale = longest * longest * longest;
    if (!(std::fabs(det) > 1e-6f * scale))
        return false;
    inverse = blend.GetInverse();
    return IsFinite(inverse);
}

} // namespace bindref

// Position in the space of the vertex's blended bone matrix. A vertex with no
// usable influence, or whose blended matrix cannot be inverted, keeps `p`.
inline Vector3 ToBindPosition(const Skeleton& skeleton, const Vector3& p,
                              const SkinWeights& entry) {
    Matrix4 inverse;
    if (!bindref::BindInverse(skeleton, entry, inverse))
        return p;
    const Vector3 result = inverse.Transform(p);
    return bindref::IsFinite(result) ? result : p;
}

// Normal through the inverse-transpose of ToBindPosition's matrix (not
// normalised). Keeps `n` where ToBindPosition keeps the position.
inline Vector3 ToBindNormal(const Skeleton& skeleton, const Vector3& n, const SkinWeights& entry) {
    Matrix4 x;
    if (!bindref::BindInverse(skeleton, entry, x))
        return n;
    const Matrix4 y = x.GetTranspose();
    const Matrix4 z = y.GetInverse();
    if (!bindref::IsFinite(z))
        return n;
    const Vector3 result = z.TransformVector(n);
    return bindref::IsFinite(result) ? result : n;
}
