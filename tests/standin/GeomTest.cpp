#include <gtest/gtest.h>

#include <cmath>

#include "geom.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTol = 1e-5f;

float Rad(float degrees) {
    return degrees * kPi / 180.0f;
}

void ExpectPointNear(const Point3& a, const Point3& b, float tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectMatrixNear(const Matrix3& a, const Matrix3& b, float tol = kTol) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectPointNear(a[i], b[i], tol);
    }
}

// Equal as rotations: q and -q describe the same one.
void ExpectSameRotation(const Quat& a, const Quat& b, float tol = 1e-5f) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tol)
        << "(" << a.x << "," << a.y << "," << a.z << "," << a.w << ") vs (" << b.x << "," << b.y
        << "," << b.z << "," << b.w << ")";
}

Matrix3 FromQuat(const Quat& q) {
    Matrix3 m;
    q.MakeMatrix(m);
    return m;
}

// The usual (Hamilton) product, for checking the conjugate relation.
Quat Hamilton(const Quat& a, const Quat& b) {
    return Quat(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// A rotation that is no special case: about a skew axis by 130 degrees.
Matrix3 SkewRotation() {
    Matrix3 m;
    QFromAngAxis(Rad(130.0f), Point3(1.0f, 2.0f, -0.5f)).MakeMatrix(m);
    return m;
}

TEST(GeomConventions, RowVectorTimesPositiveRotationsTurnAxesRightHanded) {
    const float a = Rad(90.0f);
    ExpectPointNear(Point3(1.0f, 0.0f, 0.0f) * RotateZMatrix(a), Point3(0.0f, 1.0f, 0.0f));
    ExpectPointNear(Point3(0.0f, 1.0f, 0.0f) * RotateXMatrix(a), Point3(0.0f, 0.0f, 1.0f));
    ExpectPointNear(Point3(0.0f, 0.0f, 1.0f) * RotateYMatrix(a), Point3(1.0f, 0.0f, 0.0f));
}

TEST(GeomConventions, TranslationIsRowThreeAndProductAppliesLeftFirst) {
    const Matrix3 r = RotateZMatrix(Rad(90.0f));
    const Matrix3 t = TransMatrix(Point3(5.0f, 0.0f, 0.0f));
    const Point3 p(1.0f, 0.0f, 0.0f);
    // Rotate first, then move: (0,1,0) + (5,0,0).
    ExpectPointNear(p * (r * t), Point3(5.0f, 1.0f, 0.0f));
    // Move first, then rotate: (6,0,0) turned to (0,6,0).
    ExpectPointNear(p * (t * r), Point3(0.0f, 6.0f, 0.0f));
    ExpectPointNear((r * t).GetTrans(), Point3(5.0f, 0.0f, 0.0f));
    ExpectPointNear(VectorTransform(r * t, p), Point3(0.0f, 1.0f, 0.0f));
}

TEST(GeomConventions, InPlaceOperationsPostMultiply) {
    Matrix3 m = TransMatrix(Point3(1.0f, 0.0f, 0.0f));
    m.RotateZ(Rad(90.0f));
    m.Scale(Point3(2.0f, 2.0f, 2.0f));
    m.Translate(Point3(0.0f, 0.0f, 3.0f));
    const Matrix3 expected = TransMatrix(Point3(1.0f, 0.0f, 0.0f)) * RotateZMatrix(Rad(90.0f)) *
                             ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)) *
                             TransMatrix(Point3(0.0f, 0.0f, 3.0f));
    ExpectMatrixNear(m, expected);
}

