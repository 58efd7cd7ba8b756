// Host geometry: row-vector affine matrices, host-convention quaternions and
// the polar decomposition of affine matrices.
//
// Conventions (see geom.h): points are row vectors, p' = p * M; rows 0..2 are
// the images of the axes, row 3 the translation. A host Quat is the conjugate
// of the usual quaternion of the rotation; equivalently, the usual
// matrix <-> quaternion formulas applied to the elements M[row][col] of the
// row-vector matrix as if it were a column-vector matrix give the host Quat.
#include "geom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "standin/slerparc.h"

namespace {

// A plain 3x3 double matrix used by the decomposition: m[row][col].
struct M3 {
    double m[3][3];
};

M3 Upper(const Matrix3& a) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a[i][j];
    return r;
}

double Det(const M3& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

M3 Mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

M3 Transpose(const M3& a) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

// Transposed inverse via the cofactor matrix: inv^T = cof / det.
M3 InverseTranspose(const M3& a, double det) {
    const auto& m = a.m;
    M3 c{};
    c.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.m[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    c.m[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.m[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    c.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    c.m[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    c.m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    c.m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    c.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    for (auto& row : c.m)
        for (double& v : row)
            v /= det;
    return c;
}

double FrobeniusNorm(const M3& a) {
    double s = 0.0;
    for (const auto& row : a.m)
        for (double v : row)
            s += v * v;
    return std::sqrt(s);
}

// Host quaternion of an orthonormal proper rotation given as row-vector
// matrix elements (Shepperd's method, numerically safe for every angle), in
// parts: the component of the largest magnitude is 0.25 * s, its index is
// returned; the other three are s times their value (x, y, z, w order).
int QuatParts(const double m[3][3], double xyzw[4], double& s) {
    int whole;
    double x, y, z, w;
    const double tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0.0) {
        s = std::sqrt(tr + 1.0) * 2.0;
        w = 0.25 * s;
        whole = 3;
        x = m[2][1] - m[1][2];
        y = m[0][2] - m[2][0];
        z = m[1][0] - m[0][1];
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        w = m[2][1] - m[1][2];
        x = 0.25 * s;
        whole = 0;
        y = m[0][1] + m[1][0];
        z = m[0][2] + m[2][0];
    } else if (m[1][1] > m[2][2]) {
        s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        w = m[0][2] - m[2][0];
        x = m[0][1] + m[1][0];
        y = 0.25 * s;
        whole = 1;
        z = m[1][2] + m[2][1];
    } else {
        s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        w = m[1][0] - m[0][1];
        x = m[0][2] + m[2][0];
        y = m[1][2] + m[2][1];
        z = 0.25 * s;
        whole = 2;
    }
    xyzw[0] = x;
    xyzw[1] = y;
    xyzw[2] = z;
    xyzw[3] = w;
    return whole;
}

// The host quaternion of the rotation: Shepperd's method as QuatParts does
// it, the three smaller components divided by s, then all four by the length.
Quat QuatFromRows(const double m[3][3]) {
    double x, y, z, w;
    const double tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0.0) {
        const double s = std::sqrt(tr + 1.0) * 2.0;
        w = 0.25 * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        w = (m[2][1] - m[1][2]) / s;
        x = 0.25 * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25 * s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25 * s;
    }
    // Keep w non-negative so equal rotations give equal quaternions.
    if (w < 0.0) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    return Quat(static_cast<float>(x / len), static_cast<float>(y / len),
                static_cast<float>(z / len), static_cast<float>(w / len));
}

// The same rotation for a quaternion whose last bits nothing depends on (the
// stretch axes): the four scaled by s (the whole one becomes 0.25 * s * s)
// and normalised by one reciprocal.
Quat QuatFromRowsApprox(const double m[3][3]) {
    double c[4], s;
    const int whole = QuatParts(m, c, s);
    c[whole] *= s;
    const double scale = (c[3] < 0.0 ? -1.0 : 1.0) /
                         std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    return Quat(static_cast<float>(c[0] * scale), static_cast<float>(c[1] * scale),
                static_cast<float>(c[2] * scale), static_cast<float>(c[3] * scale));
}

// Orthogonal polar factor of a non-singular matrix by the scaled Newton
// iteration Q <- (g Q + Q^-T / g) / 2, g = sqrt(|Q^-1| / |Q|) (Frobenius norms).
M3 PolarRotation(const M3& a) {
    M3 q = a;
    for (int iter = 0; iter < 100; ++iter) {
        const double det = Det(q);
        const M3 it = InverseTranspose(q, det);
        const double g = std::sqrt(FrobeniusNorm(it) / FrobeniusNorm(q));
        // The nine elements first, then their change: the divisions of the
        // first loop do not wait on the running maximum and go in pairs.
        M3 next;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                next.m[i][j] = 0.5 * (g * q.m[i][j] + it.m[i][j] / g);
        double diff = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                diff = std::max(diff, std::fabs(next.m[i][j] - q.m[i][j]));
        q = next;
        if (diff < 1e-13)
            break;
    }
    return q;
}

// Orthonormal rows by Gram-Schmidt from row 0; a degenerate row is replaced
// by a direction orthogonal to the rows before it, in the handedness given
// by `sign` (+1 or -1) for the last row.
M3 GramSchmidt(const M3& a, double sign) {
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a.m[i][j];
    auto dot = [](const double* u, const double* v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    auto cross = [](const double* u, const double* v, double* out) {
        out[0] = u[1] * v[2] - u[2] * v[1];
        out[1] = u[2] * v[0] - u[0] * v[2];
        out[2] = u[0] * v[1] - u[1] * v[0];
    };
    const double eps = 1e-12;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < i; ++k) {
            const double d = dot(r[i], r[k]);
            for (int j = 0; j < 3; ++j)
                r[i][j] -= d * r[k][j];
        }
        double len = std::sqrt(dot(r[i], r[i]));
        if (len < eps) {
            if (i == 0) {
                r[0][0] = 1.0;
                r[0][1] = r[0][2] = 0.0;
            } else if (i == 1) {
                // Any direction orthogonal to row 0.
                const double* x = r[0];
                const double axis[3] = {std::fabs(x[0]) < 0.9 ? 1.0 : 0.0,
                                        std::fabs(x[0]) < 0.9 ? 0.0 : 1.0, 0.0};
                cross(axis, x, r[1]);
            } else {
                cross(r[0], r[1], r[2]);
                for (int j = 0; j < 3; ++j)
                    r[2][j] *= sign;
            }
            len = std::sqrt(dot(r[i], r[i]));
        }
        for (int j = 0; j < 3; ++j)
            r[i][j] /= len;
    }
    M3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[i][j];
    return out;
}

// One Jacobi rotation in the (p, q) plane of a symmetric matrix held as its
// diagonal (app, aqq) and off-diagonal elements (apq; arp and arq with the
// third index r): a <- J^T a J, which zeroes apq, and v <- v J for the
// columns p and q of the eigenvectors. The angle is the usual one, |angle| <=
// pi/4: with d = aqq - app and h = |(d, 2 apq)|, tan = 2|apq| / (|d| + h) with
// the sign of d / apq (+ for d = 0), and cos, sin = (|d| + h, 2|apq|) / w for
// w = sqrt(2 h (h + |d|)); every sum here adds terms of one sign, so there is
// no cancellation, and the two square roots are the only chain of slow
// operations. The elements come from float matrices (|value| < 2^128 and
// their squares far inside double's range); a tiny apq with a tiny d, whose
// squares would underflow, is left as it is, as it is below any tolerance.
inline void JacobiRotate(double& app, double& aqq, double& apq, double& arp, double& arq,
                         double v[3][3], int p, int q) {
    const double d = aqq - app;
    const double ad = std::fabs(d), aa = std::fabs(apq);
    const double negative = (d != 0.0 && ((d < 0.0) != (apq < 0.0))) ? -1.0 : 1.0;
    double c, sn, t;
    if (aa < 1e-5 * ad) {
        // A small angle (the sweeps near convergence): with y = |apq| / |d|,
        // tan = y / (1 + y^2 - y^4 ...) and cos = 1 - tan^2 / 2 + 3 tan^4 / 8
        // ...; the terms left out are below 2 y^4 < 2e-20 relative.
        const double y = aa / ad;
        const double tn = y - y * y * y;
        t = negative * tn;
        c = 1.0 - 0.5 * tn * tn;
        sn = t * c;
    } else {
        const double h = std::sqrt(d * d + 4.0 * apq * apq);
        const double sum = h + ad;
        if (!(sum > 0.0) || !std::isfinite(sum))
            return;
        const double w = std::sqrt(2.0 * h * sum);
        c = sum / w;
        sn = negative * (2.0 * aa) / w;
        t = negative * (2.0 * aa) / sum;
    }
    app -= t * apq;
    aqq += t * apq;
    apq = 0.0;
    const double rp = arp, rq = arq;
    arp = c * rp - sn * rq;
    arq = sn * rp + c * rq;
    for (int r = 0; r < 3; ++r) {
        const double vrp = v[r][p], vrq = v[r][q];
        v[r][p] = c * vrp - sn * vrq;
        v[r][q] = sn * vrp + c * vrq;
    }
}

// Eigen-decomposition of a symmetric matrix by cyclic Jacobi rotations, in the
// order (0, 1), (0, 2), (1, 2), until the off-diagonal sum is below 1e-15:
// s = v * diag(k) * v^T, the columns of v being the eigenvectors.
void SymmetricEigen(const M3& s, M3& v, double k[3]) {
    double d0 = s.m[0][0], d1 = s.m[1][1], d2 = s.m[2][2];
    double o01 = s.m[0][1], o02 = s.m[0][2], o12 = s.m[1][2];
    v = M3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = std::fabs(o01) + std::fabs(o02) + std::fabs(o12);
        if (off < 1e-15)
            break;
        if (std::fabs(o01) >= 1e-300)
            JacobiRotate(d0, d1, o01, o02, o12, v.m, 0, 1);
        if (std::fabs(o02) >= 1e-300)
            JacobiRotate(d0, d2, o02, o01, o12, v.m, 0, 2);
        if (std::fabs(o12) >= 1e-300)
            JacobiRotate(d1, d2, o12, o01, o02, v.m, 1, 2);
    }
    k[0] = d0;
    k[1] = d1;
    k[2] = d2;
}

} // namespace

