#include "Math.h"

#include <cmath>
#include <utility>

void SwapYZ(Vector3& v) {
    std::swap(v.y, v.z);
}

void SwapYZ(Quaternion& q) {
    std::swap(q.y, q.z);
}

Matrix4 Quaternion::ToMatrix() const {
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x2 * x, yy = y2 * y, zz = z2 * z;
    const float xy = y2 * x, xz = z2 * x, yz = z2 * y;
    const float wx = x2 * w, wy = y2 * w, wz = z2 * w;

    Matrix4 r;
    r.m[0] = 1.0f - (yy + zz);
    r.m[1] = xy + wz;
    r.m[2] = xz - wy;
    r.m[3] = 0.0f;

    r.m[4] = xy - wz;
    r.m[5] = 1.0f - (xx + zz);
    r.m[6] = yz + wx;
    r.m[7] = 0.0f;

    r.m[8] = xz + wy;
    r.m[9] = yz - wx;
    r.m[10] = 1.0f - (xx + yy);
    r.m[11] = 0.0f;

    r.m[12] = 0.0f;
    r.m[13] = 0.0f;
    r.m[14] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

void Matrix4::SetIdentity() {
    SetZero();
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Matrix4::SetZero() {
    for (float& e : m)
        e = 0.0f;
}

Matrix4 Matrix4::operator*(const Matrix4& b) const {
    Matrix4 p;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            p.m[4 * c + r] = m[r] * b.m[4 * c] + m[4 + r] * b.m[4 * c + 1] +
                             m[8 + r] * b.m[4 * c + 2] + m[12 + r] * b.m[4 * c + 3];
        }
    }
    return p;
}

Matrix4 Matrix4::GetTranspose() const {
    Matrix4 t;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            t.m[4 * c + r] = m[4 * r + c];
    }
    return t;
}

Matrix4 Matrix4::GetInverse() const {
    // Element in row r, column c.
    auto a = [this](int r, int c) { return m[4 * c + r]; };
    // Determinant of the 3x3 minor made of rows r0 < r1 < r2 and columns c0 < c1 < c2.
    auto minor = [&a](int r0, int r1, int r2, int c0, int c1, int c2) {
        return a(r0, c0) * (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) -
               a(r0, c1) * (a(r1, c0) * a(r2, c2) - a(r1, c2) * a(r2, c0)) +
               a(r0, c2) * (a(r1, c0) * a(r2, c1) - a(r1, c1) * a(r2, c0));
    };

    // The adjugate: result (row r, column c) = cofactor of element (row c, column r),
    // that is result.m[4c + r] = (-1)^(r+c) * minor without row c and column r.
    Matrix4 inv;
    inv.m[0] = minor(1, 2, 3, 1, 2, 3);
    inv.m[1] = -minor(1, 2, 3, 0, 2, 3);
    inv.m[2] = minor(1, 2, 3, 0, 1, 3);
    inv.m[3] = -minor(1, 2, 3, 0, 1, 2);

    inv.m[4] = -minor(0, 2, 3, 1, 2, 3);
    inv.m[5] = minor(0, 2, 3, 0, 2, 3);
    inv.m[6] = -minor(0, 2, 3, 0, 1, 3);
    inv.m[7] = minor(0, 2, 3, 0, 1, 2);

    inv.m[8] = minor(0, 1, 3, 1, 2, 3);
    inv.m[9] = -minor(0, 1, 3, 0, 2, 3);
    inv.m[10] = minor(0, 1, 3, 0, 1, 3);
    inv.m[11] = -minor(0, 1, 3, 0, 1, 2);

    inv.m[12] = -minor(0, 1, 2, 1, 2, 3);
    inv.m[13] = minor(0, 1, 2, 0, 2, 3);
    inv.m[14] = -minor(0, 1, 2, 0, 1, 3);
    inv.m[15] = minor(0, 1, 2, 0, 1, 2);

    // Expansion along row 0. A singular matrix is not caught: the division
    // yields infinities or NaNs, which is what the callers accept.
    const float det = m[0] * inv.m[0] + m[4] * inv.m[1] + m[8] * inv.m[2] + m[12] * inv.m[3];
    const float s = 1.0f / det;
    for (float& e : inv.m)
        e *= s;
    return inv;
}

void Matrix4::Rotate(const Quaternion& q) {
    *this = q.ToMatrix() * *this;
}

void Matrix4::Translate(float x, float y, float z) {
    Matrix4 t;
    t.SetIdentity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    *this = t * *this;
}
