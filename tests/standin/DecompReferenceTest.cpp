// decomp_affine against the reference decomposition it replaced
// (testkit/ReferenceDecomp.h): the rotation, translation and sign are the
// same bits for every matrix; the stretch factors and axes, whose solver
// was rewritten, agree to within rounding. And the batch of DecompRotations
// on each of its paths (scalar, SSE2, AVX2, whichever this processor has)
// against DecompRotation and decomp_affine: the same bits for every matrix,
// at every lane width, whichever lanes of a batch need more Newton steps or
// the scalar code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geom.h"
#include "standin/decomplanes.h"
#include "support/Sanitizers.h"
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

// Matrices that take each branch of the decomposition: rotations of every
// kind, stretches, mirrors, shears, near-singular and singular matrices, the
// huge and the tiny.
std::vector<Matrix3> HardMatrices() {
    const Point3 t(4.0f, -7.5f, 2.25f);
    const Matrix3 r = Turn(130.0f, Point3(1.0f, 2.0f, -0.5f));
    const Matrix3 axes = Turn(30.0f, Point3(1.0f, 1.0f, 1.0f));
    return {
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
}

TEST(DecompAffineReference, HardMatricesMatch) {
    for (const Matrix3& m : HardMatrices())
        ExpectLikeReference(m);
}

// A random matrix of one of four kinds, by i % 4.
Matrix3 RandomMatrix(std::mt19937& random, int i) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    auto point = [&] { return Point3(unit(random), unit(random), unit(random)); };
    Matrix3 m;
    switch (i % 4) {
    case 0: // any matrix
        m = Rows(point(), point(), point(), point() * 100.0f);
        break;
    case 1: // a rotation orthonormalised as the bones' are
        m = NoScaled(Turn(180.0f * unit(random), point()) * Turn(180.0f * unit(random), point()));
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
    return m;
}

TEST(DecompAffineReference, RandomMatricesMatch) {
    std::mt19937 random(20261224);
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(i);
        const Matrix3 m = RandomMatrix(random, i);
        ExpectLikeReference(m);
        if (::testing::Test::HasFailure())
            break; // one case tells; thousands would bury it
    }
}

// --- The batch, on each path --------------------------------------------------

using standin::LanePath;

// The paths this build and this processor can take.
std::vector<LanePath> Paths() {
    std::vector<LanePath> paths;
    for (LanePath path : {LanePath::Scalar, LanePath::Sse2, LanePath::Avx2})
        if (standin::LanePathAvailable(path))
            paths.push_back(path);
    return paths;
}

// The batch widths a path runs, widest first (what is left of one goes
// through the next).
std::vector<size_t> Widths(LanePath path) {
    switch (path) {
    case LanePath::Scalar:
        return {1};
    case LanePath::Sse2:
        return {4, 2, 1};
    case LanePath::Avx2:
        return {8, 4, 2, 1};
    }
    return {1};
}

// DecompRotationsOn(path) over `ms` against DecompRotation of each, bit for
// bit; false (with the first matrix that differs reported) when one differs.
bool BatchLikeScalar(LanePath path, const std::vector<Matrix3>& ms, bool noScale) {
    std::vector<Point3> t(ms.size());
    std::vector<Quat> q(ms.size());
    standin::DecompRotationsOn(path, ms.data(), ms.size(), noScale, t.data(), q.data());
    for (size_t i = 0; i < ms.size(); ++i) {
        Point3 wantT;
        Quat wantQ;
        DecompRotation(ms[i], noScale, wantT, wantQ);
        if (!SameBits(&t[i], &wantT, sizeof wantT) || !SameBits(&q[i], &wantQ, sizeof wantQ)) {
            ADD_FAILURE() << standin::LanePathName(path) << (noScale ? " after NoScale" : "")
                          << ", matrix " << i << " of " << ms.size() << ": " << Describe(ms[i])
                          << " gives " << q[i].x << " " << q[i].y << " " << q[i].z << " " << q[i].w
                          << " for " << wantQ.x << " " << wantQ.y << " " << wantQ.z << " "
                          << wantQ.w;
            return false;
        }
    }
    return true;
}

TEST(DecompRotations, ScalarIsDecompAffine) {
    std::mt19937 random(7);
    std::vector<Matrix3> ms = HardMatrices();
    for (int i = 0; i < 4000; ++i)
        ms.push_back(RandomMatrix(random, i));
    for (const Matrix3& m : ms) {
        for (bool noScale : {false, true}) {
            Matrix3 tm = m;
            if (noScale)
                tm.NoScale();
            AffineParts parts;
            decomp_affine(tm, &parts);
            Point3 t;
            Quat q;
            DecompRotation(m, noScale, t, q);
            ASSERT_TRUE(SameBits(&t, &parts.t, sizeof t)) << Describe(m);
            ASSERT_TRUE(SameBits(&q, &parts.q, sizeof q)) << Describe(m);
        }
    }
}