Point3 Normalize(const Point3& p) {
    const float len = p.Length();
    if (len == 0.0f)
        return Point3(0.0f, 0.0f, 0.0f);
    return p / len;
}

Quat::Quat(const Matrix3& m) {
    const M3 a = Upper(m);
    *this = QuatFromRows(a.m);
}

void Quat::MakeMatrix(Matrix3& m) const {
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    m.SetRow(0, Point3(1.0f - 2.0f * (yy + zz), 2.0f * (xy - wz), 2.0f * (xz + wy)));
    m.SetRow(1, Point3(2.0f * (xy + wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz - wx)));
    m.SetRow(2, Point3(2.0f * (xz - wy), 2.0f * (yz + wx), 1.0f - 2.0f * (xx + yy)));
    m.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
}

void Quat::Normalize() {
    const float len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len == 0.0f) {
        Identity();
        return;
    }
#if defined(__SSE2__)
    // The four divisions side by side.
    static_assert(sizeof(Quat) == 4 * sizeof(float), "x, y, z, w");
    _mm_storeu_ps(&x, _mm_div_ps(_mm_loadu_ps(&x), _mm_set1_ps(len)));
#else
    x /= len;
    y /= len;
    z /= len;
    w /= len;
#endif
}

Quat QFromAngAxis(float angle, const Point3& axis) {
    const Point3 n = Normalize(axis);
    const float s = std::sin(0.5f * angle);
    const float c = std::cos(0.5f * angle);
    return Quat(-n.x * s, -n.y * s, -n.z * s, c);
}

