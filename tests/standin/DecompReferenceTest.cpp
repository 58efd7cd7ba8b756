// decomp_affine against the reference decomposition it replaced
// (testkit/ReferenceDecomp.h): the rotation, translation and sign are the
// same bits for every matrix; the stretch factors and axes, whose solver
// was rewritten, agree to within rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geom.h"
#include "testkit/ReferenceDecomp.h"

namespace {

Matrix3 FromQuat(const Quat& q) {
    Matrix3 m;
    q.MakeMatrix(m);
    return m;
}

// The stretch U^-1 * K * U, computed in double so that the comparison sees
// the parts' own rounding only.
void Stretch(const AffineParts& p, double s[3][3]) {
    const Matrix3 u = FromQuat(p.u);
    const double k[3] = {p.k.x, p.k.y, p.k.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int r = 0; r < 3; ++r)
                sum += static_cast<double>(u[r][i]) * k[r] * static_cast<double>(u[r][j]);
            s[i][j] = sum;
        }
}

bool SameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

std::string Describe(const Matrix3& m) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            s += std::to_string(m[i][j]) + (j == 2 ? "; " : ", ");
    return s;
}

// q, t and f bit for bit; k and the stretch to within a few float roundings
// of the matrix's size (the factors come out as floats either way).
void ExpectLikeReference(const Matrix3& m) {
    AffineParts got, want;
    decomp_affine(m, &got);
    testkit::ReferenceDecompAffine(m, &want);
    SCOPED_TRACE(Describe(m));
    EXPECT_TRUE(SameBits(&got.q, &want.q, sizeof got.q))
        << got.q.x << " " << got.q.y << " " << got.q.z << " " << got.q.w << " vs " << want.q.x
        << " " << want.q.y << " " << want.q.z << " " << want.q.w;
    EXPECT_TRUE(SameBits(&got.t, &want.t, sizeof got.t));
    EXPECT_TRUE(SameBits(&got.f, &want.f, sizeof got.f)) << got.f << " vs " << want.f;

    double size = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            size = std::fmax(size, std::fabs(static_cast<double>(m[i][j])));
    const double tol = 1e-6 * size;
    const double gotK[3] = {got.k.x, got.k.y, got.k.z}, wantK[3] = {want.k.x, want.k.y, want.k.z};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(gotK[i], wantK[i], tol) << "k[" << i << "]";
    const double uLength = std::sqrt(double(got.u.x) * got.u.x + double(got.u.y) * got.u.y +
                                     double(got.u.z) * got.u.z + double(got.u.w) * got.u.w);
    EXPECT_NEAR(uLength, 1.0, 1e-6);
    double gotS[3][3], wantS[3][3];
    Stretch(got, gotS);
    Stretch(want, wantS);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(gotS[i][j], wantS[i][j], 4.0 * tol) << "stretch[" << i << "][" << j << "]";
}

Matrix3 Rows(Point3 a, Point3 b, Point3 c, Point3 t = Point3(0.0f, 0.0f, 0.0f)) {
    return Matrix3(a, b, c, t);
}

Matrix3 Turn(float degrees, Point3 axis) {
    return FromQuat(QFromAngAxis(degrees * 3.14159265f / 180.0f, axis));
}

// A rotation as the bones deliver it: built in float, orthonormalised.
Matrix3 NoScaled(Matrix3 m) {
    m.NoScale();
    return m;
}

