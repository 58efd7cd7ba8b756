// The bind pose: skinned vertices are written where their bones' rest pose
// puts them.
//
// A skinned vertex moves into the bind pose by the inverse of its blended
// bone matrix (BlendBoneMatrices: the weighted sum of its bones' rest
// matrices), and its normals by the inverse of that inverse's transpose.
// Both are general 4x4 inverses, two per vertex, computed as
// Matrix4::GetInverse computes them. MoveToBindPose moves a mesh's vertices;
// BindPoseBatch computes kBindLanes vertices at once, one lane per vertex,
// with exactly the operations one vertex alone would take, in the same order
// and with the same roundings: only independent lanes are put side by side,
// no operation is reordered or fused, so every lane's result is bit for bit
// the single result. (The tests keep the one-vertex form as their reference:
// tests/weld/BindReference.h.)
//
// A vertex keeps its world position and normals when it has no usable
// influence, when its blend is singular (or singular but for rounding: the
// volume its axes span vanishes against the cube of the longest axis), and
// where an inverse or a transformed value is not finite.
#pragma once

#include <cmath>
#include <vector>

#include "vgfexp/LaneClones.h"
#include "vgfexp/core/Math.h"
#include "vgfexp/core/Model.h"

class Skeleton;
struct VertexNormal;

// Weighted sum of the rest matrices of the entry's bones, in slot order from
// the zero matrix, up to the first slot without a bone.
Matrix4 BlendBoneMatrices(const Skeleton& skeleton, const SkinWeights& entry);

// Moves every host vertex into the bind pose: its position (file axes) by
// the inverse of its blend; its normal list (gathered, not yet merged) is
// merged and normalised, moved through the normal matrix where the vertex's
// normals move, and merged and normalised again. `skinWeights`, `positions`
// and `lists` have one entry per host vertex.
void MoveToBindPose(const Skeleton& skeleton, const std::vector<SkinWeights>& skinWeights,
                    std::vector<Vector3>& positions, std::vector<VertexNormal>& lists);

constexpr int kBindLanes = 8;

// Normalises each lane's vector as the mesh builder normalises a vertex
// normal: divided by its length, and where that is zero or not finite, or
// the result is not finite, file-axes up (0, 1, 0).
void NormalizeOrUpLanes(float (&v)[3][kBindLanes]);

// kBindLanes 4x4 matrices side by side: element k (Matrix4::m order) of lane l is e[k][l].
struct MatrixLanes {
    float e[16][kBindLanes];
};

// Each lane of `out` is the inverse of that lane of `in`, computed as
// Matrix4::GetInverse computes it. `in` and `out` must differ.
void InverseLanes(const MatrixLanes& in, MatrixLanes& out);

class BindPoseBatch {
public:
    // Blends and inverts the transforms of `count` (at most kBindLanes)
    // vertices with the skin weights entries[0 .. count).
    void Compute(const Skeleton& skeleton, const SkinWeights* entries, int count);

    // The vertex's bind position, or p where the vertex keeps its position.
    Vector3 Position(int lane, const Vector3& p) const {
        if (!inverseUsable_[lane])
            return p;
        const Vector3 result = Transform(inverse_, lane, p, true);
        return IsFinite(result) ? result : p;
    }
    // True when the vertex's normals move (not normalised) by Normal.
    bool NormalsMove(int lane) const { return normalUsable_[lane]; }
    // The normal through the lane's normal matrix, or n where that is not finite.
    Vector3 Normal(int lane, const Vector3& n) const {
        const Vector3 result = Transform(normal_, lane, n, false);
        return IsFinite(result) ? result : n;
    }

    // Vectors side by side: component c of lane l is v[c][l].
    using Lanes = float[3][kBindLanes];
    // Position(l, p) for every lane at once.
    void PositionLanes(Lanes& p) const;
    // Normal(l, n) for every lane whose normals move; other lanes keep n.
    void NormalLanes(Lanes& n) const;

private:
    // As Matrix4::Transform (with the translation) or TransformVector.
    static Vector3 Transform(const MatrixLanes& m, int l, const Vector3& p, bool translate) {
        const float x = m.e[0][l] * p.x + m.e[4][l] * p.y + m.e[8][l] * p.z;
        const float y = m.e[1][l] * p.x + m.e[5][l] * p.y + m.e[9][l] * p.z;
        const float z = m.e[2][l] * p.x + m.e[6][l] * p.y + m.e[10][l] * p.z;
        if (!translate)
            return Vector3(x, y, z);
        return Vector3(x + m.e[12][l], y + m.e[13][l], z + m.e[14][l]);
    }
    static bool IsFinite(const Vector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }

    MatrixLanes inverse_;
    MatrixLanes normal_;
    bool inverseUsable_[kBindLanes];
    bool normalUsable_[kBindLanes];
};