namespace standin {

SlerpArc MakeSlerpArc(const Quat& a, const Quat& b) {
    SlerpArc arc;
    double ax = a.x, ay = a.y, az = a.z, aw = a.w;
    double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    double cosom = ax * bx + ay * by + az * bz + aw * bw;
    if (cosom < 0.0) { // the shorter arc goes to -b
        cosom = -cosom;
        bx = -bx;
        by = -by;
        bz = -bz;
        bw = -bw;
    }
    arc.a[0] = ax;
    arc.a[1] = ay;
    arc.a[2] = az;
    arc.a[3] = aw;
    arc.b[0] = bx;
    arc.b[1] = by;
    arc.b[2] = bz;
    arc.b[3] = bw;
    arc.linear = cosom > 0.9999;
    if (!arc.linear) {
        arc.omega = std::acos(std::min(1.0, cosom));
        arc.sinOmega = std::sin(arc.omega);
    }
    return arc;
}

Quat SlerpOn(const SlerpArc& arc, float t) {
    Quat r = SlerpUnnormalized(arc, t);
    r.Normalize();
    return r;
}

Quat SlerpUnnormalized(const SlerpArc& arc, float t) {
    double ka, kb;
    if (arc.linear) {
        ka = 1.0 - t;
        kb = t;
    } else {
        ka = std::sin((1.0 - t) * arc.omega) / arc.sinOmega;
        kb = std::sin(t * arc.omega) / arc.sinOmega;
    }
    const double* a = arc.a;
    const double* b = arc.b;
    Quat r(static_cast<float>(ka * a[0] + kb * b[0]), static_cast<float>(ka * a[1] + kb * b[1]),
           static_cast<float>(ka * a[2] + kb * b[2]), static_cast<float>(ka * a[3] + kb * b[3]));
    return r;
}

} // namespace standin