TEST(DecompRotations, TheEnvironmentChoosesThePath) {
    const char* forced = std::getenv("VGFEXP_LANES");
    const LanePath chosen = standin::ChosenLanePath();
    EXPECT_TRUE(standin::LanePathAvailable(chosen));
    bool named = false;
    for (LanePath path : Paths()) {
        if (forced != nullptr && std::strcmp(forced, standin::LanePathName(path)) == 0) {
            EXPECT_EQ(chosen, path) << forced;
            named = true;
        }
    }
    if (!named) {
        EXPECT_EQ(chosen, Paths().back()); // the widest this processor has
    }
}

// Ten to the sixth random matrices a path; a tenth of that in a build
// without optimisation or with the sanitizers, which check the memory the
// lanes touch (the optimised builds prove the bits on the full count).
#if defined(VGFEXP_ASAN) || !defined(__OPTIMIZE__)
constexpr int kRandomBatch = 100000;
#else
constexpr int kRandomBatch = 1000000;
#endif

// Every path, over the hard matrices at every offset in a batch and at every
// count up to a few batches (so that each width takes each of them), and
// over ten to the sixth random matrices.
TEST(DecompRotations, EveryPathIsBitForBit) {
    const std::vector<Matrix3> hard = HardMatrices();
    std::mt19937 random(20270104);
    std::vector<Matrix3> many;
    many.reserve(kRandomBatch);
    for (int i = 0; i < kRandomBatch; ++i)
        many.push_back(RandomMatrix(random, i));
    for (LanePath path : Paths()) {
        SCOPED_TRACE(standin::LanePathName(path));
        for (bool noScale : {false, true}) {
            for (size_t count = 1; count <= 3 * 8 + 7; ++count) {
                // The hard matrices in turn, starting at each lane of a batch.
                for (size_t start = 0; start < hard.size(); start += 3) {
                    std::vector<Matrix3> ms;
                    for (size_t i = 0; i < count; ++i)
                        ms.push_back(hard[(start + i) % hard.size()]);
                    ASSERT_TRUE(BatchLikeScalar(path, ms, noScale)) << count << " matrices";
                }
            }
            ASSERT_TRUE(BatchLikeScalar(path, many, noScale));
        }
    }
}

// Every pattern of lanes at each width a path runs: each lane holds a matrix
// whose Newton iteration ends at once, one that takes many steps, one the
// lanes leave to the scalar code (singular; with NoScale, a row of zeros),
// or one with an infinity or a NaN (whose iteration never settles: all 100
// steps, NaN bits included), in every combination, so that lanes go on after
// others have stopped and the scalar code fills each lane.
TEST(DecompRotations, EveryMaskPattern) {
    const Matrix3 r = Turn(130.0f, Point3(1.0f, 2.0f, -0.5f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Matrix3> kinds[4] = {
        {Matrix3(1), r, NoScaled(r * Turn(17.0f, Point3(0.0f, 1.0f, 1.0f))),
         Turn(180.0f, Point3(1.0f, 1.0f, 0.0f))},
        {Rows(Point3(1.0f, 100.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f)),
         ScaleMatrix(Point3(1.0f, 1.0f, 1e-5f)) * r, ScaleMatrix(Point3(1e30f, 1e-3f, 1.0f)) * r,
         Rows(Point3(1.0f, 0.5f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.3f, 0.0f, 1.0f))},
        {ScaleMatrix(Point3(1.0f, 1.0f, 0.0f)) * r * TransMatrix(Point3(1.0f, 2.0f, 3.0f)),
         ScaleMatrix(Point3(0.0f, 0.0f, 0.0f)),
         Rows(Point3(1.0f, 2.0f, 3.0f), Point3(2.0f, 4.0f, 6.0f), Point3(0.0f, 1.0f, 0.0f)),
         Rows(Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f))},
        {Rows(Point3(nan, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f)),
         Rows(Point3(inf, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f)),
         Rows(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, -inf, 0.0f), Point3(0.0f, 0.0f, 1.0f)),
         Rows(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(nan, nan, nan))},
    };
    for (LanePath path : Paths()) {
        SCOPED_TRACE(standin::LanePathName(path));
        for (size_t width : Widths(path)) {
            size_t patterns = 1;
            for (size_t i = 0; i < width; ++i)
                patterns *= 4;
            for (bool noScale : {false, true}) {
                for (size_t pattern = 0; pattern < patterns; ++pattern) {
                    std::vector<Matrix3> ms;
                    size_t digits = pattern;
                    for (size_t lane = 0; lane < width; ++lane, digits /= 4) {
                        const std::vector<Matrix3>& kind = kinds[digits % 4];
                        ms.push_back(kind[(pattern + lane) % kind.size()]);
                    }
                    ASSERT_TRUE(BatchLikeScalar(path, ms, noScale))
                        << "width " << width << ", pattern " << pattern;
                }
            }
        }
    }
}

} // namespace
