// The key interpolation's lanes (keylanes.h): one time a lane, each lane
// through the operations of KeyBlendMatrix, TRSMatrix, Quat::Normalize,
// Quat::MakeMatrix and Matrix3::operator* (geom.h, geom.cpp, keylanes.cpp)
// in their order, compiled without contraction into fused multiply-adds: a
// change there is a change here. A product's zero and one elements are
// multiplied and added as the scalar code does, since x * 0 + y is not y
// for every x (a NaN, an infinity, a negative zero).
//
// Included by one file per instruction set with its own lane type V (see
// lanekernel.h); everything here has internal linkage.
#pragma once

namespace standin {
namespace {

// The rows of a batch's input, in[row][lane]: the blend's fields.
enum KeyRow {
    kP0 = 0,       // 3 rows: x, y, z
    kP1 = 3,       // 3
    kS0 = 6,       // 3
    kS1 = 9,       // 3
    kQ = 12,       // 4: x, y, z, w
    kF = 16,       // 1
    kBetween = 17, // 1: 1 between two keys, else 0
    kKeyRows = 18
};

// A 4x3 matrix of lanes, m[row][column].
template <class V> struct LaneMatrix3 { V m[4][3]; };

// Matrix3::operator*: each row of the product is b's rows scaled by the
// row's three elements and summed, the translation row then adding b's.
template <class V> LaneMatrix3<V> LaneProduct(const LaneMatrix3<V>& a, const LaneMatrix3<V>& b) {
    LaneMatrix3<V> r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            V v = b.m[0][j] * a.m[i][0] + b.m[1][j] * a.m[i][1] + b.m[2][j] * a.m[i][2];
            if (i == 3)
                v = v + b.m[3][j];
            r.m[i][j] = v;
        }
    return r;
}

// One batch: out[e][lane] the twelve elements (row by row) of each lane's
// matrix, times parent[e][lane] when `parent` is not null.
template <class V>
void LaneKeyBlends(const float (&in)[kKeyRows][V::kWidth], const float (*parent)[V::kWidth],
                   float (&out)[12][V::kWidth]) {
    const V zero = V::Splat(0.0f), one = V::Splat(1.0f), two = V::Splat(2.0f);
    const typename V::Mask between = zero < V::Load(in[kBetween]);
    const V f = V::Load(in[kF]);
    V p[3], s[3];
    for (int c = 0; c < 3; ++c) {
        const V p0 = V::Load(in[kP0 + c]), p1 = V::Load(in[kP1 + c]);
        const V s0 = V::Load(in[kS0 + c]), s1 = V::Load(in[kS1 + c]);
        p[c] = Select(between, p0 + (p1 - p0) * f, p0);
        s[c] = Select(between, s0 + (s1 - s0) * f, s0);
    }
    // Quat::Normalize, between two keys: a zero quaternion becomes the
    // identity.
    V x = V::Load(in[kQ]), y = V::Load(in[kQ + 1]), z = V::Load(in[kQ + 2]),
      w = V::Load(in[kQ + 3]);
    const V len = Sqrt(x * x + y * y + z * z + w * w);
    const typename V::Mask null = len == zero;
    x = Select(between, Select(null, zero, x / len), x);
    y = Select(between, Select(null, zero, y / len), y);
    z = Select(between, Select(null, zero, z / len), z);
    w = Select(between, Select(null, one, w / len), w);
    // Quat::MakeMatrix.
    const V xx = x * x, yy = y * y, zz = z * z;
    const V xy = x * y, xz = x * z, yz = y * z;
    const V wx = w * x, wy = w * y, wz = w * z;
    LaneMatrix3<V> r;
    r.m[0][0] = one - two * (yy + zz);
    r.m[0][1] = two * (xy - wz);
    r.m[0][2] = two * (xz + wy);
    r.m[1][0] = two * (xy + wz);
    r.m[1][1] = one - two * (xx + zz);
    r.m[1][2] = two * (yz - wx);
    r.m[2][0] = two * (xz - wy);
    r.m[2][1] = two * (yz + wx);
    r.m[2][2] = one - two * (xx + yy);
    r.m[3][0] = r.m[3][1] = r.m[3][2] = zero;
    // ScaleMatrix(s) * r * TransMatrix(p).
    LaneMatrix3<V> scale, trans;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            scale.m[i][j] = i == j ? s[j] : zero;
            trans.m[i][j] = i == 3 ? p[j] : (i == j ? one : zero);
        }
    LaneMatrix3<V> g = LaneProduct(LaneProduct(scale, r), trans);
    if (parent != nullptr) {
        LaneMatrix3<V> above;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                above.m[i][j] = V::Load(parent[3 * i + j]);
        g = LaneProduct(g, above);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            g.m[i][j].Store(out[3 * i + j]);
}

} // namespace
} // namespace standin