TEST(DecompAffineReference, HardMatricesMatch) {
    const Point3 t(4.0f, -7.5f, 2.25f);
    const Matrix3 r = Turn(130.0f, Point3(1.0f, 2.0f, -0.5f));
    const Matrix3 axes = Turn(30.0f, Point3(1.0f, 1.0f, 1.0f));
    const Matrix3 cases[] = {
        Matrix3(1),
        TransMatrix(t),
        r,
        r * TransMatrix(t),
        Turn(180.0f, Point3(1.0f, 0.0f, 0.0f)),
        Turn(180.0f, Point3(1.0f, 1.0f, 0.0f)),
        Turn(179.99f, Point3(0.0f, 0.0f, 1.0f)),
        Turn(1e-3f, Point3(0.3f, -1.0f, 0.2f)),
        NoScaled(r * Turn(17.0f, Point3(0.0f, 1.0f, 1.0f))),
        ScaleMatrix(Point3(2.5f, 2.5f, 2.5f)) * r,
        ScaleMatrix(Point3(1.0f, 2.0f, 3.0f)) * r * TransMatrix(t),
        ScaleMatrix(Point3(1.0f, 1.0f, 1.0f + 1e-6f)) * r,
        ScaleMatrix(Point3(2.0f, 2.0f, 3.0f)) * r,
        Inverse(axes) * ScaleMatrix(Point3(3.0f, 1.0f, 0.5f)) * axes * r,
        Inverse(axes) * ScaleMatrix(Point3(3.0f, 3.0f, 0.5f)) * axes * r,
        // Mirrors.
        ScaleMatrix(Point3(-1.0f, 1.0f, 1.0f)) * r,
        ScaleMatrix(Point3(-2.0f, -2.0f, -2.0f)) * r,
        ScaleMatrix(Point3(1.5f, -0.5f, 2.0f)) * r * TransMatrix(t),
        // Shears.
        Rows(Point3(1.0f, 0.5f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.3f, 0.0f, 1.0f)),
        Rows(Point3(1.0f, 100.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f)),
        // Near-singular and singular.
        ScaleMatrix(Point3(1.0f, 1.0f, 1e-3f)) * r,
        ScaleMatrix(Point3(1.0f, 1.0f, 1e-5f)) * r,
        ScaleMatrix(Point3(1.0f, 1.0f, 0.0f)) * r * TransMatrix(t),
        ScaleMatrix(Point3(1.0f, 0.0f, 0.0f)) * r,
        ScaleMatrix(Point3(0.0f, 0.0f, 0.0f)),
        Rows(Point3(1.0f, 2.0f, 3.0f), Point3(2.0f, 4.0f, 6.0f), Point3(0.0f, 1.0f, 0.0f)),
        Rows(Point3(1.0f, 2.0f, 3.0f), Point3(4.0f, 5.0f, 6.0f), Point3(7.0f, 8.0f, 9.0f)),
        // Huge and tiny.
        ScaleMatrix(Point3(1e30f, 1e30f, 1e30f)) * r,
        ScaleMatrix(Point3(1e30f, 1e-3f, 1.0f)) * r,
        ScaleMatrix(Point3(1e-30f, 1e-30f, 1e-30f)) * r,
        ScaleMatrix(Point3(1e-20f, 2e-20f, 3e-20f)) * r,
        ScaleMatrix(Point3(1e-38f, 1e-38f, 1e-38f)),
        Rows(Point3(3e38f, 0.0f, 0.0f), Point3(0.0f, 3e38f, 0.0f), Point3(0.0f, 0.0f, 3e38f)),
    };
    for (const Matrix3& m : cases)
        ExpectLikeReference(m);
}

TEST(DecompAffineReference, RandomMatricesMatch) {
    std::mt19937 random(20261224);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    auto point = [&] { return Point3(unit(random), unit(random), unit(random)); };
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(i);
        Matrix3 m;
        switch (i % 4) {
        case 0: // any matrix
            m = Rows(point(), point(), point(), point() * 100.0f);
            break;
        case 1: // a rotation orthonormalised as the bones' are
            m = NoScaled(Turn(180.0f * unit(random), point()) *
                         Turn(180.0f * unit(random), point()));
            m.SetTrans(point() * 10.0f);
            break;
        case 2: // a rotation with a stretch of any size
            m = ScaleMatrix(Point3(std::ldexp(1.0f + unit(random), exponent(random)),
                                   std::ldexp(1.0f + unit(random), exponent(random)),
                                   std::ldexp(1.0f + unit(random), exponent(random)))) *
                Turn(180.0f * unit(random), point());
            break;
        default: // a rotation nearly, with a little noise
            m = Turn(180.0f * unit(random), point());
            for (int r = 0; r < 3; ++r)
                m[r] += point() * 1e-6f;
            break;
        }
        ExpectLikeReference(m);
        if (::testing::Test::HasFailure())
            break; // one case tells; thousands would bury it
    }
}

} // namespace