Quat Slerp(const Quat& a, const Quat& b, float t) {
    return standin::SlerpOn(standin::MakeSlerpArc(a, b), t);
}

void Matrix3::NoScale() {
    M3 a = Upper(*this);
    const M3 q = GramSchmidt(a, Det(a) < 0.0 ? -1.0 : 1.0);
    for (int i = 0; i < 3; ++i)
        m_[i] = Point3(q.m[i][0], q.m[i][1], q.m[i][2]);
}

void Matrix3::RotateX(float angle) {
    *this = *this * RotateXMatrix(angle);
}
void Matrix3::RotateY(float angle) {
    *this = *this * RotateYMatrix(angle);
}
void Matrix3::RotateZ(float angle) {
    *this = *this * RotateZMatrix(angle);
}
void Matrix3::Scale(const Point3& s) {
    *this = *this * ScaleMatrix(s);
}
void Matrix3::SetRotateX(float angle) {
    *this = RotateXMatrix(angle);
}
void Matrix3::SetRotateY(float angle) {
    *this = RotateYMatrix(angle);
}
void Matrix3::SetRotateZ(float angle) {
    *this = RotateZMatrix(angle);
}
void Matrix3::SetScale(const Point3& s) {
    *this = ScaleMatrix(s);
}

float Matrix3::Determinant3() const {
    return (m_[0] ^ m_[1]) % m_[2];
}

Point3 operator*(const Point3& p, const Matrix3& m) {
    return m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
}

Point3 VectorTransform(const Matrix3& m, const Point3& v) {
    return m[0] * v.x + m[1] * v.y + m[2] * v.z;
}

