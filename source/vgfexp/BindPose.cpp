#include "vgfexp/BindPose.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vgfexp/Skeleton.h"
#include "vgfexp/VertexNormals.h"

namespace {

// Every element of every lane finite (a finite float's magnitude is at most
// FLT_MAX; an infinity's is greater and a NaN compares false).
void FiniteLanes(const MatrixLanes& m, bool (&finite)[kBindLanes]) {
    int ok[kBindLanes];
    for (int l = 0; l < kBindLanes; ++l)
        ok[l] = 1;
    for (int k = 0; k < 16; ++k) {
        for (int l = 0; l < kBindLanes; ++l)
            ok[l] &= std::fabs(m.e[k][l]) <= FLT_MAX ? 1 : 0;
    }
    for (int l = 0; l < kBindLanes; ++l)
        finite[l] = ok[l] != 0;
}

} // namespace

VGFEXP_LANE_CLONES void InverseLanes(const MatrixLanes& in, MatrixLanes& out) {
    // The lane loop's body is straight-line code, the same expressions as
    // Matrix4::GetInverse's, so a compiler may run the lanes side by side.
    for (int l = 0; l < kBindLanes; ++l) {
        // Element in row r, column c.
        auto a = [&in, l](int r, int c) { return in.e[4 * c + r][l]; };
        auto minor = [&a](int r0, int r1, int r2, int c0, int c1, int c2) {
            return a(r0, c0) * (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) -
                   a(r0, c1) * (a(r1, c0) * a(r2, c2) - a(r1, c2) * a(r2, c0)) +
                   a(r0, c2) * (a(r1, c0) * a(r2, c1) - a(r1, c1) * a(r2, c0));
        };
        const float i0 = minor(1, 2, 3, 1, 2, 3);
        const float i1 = -minor(1, 2, 3, 0, 2, 3);
        const float i2 = minor(1, 2, 3, 0, 1, 3);
        const float i3 = -minor(1, 2, 3, 0, 1, 2);
        const float i4 = -minor(0, 2, 3, 1, 2, 3);
        const float i5 = minor(0, 2, 3, 0, 2, 3);
        const float i6 = -minor(0, 2, 3, 0, 1, 3);
        const float i7 = minor(0, 2, 3, 0, 1, 2);
        const float i8 = minor(0, 1, 3, 1, 2, 3);
        const float i9 = -minor(0, 1, 3, 0, 2, 3);
        const float i10 = minor(0, 1, 3, 0, 1, 3);
        const float i11 = -minor(0, 1, 3, 0, 1, 2);
        const float i12 = -minor(0, 1, 2, 1, 2, 3);
        const float i13 = minor(0, 1, 2, 0, 2, 3);
        const float i14 = -minor(0, 1, 2, 0, 1, 3);
        const float i15 = minor(0, 1, 2, 0, 1, 2);
        const float det = in.e[0][l] * i0 + in.e[4][l] * i1 + in.e[8][l] * i2 + in.e[12][l] * i3;
        const float s = 1.0f / det;
        out.e[0][l] = i0 * s;
        out.e[1][l] = i1 * s;
        out.e[2][l] = i2 * s;
        out.e[3][l] = i3 * s;
        out.e[4][l] = i4 * s;
        out.e[5][l] = i5 * s;
        out.e[6][l] = i6 * s;
        out.e[7][l] = i7 * s;
        out.e[8][l] = i8 * s;
        out.e[9][l] = i9 * s;
        out.e[10][l] = i10 * s;
        out.e[11][l] = i11 * s;
        out.e[12][l] = i12 * s;
        out.e[13][l] = i13 * s;
        out.e[14][l] = i14 * s;
        out.e[15][l] = i15 * s;
    }
}

