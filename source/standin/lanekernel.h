// The rotation and translation of many matrices at once (Matrix3::NoScale
// optionally, then decomp_affine's rotation), in SIMD lanes: one matrix a
// lane, each lane through the very operation sequence geom.cpp takes for one
// matrix (IEEE addition, multiplication, division and square root give the
// same bits in a vector lane as in a scalar register; the files that include
// this are compiled without contraction into fused multiply-adds). A lane
// whose Newton iteration has converged keeps its value while the others go
// on; a lane that takes one of the rare branches the lanes do not follow (a
// degenerate row in NoScale, a singular matrix) is marked, and its caller
// decomposes that matrix with the scalar code.
//
// Included by one file per instruction set, each with its own lane type V:
// everything here has internal linkage, so the instances compiled for
// different instruction sets never meet at link time.
#pragma once

#include <cstddef>

namespace standin {
namespace {

// One batch of V::kWidth matrices, as structure of arrays.
template <class V> struct LaneMatrices { V m[3][3]; };

template <class V> V LaneDet(const LaneMatrices<V>& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

template <class V> V LaneFrobeniusNorm(const LaneMatrices<V>& a) {
    V s = V::Splat(0.0);
    for (const auto& row : a.m)
        for (const V& v : row)
            s = s + v * v;
    return Sqrt(s);
}

template <class V> V LaneDot(const V* u, const V* v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// Matrix3::NoScale's Gram-Schmidt on its ordinary path; lanes with a row
// shorter than its tolerance are marked in `fallback`.
template <class V> void LaneGramSchmidt(LaneMatrices<V>& r, typename V::Mask& fallback) {
    const V eps = V::Splat(1e-12);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < i; ++k) {
            const V d = LaneDot(r.m[i], r.m[k]);
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = r.m[i][j] - d * r.m[k][j];
        }
        const V len = Sqrt(LaneDot(r.m[i], r.m[i]));
        fallback = fallback | (len < eps);
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = r.m[i][j] / len;
    }
}

// PolarRotation: the scaled Newton iteration, each lane of `active` until its
// own change is below the tolerance (or 100 steps); the other lanes are left
// as they are.
// The first step's determinant and norm are those of the matrix given,
// `det` and `norm`, which the caller has worked out already.
template <class V>
void LanePolarRotation(LaneMatrices<V>& q, typename V::Mask active, V det, V norm) {
    const V half = V::Splat(0.5), tolerance = V::Splat(1e-13);
    for (int iter = 0; iter < 100 && Any(active); ++iter) {
        const auto& m = q.m;
        if (iter > 0) {
            det = LaneDet(q);
            norm = LaneFrobeniusNorm(q);
        }
        LaneMatrices<V> it;
        it.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
        it.m[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
        it.m[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
        it.m[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
        it.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
        it.m[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
        it.m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
        it.m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
        it.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        for (auto& row : it.m)
            for (V& v : row)
                v = v / det;
        const V g = Sqrt(LaneFrobeniusNorm(it) / norm);
        V diff = V::Splat(0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const V next = half * (g * m[i][j] + it.m[i][j] / g);
                const V change = Abs(next - m[i][j]);
                diff = Select(diff < change, change, diff); // std::max(diff, change)
                q.m[i][j] = Select(active, next, m[i][j]);
            }
        active = AndNot(diff < tolerance, active);
    }
}

// QuatFromRows: Shepperd's method, the branch chosen per lane; the quotient
// of the component that is 0.25 * s in a lane's branch is computed and
// dropped.
template <class V> void LaneQuatFromRows(const LaneMatrices<V>& q, V xyzw[4]) {
    const auto& m = q.m;
    const V zero = V::Splat(0.0), one = V::Splat(1.0), two = V::Splat(2.0),
            quarter = V::Splat(0.25);
    const V tr = m[0][0] + m[1][1] + m[2][2];
    const typename V::Mask b0 = zero < tr;
    const typename V::Mask b1 = AndNot(b0, (m[1][1] < m[0][0]) & (m[2][2] < m[0][0]));
    const typename V::Mask b2 = AndNot(b0 | b1, m[2][2] < m[1][1]);
    const typename V::Mask b3 = AndNot(b0 | b1 | b2, V::AllLanes());
    V arg = Select(b0, tr + one, one + m[2][2] - m[0][0] - m[1][1]);
    arg = Select(b1, one + m[0][0] - m[1][1] - m[2][2], arg);
    arg = Select(b2, one + m[1][1] - m[0][0] - m[2][2], arg);
    const V s = Sqrt(arg) * two;
    const V wx = m[2][1] - m[1][2], wy = m[0][2] - m[2][0], wz = m[1][0] - m[0][1];
    const V xy = m[0][1] + m[1][0], xz = m[0][2] + m[2][0], yz = m[1][2] + m[2][1];
    const V whole = quarter * s;
    V x = Select(b0, wx, Select(b2, xy, xz)) / s;
    V y = Select(b0, wy, Select(b1, xy, yz)) / s;
    V z = Select(b0, wz, Select(b1, xz, yz)) / s;
    V w = Select(b1, wx, Select(b2, wy, wz)) / s;
    x = Select(b1, whole, x);
    y = Select(b2, whole, y);
    z = Select(b3, whole, z);
    w = Select(b0, whole, w);
    const typename V::Mask flip = w < zero;
    x = Select(flip, -x, x);
    y = Select(flip, -y, y);
    z = Select(flip, -z, z);
    w = Select(flip, -w, w);
    const V len = Sqrt(x * x + y * y + z * z + w * w);
    xyzw[0] = x / len;
    xyzw[1] = y / len;
    xyzw[2] = z / len;
    xyzw[3] = w / len;
}

// The batch: `in` holds V::kWidth matrices' 3x3 parts as float values
// (in[i][j][lane]); out[c][lane] gets the quaternion's x, y, z, w as doubles
// to be rounded to float. Returns the lanes that need the scalar code.
template <class V>
typename V::Mask LaneRotations(const double (&in)[3][3][V::kWidth], bool noScale,
                               double (&out)[4][V::kWidth]) {
    typename V::Mask fallback = V::NoLanes();
    LaneMatrices<V> a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a.m[i][j] = V::Load(in[i][j]);
    if (noScale) {
        LaneGramSchmidt(a, fallback);
        // NoScale stores the rows as float; the decomposition reads them back.
        for (auto& row : a.m)
            for (V& v : row)
                v = RoundToFloat(v);
    }
    const V det = LaneDet(a);
    const V scale = LaneFrobeniusNorm(a);
    const V tiny = V::Splat(1e-12);
    const typename V::Mask polar =
        (V::Splat(0.0) < scale) & (tiny * scale * scale * scale < Abs(det));
    fallback = fallback | AndNot(polar, V::AllLanes());
    LanePolarRotation(a, AndNot(fallback, V::AllLanes()), det, scale);
    const typename V::Mask mirrored = LaneDet(a) < V::Splat(0.0);
    for (auto& row : a.m)
        for (V& v : row)
            v = Select(mirrored, -v, v);
    V q[4];
    LaneQuatFromRows(a, q);
    for (int c = 0; c < 4; ++c)
        q[c].Store(out[c]);
    return fallback;
}

} // namespace
} // namespace standin