TEST(GeomConventions, HostQuatOfPositiveZTurnIsNegativeZComponent) {
    const float s = std::sin(Rad(45.0f));
    const Quat expected(0.0f, 0.0f, -s, s);
    const Quat fromMatrix(RotateZMatrix(Rad(90.0f)));
    const Quat fromAxis = QFromAngAxis(Rad(90.0f), Point3(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(fromMatrix.x, expected.x, kTol);
    EXPECT_NEAR(fromMatrix.y, expected.y, kTol);
    EXPECT_NEAR(fromMatrix.z, expected.z, kTol);
    EXPECT_NEAR(fromMatrix.w, expected.w, kTol);
    ExpectSameRotation(fromAxis, expected);
}

TEST(GeomConventions, HostQuatIsConjugateOfUsualRotationQuaternion) {
    // The usual quaternion r rotates a vector v as r v r*; with r the
    // conjugate of the host Quat of M this must equal v * M.
    const Matrix3 m = SkewRotation();
    const Quat r = Quat(m).Conjugate();
    const Point3 v(0.3f, -1.2f, 2.0f);
    const Quat rotated = Hamilton(Hamilton(r, Quat(v.x, v.y, v.z, 0.0f)), r.Conjugate());
    ExpectPointNear(Point3(rotated.x, rotated.y, rotated.z), v * m);
}

struct AxisAngleCase {
    Point3 axis;
    float degrees;
};

class QuatRoundTrip : public ::testing::TestWithParam<AxisAngleCase> {};

TEST_P(QuatRoundTrip, AxisAngleMatrixAndQuatAgree) {
    const AxisAngleCase c = GetParam();
    const Quat q = QFromAngAxis(Rad(c.degrees), c.axis);
    const Matrix3 m = FromQuat(q);
    // The matrix turns vectors about the axis by the angle, right handed.
    const Point3 axis = Normalize(c.axis);
    ExpectPointNear(axis * m, axis);
    EXPECT_NEAR(m.Determinant3(), 1.0f, kTol);
    // Quat(M) gives the same rotation back and MakeMatrix the same matrix.
    ExpectSameRotation(Quat(m), q);
    ExpectMatrixNear(FromQuat(Quat(m)), m);
}

INSTANTIATE_TEST_SUITE_P(Angles, QuatRoundTrip,
                         ::testing::Values(AxisAngleCase{Point3(0.0f, 0.0f, 1.0f), 0.0f},
                                           AxisAngleCase{Point3(1.0f, 0.0f, 0.0f), 30.0f},
                                           AxisAngleCase{Point3(0.0f, 1.0f, 0.0f), -75.0f},
                                           AxisAngleCase{Point3(0.0f, 0.0f, 1.0f), 180.0f},
                                           AxisAngleCase{Point3(1.0f, 1.0f, 0.0f), 180.0f},
                                           AxisAngleCase{Point3(1.0f, 2.0f, 3.0f), 179.0f},
                                           AxisAngleCase{Point3(-2.0f, 0.5f, 1.0f), 250.0f}));

TEST(GeomQuat, AxisAngleMatchesAxisMatrices) {
    const float a = Rad(37.0f);
    ExpectMatrixNear(FromQuat(QFromAngAxis(a, Point3(1.0f, 0.0f, 0.0f))), RotateXMatrix(a));
    ExpectMatrixNear(FromQuat(QFromAngAxis(a, Point3(0.0f, 1.0f, 0.0f))), RotateYMatrix(a));
    ExpectMatrixNear(FromQuat(QFromAngAxis(a, Point3(0.0f, 0.0f, 1.0f))), RotateZMatrix(a));
}

TEST(GeomQuat, SlerpInterpolatesOnTheShorterArc) {
    const Point3 z(0.0f, 0.0f, 1.0f);
    const Quat a = QFromAngAxis(0.0f, z);
    const Quat b = QFromAngAxis(Rad(90.0f), z);
    ExpectSameRotation(Slerp(a, b, 0.5f), QFromAngAxis(Rad(45.0f), z));
    ExpectSameRotation(Slerp(a, b, 0.0f), a);
    ExpectSameRotation(Slerp(a, b, 1.0f), b);
    // -b is the same rotation as b; the path must not go the long way round.
    const Quat negB(-b.x, -b.y, -b.z, -b.w);
    ExpectSameRotation(Slerp(a, negB, 0.5f), QFromAngAxis(Rad(45.0f), z));
    // 270 degrees is -90 the short way.
    ExpectSameRotation(Slerp(a, QFromAngAxis(Rad(270.0f), z), 0.5f), QFromAngAxis(Rad(-45.0f), z));
}

TEST(GeomPoint, NormalizeKeepsZeroAsZero) {
    EXPECT_EQ(Normalize(Point3(0.0f, 0.0f, 0.0f)), Point3(0.0f, 0.0f, 0.0f));
    ExpectPointNear(Normalize(Point3(3.0f, 0.0f, 4.0f)), Point3(0.6f, 0.0f, 0.8f));
}

// Stretch S = U^-1 * K * U rebuilt from the parts.
Matrix3 StretchOf(const AffineParts& p) {
    const Matrix3 u = FromQuat(p.u);
    return Inverse(u) * ScaleMatrix(p.k) * u;
}

struct DecompCase {
    const char* name;
    Matrix3 stretch; // applied first
    bool mirrored;
};

Matrix3 RotatedStretch() {
    // Stretch by (3, 1, 0.5) along axes turned 30 degrees about (1, 1, 1).
    const Matrix3 axes = FromQuat(QFromAngAxis(Rad(30.0f), Point3(1.0f, 1.0f, 1.0f)));
    return Inverse(axes) * ScaleMatrix(Point3(3.0f, 1.0f, 0.5f)) * axes;
}

class DecompAffine : public ::testing::TestWithParam<DecompCase> {};

TEST_P(DecompAffine, RecoversTranslationRotationAndStretch) {
    const DecompCase c = GetParam();
    const Matrix3 rotation = SkewRotation();
    const Point3 t(4.0f, -7.5f, 2.25f);
    const Matrix3 a = c.stretch * rotation * TransMatrix(t);

    AffineParts parts;
    decomp_affine(a, &parts);

    ExpectPointNear(parts.t, t);
    EXPECT_EQ(parts.f, c.mirrored ? -1.0f : 1.0f);
    // The rotation is a proper one: that of A, or of -A for a mirror. For the
    // symmetric stretches here the polar rotation is the rotation itself, with
    // the axes whose stretch (times f) is negative turned round.
    const float f = parts.f;
    auto sign = [f](float v) { return f * v < 0.0f ? -1.0f : 1.0f; };
    const Matrix3 flips =
        ScaleMatrix(Point3(sign(c.stretch[0][0]), sign(c.stretch[1][1]), sign(c.stretch[2][2])));
    ExpectSameRotation(parts.q, Quat(flips * rotation), 1e-4f);
    // Always: f * S * Q rebuilds A's 3x3 part.
    Matrix3 rebuilt = StretchOf(parts) * FromQuat(parts.q);
    for (int i = 0; i < 3; ++i)
        rebuilt[i] = rebuilt[i] * parts.f;
    rebuilt.SetTrans(parts.t);
    ExpectMatrixNear(rebuilt, a, 1e-4f);
    // And the stretch factors are positive (a symmetric positive stretch).
    EXPECT_GT(parts.k.x, 0.0f);
    EXPECT_GT(parts.k.y, 0.0f);
    EXPECT_GT(parts.k.z, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, DecompAffine,
    ::testing::Values(DecompCase{"none", Matrix3(1), false},
                      DecompCase{"uniform", ScaleMatrix(Point3(2.5f, 2.5f, 2.5f)), false},
                      DecompCase{"tiny_uniform", ScaleMatrix(Point3(0.01f, 0.01f, 0.01f)), false},
                      DecompCase{"non_uniform", ScaleMatrix(Point3(1.0f, 2.0f, 3.0f)), false},
                      DecompCase{"rotated_axes", RotatedStretch(), false},
                      DecompCase{"mirror_x", ScaleMatrix(Point3(-1.0f, 1.0f, 1.0f)), true},
                      DecompCase{"mirror_uniform", ScaleMatrix(Point3(-2.0f, -2.0f, -2.0f)), true},
                      DecompCase{"mirror_non_uniform", ScaleMatrix(Point3(1.5f, -0.5f, 2.0f)),
                                 true}),
    [](const ::testing::TestParamInfo<DecompCase>& param) {
        return std::string(param.param.name);
    });

TEST(DecompAffineMirror, RotationIsThatOfTheNegatedMatrix) {
    // A mirror in x after a rotation: -A is a proper matrix; its rotation is q.
    const Matrix3 a = ScaleMatrix(Point3(-1.0f, 1.0f, 1.0f)) * RotateZMatrix(Rad(40.0f));
    Matrix3 negated = a;
    for (int i = 0; i < 3; ++i)
        negated[i] = -negated[i];
    AffineParts parts;
    decomp_affine(a, &parts);
    EXPECT_EQ(parts.f, -1.0f);
    ExpectSameRotation(parts.q, Quat(negated));
}

TEST(DecompAffineSingular, DegenerateMatrixGivesFiniteParts) {
    const Matrix3 flat = ScaleMatrix(Point3(1.0f, 1.0f, 0.0f)) * RotateZMatrix(Rad(30.0f)) *
                         TransMatrix(Point3(1.0f, 2.0f, 3.0f));
    AffineParts parts;
    decomp_affine(flat, &parts);
    ExpectPointNear(parts.t, Point3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(std::isfinite(parts.q.x) && std::isfinite(parts.q.y) && std::isfinite(parts.q.z) &&
                std::isfinite(parts.q.w));
    ExpectSameRotation(parts.q, Quat(RotateZMatrix(Rad(30.0f))));
}

TEST(GeomInverse, InverseTimesMatrixIsIdentityForGeneralAffine) {
    const Matrix3 shear(Point3(1.0f, 0.5f, 0.0f), Point3(0.0f, 1.0f, 0.0f),
                        Point3(0.3f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 0.0f));
    const Matrix3 cases[] = {
        TransMatrix(Point3(1.0f, 2.0f, 3.0f)),
        SkewRotation() * TransMatrix(Point3(-4.0f, 0.0f, 9.0f)),
        ScaleMatrix(Point3(2.0f, -3.0f, 0.25f)) * SkewRotation() *
            TransMatrix(Point3(1.0f, 1.0f, 1.0f)),
        shear * TransMatrix(Point3(0.5f, -0.5f, 2.0f)),
    };
    for (const Matrix3& m : cases) {
        ExpectMatrixNear(Inverse(m) * m, Matrix3(1), 1e-5f);
        ExpectMatrixNear(m * Inverse(m), Matrix3(1), 1e-5f);
    }
}

TEST(GeomNoScale, RemovesScaleAndSkewKeepingRotationTranslationAndMirror) {
    const Point3 t(3.0f, 4.0f, 5.0f);
    Matrix3 m = ScaleMatrix(Point3(2.0f, 3.0f, 0.5f)) * SkewRotation() * TransMatrix(t);
    m.NoScale();
    Matrix3 expected = SkewRotation();
    expected.SetTrans(t);
    ExpectMatrixNear(m, expected);

    Matrix3 mirrored = ScaleMatrix(Point3(2.0f, -2.0f, 2.0f)) * RotateXMatrix(Rad(20.0f));
    mirrored.NoScale();
    EXPECT_NEAR(mirrored.Determinant3(), -1.0f, kTol);
    ExpectMatrixNear(mirrored, ScaleMatrix(Point3(1.0f, -1.0f, 1.0f)) * RotateXMatrix(Rad(20.0f)));

    // Skew goes: the x row keeps its direction, the others are made orthogonal.
    Matrix3 skewed(Point3(2.0f, 0.0f, 0.0f), Point3(1.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 3.0f),
                   Point3(0.0f, 0.0f, 0.0f));
    skewed.NoScale();
    ExpectMatrixNear(skewed, Matrix3(1));
}

} // namespace