VGFEXP_LANE_CLONES void BindPoseBatch::Compute(const Skeleton& skeleton, const SkinWeights* entries,
                                               int count) {
    // The blends, as BlendBoneMatrices forms them: from zero, each bone's
    // rest matrix scaled by its weight and added, in slot order. A lane
    // without a vertex or without a bone gets the identity, to be ignored.
    // A slot past the vertex's last bone adds zero times the zero matrix,
    // which leaves every sum as it is: a sum starts at +0 and never becomes
    // -0 (x + y is -0 only when both are), and x + 0 is x for every other x.
    static const float kZero[16] = {};
    float sums[kBindLanes][16]; // lane by lane, then into lanes side by side
    int hasBone[kBindLanes];
    for (int l = 0; l < kBindLanes; ++l) {
        hasBone[l] = l < count && entries[l].boneIndices[0] != kNoBone ? 1 : 0;
        float* sum = sums[l];
        if (hasBone[l] == 0) {
            for (int k = 0; k < 16; ++k)
                sum[k] = (k % 5 == 0) ? 1.0f : 0.0f;
            continue;
        }
        const SkinWeights& entry = entries[l];
        float w[4];
        const float* m[4];
        bool more = true;
        for (int slot = 0; slot < 4; ++slot) {
            const uint8_t index = entry.boneIndices[slot];
            more = more && index != kNoBone && index < skeleton.BoneCount();
            w[slot] = more ? entry.weights[slot] : 0.0f;
            m[slot] = more ? skeleton.Bone(index).matrix.m : kZero;
        }
        for (int k = 0; k < 16; ++k)
            sum[k] = 0.0f + w[0] * m[0][k];
        for (int k = 0; k < 16; ++k)
            sum[k] += w[1] * m[1][k];
        for (int k = 0; k < 16; ++k)
            sum[k] += w[2] * m[2][k];
        for (int k = 0; k < 16; ++k)
            sum[k] += w[3] * m[3][k];
    }
    MatrixLanes blend;
    for (int k = 0; k < 16; ++k) {
        for (int l = 0; l < kBindLanes; ++l)
            blend.e[k][l] = sums[l][k];
    }

    // The singularity test: the determinant of the 3x3 part against the cube
    // of its longest column, the root taken of the largest squared length.
    int invertible[kBindLanes];
    for (int l = 0; l < kBindLanes; ++l) {
        const float c0x = blend.e[0][l], c0y = blend.e[1][l], c0z = blend.e[2][l];
        const float c1x = blend.e[4][l], c1y = blend.e[5][l], c1z = blend.e[6][l];
        const float c2x = blend.e[8][l], c2y = blend.e[9][l], c2z = blend.e[10][l];
        const float det = c0x * (c1y * c2z - c1z * c2y) - c1x * (c0y * c2z - c0z * c2y) +
                          c2x * (c0y * c1z - c0z * c1y);
        const float s0 = c0x * c0x + c0y * c0y + c0z * c0z;
        const float s1 = c1x * c1x + c1y * c1y + c1z * c1z;
        const float s2 = c2x * c2x + c2y * c2y + c2z * c2z;
        const float longest = std::sqrt(std::max(s0, std::max(s1, s2)));
        const float scale = longest * longest * longest;
        invertible[l] = hasBone[l] & (std::fabs(det) > 1e-6f * scale ? 1 : 0);
    }

    InverseLanes(blend, inverse_);
    FiniteLanes(inverse_, inverseUsable_);
    MatrixLanes transposed;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int l = 0; l < kBindLanes; ++l)
                transposed.e[4 * c + r][l] = inverse_.e[4 * r + c][l];
        }
    }
    InverseLanes(transposed, normal_);
    FiniteLanes(normal_, normalUsable_);
    for (int l = 0; l < kBindLanes; ++l) {
        inverseUsable_[l] = inverseUsable_[l] && invertible[l] != 0;
        normalUsable_[l] = normalUsable_[l] && inverseUsable_[l];
    }
}

namespace {

// Finite as 1, else 0: a test the lanes can share (a NaN compares false),
// combined with & rather than && so that no lane branches.
inline int Finite(float x) {
    return std::fabs(x) <= FLT_MAX ? 1 : 0;
}

} // namespace

VGFEXP_LANE_CLONES void NormalizeOrUpLanes(float (&v)[3][kBindLanes]) {
    for (int l = 0; l < kBindLanes; ++l) {
        const float x = v[0][l], y = v[1][l], z = v[2][l];
        const float length = std::sqrt(x * x + y * y + z * z);
        const float inv = 1.0f / length;
        const float rx = x * inv, ry = y * inv, rz = z * inv;
        const bool ok =
            ((length > 0.0f) & Finite(length) & Finite(rx) & Finite(ry) & Finite(rz)) != 0;
        v[0][l] = ok ? rx : 0.0f;
        v[1][l] = ok ? ry : 1.0f;
        v[2][l] = ok ? rz : 0.0f;
    }
}

