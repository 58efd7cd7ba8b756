/*
 * Checks matrix, quaternion and vector arithmetic against values worked out by hand. Matrices are
 * stored by columns: row r, column c is m[4 * c + r], and the translation sits in m[12] to m[14].
 * Points are column vectors, so the matrix stands to their left. Results that carry rounding are
 * compared within a tolerance, exact ones with EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/Near.h"
#include "vgfexp/core/Math.h"

namespace {

constexpr float kTol = 1e-5f;

Matrix4 Identity() {
    Matrix4 m;
    m.SetIdentity();
    return m;
}

void ExpectNear(const Matrix4& expected, const Matrix4& actual, float tol = kTol) {
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(expected.m[k], actual.m[k], tol) << "element " << k;
}

// A quaternion holds the half angle, so a turn by 90 degrees needs sin 45 = cos 45 = sqrt(0.5).
// kS45 must stay above kRotZ90, which is initialised from it.
const float kS45 = std::sqrt(0.5f);
const Quaternion kRotZ90(0.0f, 0.0f, kS45, kS45);

// The diagonal is 1 minus doubled products, so the all-zero quaternion that Quaternion() gives
// ends as the identity, not as a zero matrix.
TEST(Quaternion, UnitAndZeroQuaternionGiveIdentity) {
    for (const Quaternion& q : {Quaternion(0, 0, 0, 1), Quaternion()}) {
        const Matrix4 m = q.ToMatrix();
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(Identity().m[k], m.m[k]) << "element " << k;
    }
}

TEST(Quaternion, NinetyDegreesAboutZCarriesXOntoY) {
    const Matrix4 m = kRotZ90.ToMatrix();
    EXPECT_NEAR(1.0f, m.m[1], kTol);
    EXPECT_NEAR(-1.0f, m.m[4], kTol);
    EXPECT_NEAR(0.0f, m.m[0], kTol);
    EXPECT_NEAR(0.0f, m.m[5], kTol);
    EXPECT_EQ(1.0f, m.m[10]);
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), m.Transform(Vector3(1, 0, 0)), kTol);
}

TEST(Quaternion, NotNormalised) {
    // (2, 0, 0, 0) is taken as it is, not as the half turn about x it
    // points at: the diagonal becomes 1, 1 - 8, 1 - 8.
    const Matrix4 m = Quaternion(2.0f, 0, 0, 0).ToMatrix();
    EXPECT_EQ(1.0f, m.m[0]);
    EXPECT_EQ(1.0f - 8.0f, m.m[5]);
    EXPECT_EQ(1.0f - 8.0f, m.m[10]);
}

// With the rotation done first, the translation is not turned and reaches m[12] to m[14] exactly
// as given.
TEST(Matrix4, RotateThenTranslateGivesRigidPlacement) {
    Matrix4 m;
    m.SetIdentity();
    m.Rotate(kRotZ90);
    m.Translate(Vector3(4, 5, 6));

    Matrix4 expected = kRotZ90.ToMatrix();
    expected.m[12] = 4;
    expected.m[13] = 5;
    expected.m[14] = 6;
    ExpectNear(expected, m);
    EXPECT_EQ(1.0f, m.m[15]);
    const Vector3 origin = m.Transform(Vector3(0, 0, 0));
    EXPECT_EQ(Vector3(4, 5, 6), origin);
}

TEST(Matrix4, RotateAndTranslatePremultiply) {
    // Translating first and rotating second rotates the translation too.
    Matrix4 m;
    m.SetIdentity();
    m.Translate(1, 0, 0);
    m.Rotate(kRotZ90);
    EXPECT_POINT_NEAR(Vector3(0, 1, 0), m.Transform(Vector3(0, 0, 0)), kTol);
}

// The order matters for this p: r first gives (-2, 1, 3) and then (8, 1, 3), while t first gives
// (11, 2, 3) and then (-2, 11, 3).
TEST(Matrix4, ProductAppliesRightOperandFirst) {
    Matrix4 t;
    t.SetIdentity();
    t.Translate(10, 0, 0);
    const Matrix4 r = kRotZ90.ToMatrix();
    const Vector3 p(1, 2, 3);
    EXPECT_POINT_NEAR(t.Transform(r.Transform(p)), (t * r).Transform(p), kTol);
    EXPECT_POINT_NEAR(r.Transform(t.Transform(p)), (r * t).Transform(p), kTol);
}

TEST(Matrix4, TransformReadsTopThreeRowsOnly) {
    Matrix4 m;
    m.SetIdentity();
    m.m[12] = 1;
    m.m[13] = 2;
    m.m[14] = 3;
    m.m[3] = m.m[7] = m.m[11] = 5; // bottom row: no division by w
    m.m[15] = 7;
    // A division by w would divide by 5 + 10 + 15 + 7 = 37. TransformVector leaves out the
    // translation as well, so its input comes back unchanged.
    EXPECT_EQ(Vector3(2, 4, 6), m.Transform(Vector3(1, 2, 3)));
    EXPECT_EQ(Vector3(1, 2, 3), m.TransformVector(Vector3(1, 2, 3)));
}

TEST(Matrix4, Transpose) {
    Matrix4 m;
    for (int k = 0; k < 16; ++k)
        m.m[k] = static_cast<float>(k);
    const Matrix4 t = m.GetTranspose();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[4 * r + c], t.m[4 * c + r]);
    }
}

// The weights add up to 1, so the sum must give a back, translation included: 0.25 * 3 + 0.75 * 3
// = 3.
TEST(Matrix4, WeightedSum) {
    Matrix4 a = kRotZ90.ToMatrix();
    a.Translate(1, 2, 3);
    Matrix4 sum;
    sum.SetZero();
    sum += 0.25f * a;
    sum += 0.75f * a;
    ExpectNear(a, sum);
}

// Takes the rows as written on paper and stores them by columns: rows[0][3] goes to m[12].
Matrix4 FromRows(const float rows[4][4]) {
    Matrix4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m.m[4 * c + r] = rows[r][c];
    }
    return m;
}

TEST(Matrix4, InverseTimesMatrixIsIdentity) {
    Matrix4 rigid;
    rigid.SetIdentity();
    // 0.01 + 0.04 + 0.09 = 0.14, so this w gives the quaternion unit length and keeps the matrix
    // rigid.
    rigid.Rotate(Quaternion(0.1f, 0.2f, 0.3f, std::sqrt(1.0f - 0.14f)));
    rigid.Translate(4, -5, 6);
    const float sheared[4][4] = {{2, 1, 0, 3}, {0, 3, 1, -1}, {1, 0, 4, 2}, {0, 0, 0, 1}};
    // The last row is not 0, 0, 0, 1, so an inverse that assumes an affine matrix would fail here.
    // The determinant is -20.
    const float general[4][4] = {{1, 2, 0, 1}, {3, 1, 2, 0}, {0, 1, 1, 4}, {2, 0, 1, 1}};

    for (const Matrix4& m : {rigid, FromRows(sheared), FromRows(general)}) {
        const Matrix4 inv = m.GetInverse();
        ExpectNear(Identity(), inv * m, 1e-4f);
        ExpectNear(Identity(), m * inv, 1e-4f);
    }
}

// No error is raised for the zero matrix: the caller can tell only by the elements, all 16 of them
// infinite or NaN.
TEST(Matrix4, InverseOfZeroMatrixIsNonFinite) {
    Matrix4 zero;
    zero.SetZero();
    const Matrix4 inv = zero.GetInverse();
    for (float e : inv.m)
        EXPECT_FALSE(std::isfinite(e));
}

TEST(Vector3, LengthAndNormalize) {
    Vector3 v(3, 4, 0);
    EXPECT_EQ(5.0f, v.Length());
    v.Normalize();
    EXPECT_POINT_NEAR(Vector3(0.6f, 0.8f, 0), v, kTol);

    // Normalize divides by the length without testing it, and 0 / 0 gives NaN in each component.
    Vector3 zero(0, 0, 0);
    zero.Normalize();
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
}

TEST(SwapYZ, ExchangesYAndZ) {
    Vector3 v(1, 2, 3);
    SwapYZ(v);
    EXPECT_EQ(Vector3(1, 3, 2), v);

    // For a quaternion, too, y and z just change places: no sign is flipped, and x and w stay.
    Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
    SwapYZ(q);
    EXPECT_EQ(Quaternion(0.1f, 0.3f, 0.2f, 0.9f), q);
}

} // namespace