// Inverse of the affine map p -> p * A + t: p -> (p - t) * A^-1. A singular
// 3x3 part has no inverse; the identity is returned then.
Matrix3 Inverse(const Matrix3& m) {
    const M3 a = Upper(m);
    const double det = Det(a);
    if (det == 0.0 || !std::isfinite(det))
        return Matrix3(1);
    const M3 invT = InverseTranspose(a, det);
    Matrix3 r(0);
    for (int i = 0; i < 3; ++i)
        r[i] = Point3(invT.m[0][i], invT.m[1][i], invT.m[2][i]);
    r[3] = -VectorTransform(r, m[3]);
    return r;
}

Matrix3 RotateXMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, c, s), Point3(0.0f, -s, c),
                   Point3(0.0f, 0.0f, 0.0f));
}

Matrix3 RotateYMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, 0.0f, -s), Point3(0.0f, 1.0f, 0.0f), Point3(s, 0.0f, c),
                   Point3(0.0f, 0.0f, 0.0f));
}

Matrix3 RotateZMatrix(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Matrix3(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f),
                   Point3(0.0f, 0.0f, 0.0f));
}

// Polar decomposition A = F * S * Q (row-vector order: stretch first), after
// Shoemake and Duff: Q is the orthogonal polar factor made proper, F = f * I
// with f the determinant's sign, and the symmetric stretch S = f * A * Q^T is
// split spectrally into S = U^-1 * K * U, with U a proper rotation whose rows
// are the stretch axes. A singular 3x3 part has no polar factor; its rotation
// then comes from the orthonormalised rows.
//
// The lanes of lanekernel.h take the operations of EssentialRotation,
// NoScale and QuatFromRows one for one: a change here is a change there.
namespace {

// Q of the decomposition, for the 3x3 part `a` whose determinant's sign is f.
M3 EssentialRotation(const M3& a, double det, double f) {
    M3 q{};
    const double scale = FrobeniusNorm(a);
    if (scale > 0.0 && std::fabs(det) > 1e-12 * scale * scale * scale) {
        q = PolarRotation(a);
    } else {
        q = GramSchmidt(a, f);
    }
    if (Det(q) < 0.0)
        for (auto& row : q.m)
            for (double& v : row)
                v = -v;
    return q;
}

} // namespace

void DecompRotation(const Matrix3& m, bool noScale, Point3& t, Quat& q) {
    Matrix3 tm = m;
    if (noScale)
        tm.NoScale();
    t = tm.GetTrans();
    const M3 a = Upper(tm);
    const double det = Det(a);
    const M3 r = EssentialRotation(a, det, det < 0.0 ? -1.0 : 1.0);
    q = QuatFromRows(r.m);
}

void decomp_affine(const Matrix3& m, AffineParts* parts) {
    if (parts == nullptr)
        return;
    parts->t = m.GetTrans();
    const M3 a = Upper(m);
    const double det = Det(a);
    const double f = det < 0.0 ? -1.0 : 1.0;

    const M3 q = EssentialRotation(a, det, f);
    parts->q = QuatFromRows(q.m);
    parts->f = static_cast<float>(f);

    // Stretch: S = f * A * Q^T, symmetric positive semi-definite.
    M3 s = Mul(a, Transpose(q));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s.m[i][j] *= f;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            s.m[i][j] = s.m[j][i] = 0.5 * (s.m[i][j] + s.m[j][i]);
    M3 v{};
    double k[3];
    SymmetricEigen(s, v, k);
    if (Det(v) < 0.0)
        for (int r = 0; r < 3; ++r)
            v.m[r][2] = -v.m[r][2];
    parts->k = Point3(k[0], k[1], k[2]);
    // p * S = p * V * K * V^T, so U = V^T: its rows are the eigenvectors.
    const M3 u = Transpose(v);
    parts->u = QuatFromRowsApprox(u.m);
}
