// Value types of the exported geometry: Vector3, Quaternion, Matrix4 and the
// rigid transform BoneTransform. All float32.
//
// Matrix4 is column-major with column vectors: element (row r, column c) is
// m[4c + r], points transform as M * p, the translation sits in m[12..14],
// and in A * B the matrix B is applied first.
//
// The exported files use the host's axes with y and z exchanged; SwapYZ and
// SwapYZ(Quaternion) convert a host value once, where it leaves the scene.
#pragma once

#include <cmath>
#include <cstdint>

struct Vector3 {
    float x, y, z;
    Vector3() = default; // left undefined: every user sets it
    constexpr Vector3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

    Vector3& operator+=(const Vector3& u) {
        x += u.x;
        y += u.y;
        z += u.z;
        return *this;
    }
    Vector3 operator-(const Vector3& u) const { return Vector3(x - u.x, y - u.y, z - u.z); }
    bool operator==(const Vector3& u) const { return x == u.x && y == u.y && z == u.z; }
    bool operator!=(const Vector3& u) const { return !(*this == u); }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Divides by the length; a zero vector becomes NaN (callers that cannot
    // rule that out test first).
    void Normalize() {
        const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
        x *= inv;
        y *= inv;
        z *= inv;
    }
};

// Exchanges y and z: host axes to file axes (and back).
void SwapYZ(Vector3& v);

struct Matrix4;

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f; // vector part
    float w = 0.0f;                     // scalar part; the default is the zero quaternion
    Quaternion() = default;
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    bool operator==(const Quaternion& q) const {
        return x == q.x && y == q.y && z == q.z && w == q.w;
    }
    // Rotation matrix of the quaternion, used as it is (not normalised). The
    // zero quaternion gives the identity.
    Matrix4 ToMatrix() const;
};

// Exchanges the y and z components: a host rotation in file axes.
void SwapYZ(Quaternion& q);

struct Matrix4 {
    float m[16];
    Matrix4() = default; // left undefined; SetIdentity or SetZero initialise

    void SetIdentity();
    void SetZero();
    Matrix4 operator*(const Matrix4& b) const;
    Matrix4& operator+=(const Matrix4& b) {
        for (int k = 0; k < 16; ++k)
            m[k] += b.m[k];
        return *this;
    }
    Matrix4 GetTranspose() const;
    // General inverse by the adjugate; a singular matrix gives non-finite
    // elements (no test is made).
    Matrix4 GetInverse() const;
    // M = R(q) * M.
    void Rotate(const Quaternion& q);
    // M = T(x, y, z) * M.
    void Translate(float x, float y, float z);
    void Translate(const Vector3& v) { Translate(v.x, v.y, v.z); }
    // Point transform: top three rows, translation included.
    Vector3 Transform(const Vector3& p) const {
        return Vector3(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
                       m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                       m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]);
    }
    // Direction transform: the 3x3 part only.
    Vector3 TransformVector(const Vector3& v) const {
        return Vector3(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                       m[2] * v.x + m[6] * v.y + m[10] * v.z);
    }
};

// Scaled copy: every element multiplied by s.
inline Matrix4 operator*(float s, const Matrix4& a) {
    Matrix4 r;
    for (int k = 0; k < 16; ++k)
        r.m[k] = s * a.m[k];
    return r;
}

// A rigid placement: rotate by `rotation`, then translate by `translation`.
// 28 bytes on disk: translation x, y, z then rotation x, y, z, w.
struct BoneTransform {
    Vector3 translation;
    Quaternion rotation; // (0, 0, 0, 0) until set
};
