// Double-precision affine transforms for the importer: 4x4 matrices in the
// column-vector convention of the source formats (p' = M * p, translation in
// the last column), their products, inverses and the split into position,
// rotation and scale that the host's keys hold.
#pragma once

#include <array>

namespace vgfimport {

struct Vec3d {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3d operator+(const Vec3d& a, const Vec3d& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3d operator-(const Vec3d& a, const Vec3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d operator*(const Vec3d& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(const Vec3d& a, const Vec3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3d Cross(const Vec3d& a, const Vec3d& b);
double Length(const Vec3d& a);
// The unit vector along a; the zero vector stays zero.
Vec3d Normalized(const Vec3d& a);

// The usual quaternion (x, y, z, w) of a rotation acting on column vectors.
struct Quatd {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

// m[row][column]; points are column vectors.
struct Mat4 {
    std::array<std::array<double, 4>, 4> m{
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    static Mat4 Identity() { return Mat4(); }
    static Mat4 Scale(double s);
    static Mat4 Translation(const Vec3d& t);
    static Mat4 Rotation(const Quatd& q);
    // Translation * Rotation * Scale: scale first, as the formats and the host
    // compose their keys.
    static Mat4 Compose(const Vec3d& t, const Quatd& r, const Vec3d& s);

    Vec3d Column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
    Vec3d TranslationPart() const { return Column(3); }
    bool IsIdentity() const;
};

Mat4 operator*(const Mat4& a, const Mat4& b);
// The inverse of an affine matrix (the bottom row is taken as 0 0 0 1).
Mat4 Inverse(const Mat4& a);
double Determinant3(const Mat4& a);
Vec3d TransformPoint(const Mat4& a, const Vec3d& p);
Vec3d TransformVector(const Mat4& a, const Vec3d& v);
// The inverse transpose of the 3x3 part (translation zero): what normals take.
Mat4 NormalMatrix(const Mat4& a);
// Largest absolute difference of the top three rows.
double MaxDifference(const Mat4& a, const Mat4& b);

// An affine matrix as translation, rotation and scale (M = T * R * S). The
// rotation is proper; a mirroring matrix gets a negative x scale. When the
// axes of the 3x3 part are not perpendicular (shear), the rotation is the
// nearest one and `sheared` is set: T * R * S then only approximates M.
struct TRSd {
    Vec3d position;
    Quatd rotation;
    Vec3d scale{1.0, 1.0, 1.0};
    bool sheared = false;
};
TRSd Decompose(const Mat4& a);

Quatd QuatFromMatrix(const Mat4& rotation);
Quatd Normalized(const Quatd& q);
// Spherical interpolation along the shorter arc.
Quatd Slerp(const Quatd& a, const Quatd& b, double t);

// The host's row-vector matrix (rows: the images of x, y, z, then the
// translation) of a column-vector matrix.
std::array<std::array<double, 3>, 4> HostRows(const Mat4& a);

} // namespace vgfimport
