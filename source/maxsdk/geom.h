// Host geometry: points, quaternions and affine 4x3 matrices.
//
// The host multiplies row vectors by its matrices: a point p is transformed
// as p * M, rows 0..2 of M are the images of the x, y and z axes and row 3 is
// the translation. In a product A * B, A is applied first.
//
// The host's Quat is the conjugate of the usual quaternion of the rotation a
// matrix applies: a matrix that turns row vectors by +90 degrees about z has
// the Quat (0, 0, -sin 45, cos 45). Quat(M) and MakeMatrix keep that
// convention, and so does decomp_affine.
#pragma once

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

class Point3 {
public:
    float x, y, z;
    Point3() : x(0.0f), y(0.0f), z(0.0f) {}
    Point3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    Point3(int xx, int yy, int zz)
        : x(static_cast<float>(xx)), y(static_cast<float>(yy)), z(static_cast<float>(zz)) {}
    Point3(double xx, double yy, double zz)
        : x(static_cast<float>(xx)), y(static_cast<float>(yy)), z(static_cast<float>(zz)) {}
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    Point3 operator-() const { return Point3(-x, -y, -z); }
    Point3 operator+(const Point3& o) const { return Point3(x + o.x, y + o.y, z + o.z); }
    Point3 operator-(const Point3& o) const { return Point3(x - o.x, y - o.y, z - o.z); }
    Point3 operator*(float f) const { return Point3(x * f, y * f, z * f); }
    Point3 operator/(float f) const { return Point3(x / f, y / f, z / f); }
    Point3& operator+=(const Point3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Point3& operator-=(const Point3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Point3& operator*=(float f) {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    // Cross product.
    Point3 operator^(const Point3& o) const {
        return Point3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    // Dot product.
    float operator%(const Point3& o) const { return x * o.x + y * o.y + z * o.z; }
    bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Point3& o) const { return !(*this == o); }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
};

inline Point3 operator*(float f, const Point3& p) {
    return p * f;
}
inline Point3 CrossProd(const Point3& a, const Point3& b) {
    return a ^ b;
}
inline float DotProd(const Point3& a, const Point3& b) {
    return a % b;
}
inline float Length(const Point3& p) {
    return p.Length();
}
Point3 Normalize(const Point3& p); // zero vector stays zero

typedef Point3 UVVert;

class Matrix3;

class Quat {
public:
    float x, y, z, w;
    Quat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    Quat(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    // The rotation part of an orthonormal matrix (host convention).
    explicit Quat(const Matrix3& m);
    // Writes this rotation into the 3x3 part of m; the translation row is cleared.
    void MakeMatrix(Matrix3& m) const;
    void Identity() {
        x = y = z = 0.0f;
        w = 1.0f;
    }
    Quat Conjugate() const { return Quat(-x, -y, -z, w); }
    void Normalize();
    bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Host quaternion of a rotation by `angle` radians about `axis` (right hand
// rule, row vectors): the conjugate of the usual quaternion.
Quat QFromAngAxis(float angle, const Point3& axis);
// Spherical interpolation along the shorter arc, t in [0, 1].
Quat Slerp(const Quat& a, const Quat& b, float t);

class Matrix3 {
public:
    // Identity.
    Matrix3() { IdentityMatrix(); }
    explicit Matrix3(int init) {
        if (init)
            IdentityMatrix();
        else
            Zero();
    }
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) {
        m_[0] = r0;
        m_[1] = r1;
        m_[2] = r2;
        m_[3] = r3;
    }
    void IdentityMatrix() {
        m_[0] = Point3(1.0f, 0.0f, 0.0f);
        m_[1] = Point3(0.0f, 1.0f, 0.0f);
        m_[2] = Point3(0.0f, 0.0f, 1.0f);
        m_[3] = Point3(0.0f, 0.0f, 0.0f);
    }
    void Zero() { m_[0] = m_[1] = m_[2] = m_[3] = Point3(0.0f, 0.0f, 0.0f); }
    Point3 GetRow(int i) const { return m_[i]; }
    void SetRow(int i, const Point3& p) { m_[i] = p; }
    Point3& operator[](int i) { return m_[i]; }
    const Point3& operator[](int i) const { return m_[i]; }
    Point3 GetTrans() const { return m_[3]; }
    void SetTrans(const Point3& p) { m_[3] = p; }
    void NoTrans() { m_[3] = Point3(0.0f, 0.0f, 0.0f); }
    // Removes the scale: the three axis rows are made orthonormal (Gram-Schmidt
    // from the x row), keeping a mirrored matrix mirrored.
    void NoScale();
    // this = this * T(p), R(q) * this ... in row-vector order: each post-multiplies.
    void Translate(const Point3& p) { m_[3] += p; }
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void Scale(const Point3& s);
    void SetTranslate(const Point3& p) {
        IdentityMatrix();
        m_[3] = p;
    }
    void SetRotateX(float angle);
    void SetRotateY(float angle);
    void SetRotateZ(float angle);
    void SetScale(const Point3& s);
    Matrix3 operator*(const Matrix3& b) const;
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    bool operator==(const Matrix3& b) const {
        return m_[0] == b.m_[0] && m_[1] == b.m_[1] && m_[2] == b.m_[2] && m_[3] == b.m_[3];
    }
    // Determinant sign of the 3x3 part: negative for a mirroring matrix.
    float Determinant3() const;

private:
    Point3 m_[4];
};

// Each row of the product is b's rows scaled by the row's three elements and
// summed, x, y and z alike: with SSE the three components go side by side,
// the same multiplications and additions in the same order in each lane.
inline Matrix3 Matrix3::operator*(const Matrix3& b) const {
#if defined(__SSE2__)
    static_assert(sizeof(Matrix3) == 12 * sizeof(float), "four rows of three floats");
    // The twelve floats are read and written as three whole registers, and
    // the rows shuffled out of and back into them (x, y, z and a lane
    // nobody reads): no load straddles two stores.
    const float* bf = &b.m_[0].x;
    const __m128 v0 = _mm_loadu_ps(bf), v1 = _mm_loadu_ps(bf + 4), v2 = _mm_loadu_ps(bf + 8);
    const __m128 b0 = v0;
    const __m128 b1 = _mm_shuffle_ps(_mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 3, 3)), v1,
                                     _MM_SHUFFLE(1, 1, 2, 0));
    const __m128 b2 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(0, 0, 3, 2));
    const __m128 b3 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(0, 3, 2, 1));
    __m128 rows[4];
    for (int i = 0; i < 4; ++i) {
        const Point3& a = m_[i];
        rows[i] = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(b0, _mm_set1_ps(a.x)), _mm_mul_ps(b1, _mm_set1_ps(a.y))),
            _mm_mul_ps(b2, _mm_set1_ps(a.z)));
    }
    rows[3] = _mm_add_ps(rows[3], b3);
    const __m128 o0 =
        _mm_shuffle_ps(rows[0], _mm_shuffle_ps(rows[0], rows[1], _MM_SHUFFLE(0, 0, 2, 2)),
                       _MM_SHUFFLE(2, 0, 1, 0));
    const __m128 o1 = _mm_shuffle_ps(rows[1], rows[2], _MM_SHUFFLE(1, 0, 2, 1));
    const __m128 o2 = _mm_shuffle_ps(_mm_shuffle_ps(rows[2], rows[3], _MM_SHUFFLE(0, 0, 2, 2)),
                                     rows[3], _MM_SHUFFLE(2, 1, 2, 0));
    Matrix3 r(0);
    float* rf = &r.m_[0].x;
    _mm_storeu_ps(rf, o0);
    _mm_storeu_ps(rf + 4, o1);
    _mm_storeu_ps(rf + 8, o2);
    return r;