namespace {

// out = m * v (with the translation when kTranslate) in every lane where
// `usable` and the result is finite; elsewhere v.
template <bool kTranslate>
void TransformLanes(const MatrixLanes& m, const bool (&usable)[kBindLanes],
                    float (&v)[3][kBindLanes]) {
    // Copies, so that the compiler may keep the lanes side by side without
    // asking whether the vectors overlap the matrices.
    float x[kBindLanes], y[kBindLanes], z[kBindLanes], out[3][kBindLanes];
    int use[kBindLanes];
    for (int l = 0; l < kBindLanes; ++l) {
        x[l] = v[0][l];
        y[l] = v[1][l];
        z[l] = v[2][l];
        use[l] = usable[l] ? 1 : 0;
    }
    for (int l = 0; l < kBindLanes; ++l) {
        float rx = m.e[0][l] * x[l] + m.e[4][l] * y[l] + m.e[8][l] * z[l];
        float ry = m.e[1][l] * x[l] + m.e[5][l] * y[l] + m.e[9][l] * z[l];
        float rz = m.e[2][l] * x[l] + m.e[6][l] * y[l] + m.e[10][l] * z[l];
        if (kTranslate) { // not adding +0 instead: that would turn -0 into +0
            rx = rx + m.e[12][l];
            ry = ry + m.e[13][l];
            rz = rz + m.e[14][l];
        }
        const bool ok = (use[l] & Finite(rx) & Finite(ry) & Finite(rz)) != 0;
        out[0][l] = ok ? rx : x[l];
        out[1][l] = ok ? ry : y[l];
        out[2][l] = ok ? rz : z[l];
    }
    for (int c = 0; c < 3; ++c) {
        for (int l = 0; l < kBindLanes; ++l)
            v[c][l] = out[c][l];
    }
}

} // namespace

VGFEXP_LANE_CLONES void BindPoseBatch::PositionLanes(Lanes& p) const {
    TransformLanes<true>(inverse_, inverseUsable_, p);
}

VGFEXP_LANE_CLONES void BindPoseBatch::NormalLanes(Lanes& n) const {
    TransformLanes<false>(normal_, normalUsable_, n);
}

Matrix4 BlendBoneMatrices(const Skeleton& skeleton, const SkinWeights& entry) {
    Matrix4 blend;
    blend.SetZero();
    for (int k = 0; k < 4; ++k) {
        const uint8_t index = entry.boneIndices[k];
        if (index == kNoBone)
            break;
        if (index >= skeleton.BoneCount())
            break; // cannot happen: indices come from this skeleton's FindBone
        blend += entry.weights[k] * skeleton.Bone(index).matrix;
    }
    return blend;
}

void MoveToBindPose(const Skeleton& skeleton, const std::vector<SkinWeights>& skinWeights,
                    std::vector<Vector3>& positions, std::vector<VertexNormal>& lists) {
    const int vertexCount = static_cast<int>(lists.size());
    // Each vertex's position moves by the inverse of its blend, its normals
    // by the inverse of that inverse's transpose, a batch of vertices at a
    // time; its normals are merged and normalised before they move and
    // normalised again after.
    // Most vertices have a single normal, whose merging is normalising it:
    // those are normalised, moved and normalised again side by side, with
    // the same operations; vertices with several normals go one by one.
    BindPoseBatch batch;
    BindPoseBatch::Lanes p, n;
    for (int first = 0; first < vertexCount; first += kBindLanes) {
        const int count = std::min(kBindLanes, vertexCount - first);
        batch.Compute(skeleton, &skinWeights[static_cast<size_t>(first)], count);
        bool single[kBindLanes];
        for (int lane = 0; lane < kBindLanes; ++lane) {
            const size_t i = static_cast<size_t>(first + std::min(lane, count - 1));
            p[0][lane] = positions[i].x;
            p[1][lane] = positions[i].y;
            p[2][lane] = positions[i].z;
            single[lane] = lists[i].next == nullptr;
            n[0][lane] = lists[i].normal.x;
            n[1][lane] = lists[i].normal.y;
            n[2][lane] = lists[i].normal.z;
        }
        batch.PositionLanes(p);
        NormalizeOrUpLanes(n);
        batch.NormalLanes(n);
        NormalizeOrUpLanes(n);
        for (int lane = 0; lane < count; ++lane) {
            const size_t i = static_cast<size_t>(first + lane);
            positions[i] = Vector3(p[0][lane], p[1][lane], p[2][lane]);
            VertexNormal& head = lists[i];
            if (single[lane]) {
                head.normal = Vector3(n[0][lane], n[1][lane], n[2][lane]);
                continue;
            }
            head.Merge();
            if (batch.NormalsMove(lane)) {
                for (VertexNormal* e = &head; e != nullptr; e = e->next)
                    e->normal = batch.Normal(lane, e->normal);
            }
            head.Merge();
        }
    }
}
