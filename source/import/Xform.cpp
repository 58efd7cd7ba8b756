/*
 * Double-precision matrix, vector and quaternion arithmetic for the importer. Matrices are
 * m[row][column] and act on column vectors, with the translation in column 3 and a bottom row
 * taken to be 0, 0, 0, 1. Compose builds a matrix from position, rotation and scale; Decompose
 * goes back, using NormalMatrix to straighten the axes and QuatFromMatrix to read the rotation.
 * HostRows gives the transposed layout.
 */
#include "import/Xform.h"

#include <algorithm>
#include <cmath>

#include "appmath/Rotation.h"

namespace vgfimport {

Vec3d Cross(const Vec3d& a, const Vec3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(const Vec3d& a) {
    return std::sqrt(Dot(a, a));
}

// A vector of zero length gives Vec3d{} instead of a division by zero, so callers cannot count on
// a length of 1.
Vec3d Normalized(const Vec3d& a) {
    const double l = Length(a);
    return l > 0.0 ? a * (1.0 / l) : Vec3d{};
}

// m[3][3] is left alone; scaling it too would cancel the scale in homogeneous coordinates.
Mat4 Mat4::Scale(double s) {
    Mat4 r;
    r.m[0][0] = r.m[1][1] = r.m[2][2] = s;
    return r;
}

Mat4 Mat4::Translation(const Vec3d& t) {
    Mat4 r;
    r.m[0][3] = t.x;
    r.m[1][3] = t.y;
    r.m[2][3] = t.z;
    return r;
}

Mat4 Mat4::Rotation(const Quatd& q) {
    Mat4 r;
    appmath::RotationOf(q.x, q.y, q.z, q.w, r.m);
    return r;
}

// The result is translation * rotation * scale: a point is scaled first, then turned, then moved.
// Scaling on the right multiplies whole columns, so s.x = 2 doubles column 0.
Mat4 Mat4::Compose(const Vec3d& t, const Quatd& r, const Vec3d& s) {
    Mat4 out = Rotation(r);
    const double sc[3] = {s.x, s.y, s.z};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            out.m[row][c] *= sc[c];
    out.m[0][3] = t.x;
    out.m[1][3] = t.y;
    out.m[2][3] = t.z;
    return out;
}

// Exact, without tolerance: a rounding error of 1e-16 in one element already makes it false. The
// bottom row is not looked at.
bool Mat4::IsIdentity() const {
    return MaxDifference(*this, Mat4()) == 0.0;
}

// The right factor acts first: (a * b) on a point is a applied to the result of b, so a parent's
// matrix goes on the left.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

double Determinant3(const Mat4& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The 3x3 part is the adjugate divided by the determinant. A singular matrix has no inverse; its
// factor of 0 gives a zero 3x3 part rather than infinities, and callers get no other sign of it.
Mat4 Inverse(const Mat4& a) {
    const auto& m = a.m;
    const double det = Determinant3(a);
    const double inv = det != 0.0 ? 1.0 / det : 0.0;
    Mat4 r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    // Needs the finished 3x3 part, since the translation is undone through it: scale 2 with x
    // moved by 6 inverts to scale 0.5 with x moved by -3.
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
    r.m[3] = {0.0, 0.0, 0.0, 1.0};
    return r;
}

Vec3d TransformPoint(const Mat4& a, const Vec3d& p) {
    const auto& m = a.m;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// Leaves the translation out, as directions have no place. Surface normals need NormalMatrix's
// result under uneven scale.
Vec3d TransformVector(const Mat4& a, const Vec3d& v) {
    const auto& m = a.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// The inverse transpose keeps normals perpendicular to their surface: where x is scaled by 2, a
// normal's x is scaled by 0.5. Lengths change, so results need normalising.
Mat4 NormalMatrix(const Mat4& a) {
    Mat4 inv = Inverse(a);
    Mat4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = inv.m[j][i];
    return r;
}

double MaxDifference(const Mat4& a, const Mat4& b) {
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
    return d;
}

Quatd Normalized(const Quatd& q) {
    const appmath::UnitQuat u = appmath::Unit(q.x, q.y, q.z, q.w);
    return {u.x, u.y, u.z, u.w};
}

// Expects a pure rotation, without scale or mirroring. The branches choose a component well away
// from zero to divide by: a half turn about x has the diagonal 1, -1, -1 and trace -1, so the
// second branch takes s = 4, x = 1 and w = 0.
Quatd QuatFromMatrix(const Mat4& r) {
    const auto& m = r.m;
    Quatd q;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q.w = 0.25 / s;
        q.x = (m[2][1] - m[1][2]) * s;
        q.y = (m[0][2] - m[2][0]) * s;
        q.z = (m[1][0] - m[0][1]) * s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
        q.w = (m[2][1] - m[1][2]) / s;
        q.x = 0.25 * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
        q.w = (m[0][2] - m[2][0]) / s;
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = 0.25 * s;
        q.z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
        q.w = (m[1][0] - m[0][1]) / s;
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = 0.25 * s;
    }
    // One sign for one rotation, so that equal rotations give equal keys.
    if (q.w < 0.0)
        q = {-q.x, -q.y, -q.z, -q.w};
    return Normalized(q);
}

Quatd Slerp(const Quatd& a, const Quatd& bin, double t) {
    Quatd b = bin;
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; flipping one when the dot product is negative takes the
    // shorter way round.
    if (c < 0.0) {
        c = -c;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    // Plain linear weights serve nearly equal rotations, where the sine below would come close to
    // 0 and spoil the division. The limit 0.9999 is an angle of about 0.014 radians between the
    // quaternions.
    double ka = 1.0 - t, kb = t;
    if (c < 0.9999) {
        const double angle = std::acos(std::min(1.0, c));
        const double s = std::sin(angle);
        ka = std::sin((1.0 - t) * angle) / s;
        kb = std::sin(t * angle) / s;
    }
    return Normalized(
        Quatd{a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb});
}

TRSd Decompose(const Mat4& a) {
    TRSd out;
    out.position = a.TranslationPart();
    Vec3d axis[3] = {a.Column(0), a.Column(1), a.Column(2)};
    double s[3] = {Length(axis[0]), Length(axis[1]), Length(axis[2])};
    // Lengths cannot show a mirroring, so it is put on x by convention. A matrix that flips only y
    // comes out as scale (-1, 1, 1) with a half turn about z.
    if (Determinant3(a) < 0.0)
        s[0] = -s[0];
    out.scale = {s[0], s[1], s[2]};
    Mat4 r;
    for (int c = 0; c < 3; ++c) {
        const Vec3d col = s[c] != 0.0 ? axis[c] * (1.0 / s[c]) : Vec3d{};
        r.m[0][c] = col.x;
        r.m[1][c] = col.y;
        r.m[2][c] = col.z;
    }
    const double tolerance = 1e-6;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            // The cosine of the angle between two axes, 0 when they are perpendicular; pairs with
            // a zero-length axis are skipped.
            const double d =
                s[i] * s[j] != 0.0 ? std::fabs(Dot(axis[i], axis[j]) / (s[i] * s[j])) : 0.0;
            if (d > tolerance)
                out.sheared = true;
        }
    if (out.sheared || std::fabs(Determinant3(r) - 1.0) > tolerance) {
        // The nearest rotation: average the matrix with its inverse transpose
        // until it is orthonormal (polar decomposition).
        for (int iteration = 0; iteration < 30; ++iteration) {
            const Mat4 it = NormalMatrix(r);
            Mat4 next;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    next.m[i][j] = 0.5 * (r.m[i][j] + it.m[i][j]);
            // Measured before r is replaced. A rotation equals its own inverse transpose, so the
            // steps shrink towards zero as r nears one.
            const double change = MaxDifference(next, r);
            r = next;
            if (change < 1e-14)
                break;
        }
    }
    out.rotation = QuatFromMatrix(r);
    return out;
}

// Row r is column r of the matrix: three axes, then the translation, so a move by (5, 6, 7)
// becomes rows[3].
std::array<std::array<double, 3>, 4> HostRows(const Mat4& a) {
    std::array<std::array<double, 3>, 4> rows{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = a.m[c][r];
    return rows;
}

} // namespace vgfimport