#else
    Matrix3 r(0);
    for (int i = 0; i < 4; ++i) {
        const Point3& a = m_[i];
        Point3 row = b[0] * a.x + b[1] * a.y + b[2] * a.z;
        if (i == 3)
            row += b[3];
        r[i] = row;
    }
    return r;
#endif
}

// Row vector times matrix, translation included.
Point3 operator*(const Point3& p, const Matrix3& m);
// Direction times matrix: the 3x3 part only.
Point3 VectorTransform(const Matrix3& m, const Point3& v);
Matrix3 Inverse(const Matrix3& m);
inline Matrix3 TransMatrix(const Point3& p) {
    Matrix3 r;
    r.SetTrans(p);
    return r;
}
inline Matrix3 ScaleMatrix(const Point3& s) {
    return Matrix3(Point3(s.x, 0.0f, 0.0f), Point3(0.0f, s.y, 0.0f), Point3(0.0f, 0.0f, s.z),
                   Point3(0.0f, 0.0f, 0.0f));
}
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);

// The parts of an affine matrix A = S * Q * T with stretch S = U^-1 * K * U
// (row-vector order; the sign f folds a mirror into the stretch).
struct AffineParts {
    Point3 t; // translation
    Quat q;   // essential rotation (host convention)
    Quat u;   // stretch rotation
    Point3 k; // stretch factors
    float f;  // sign of the determinant: +1 or -1
};

// Polar decomposition of an affine matrix into translation, rotation and
// stretch. For a mirrored matrix the rotation is that of -A's 3x3 part and f
// is -1, so q is always a proper rotation.
void decomp_affine(const Matrix3& a, AffineParts* parts);

// The translation and rotation decomp_affine gives, without the stretch;
// with `noScale`, of the matrix after NoScale.
void DecompRotation(const Matrix3& m, bool noScale, Point3& t, Quat& q);

// The stand-in host's batch of DecompRotation (the host SDK has none, and a
// module built against another host loops over DecompRotation or
// decomp_affine): `count` matrices at once, in SIMD lanes, with the same bits.
#define VGF_HOST_DECOMP_ROTATIONS 1
void DecompRotations(const Matrix3* m, size_t count, bool noScale, Point3* t, Quat* q);
