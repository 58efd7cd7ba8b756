// The key interpolation's lanes (standin/keylanes.h) against the scalar code,
// bit for bit: on every path this processor has, every batch width and the
// scalar tail (every count up to three AVX batches), every pattern of lanes
// between keys and at a key, of zero quaternions among them, with and
// without a parent; hard values (negative zeros, denormals, the largest
// numbers, infinities and NaNs) and a hundred thousand random blends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "standin/keylanes.h"

namespace {

using standin::KeyBlend;
using standin::LanePath;

std::vector<LanePath> Paths() {
    std::vector<LanePath> paths;
    for (LanePath path : {LanePath::Scalar, LanePath::Sse2, LanePath::Avx2})
        if (standin::LanePathAvailable(path))
            paths.push_back(path);
    return paths;
}

bool SameBits(const Matrix3& a, const Matrix3& b) {
    return std::memcmp(&a, &b, sizeof(Matrix3)) == 0;
}

// The same bits, but that a NaN may be any NaN. Where a NaN given meets one
// an operation makes (an infinity times zero), which of the two comes out
// depends on the order of the operands, and the compiler may swap the
// operands of the scalar code's additions and multiplications; a NaN made
// within meets only NaNs made within, all of one pattern.
bool SameBitsOrNaN(const Matrix3& a, const Matrix3& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            const float x = a[i][j], y = b[i][j];
            if (std::isnan(x) && std::isnan(y))
                continue;
            if (std::memcmp(&x, &y, sizeof x) != 0)
                return false;
        }
    return true;
}

// The scalar code, one blend at a time.
Matrix3 Reference(const KeyBlend& blend, const Matrix3* parent) {
    const Matrix3 given = standin::KeyBlendMatrix(blend);
    return parent != nullptr ? given * *parent : given;
}

void ExpectLanesAsScalar(const std::vector<KeyBlend>& blends, const std::vector<Matrix3>& parents,
                         const std::string& what, bool anyNaN = false) {
    for (LanePath path : Paths()) {
        for (bool withParent : {false, true}) {
            const Matrix3* parent = withParent ? parents.data() : nullptr;
            std::vector<Matrix3> out(blends.size(), Matrix3(0));
            standin::KeyBlendMatricesOn(path, blends.data(), blends.size(), parent, out.data());
            for (size_t i = 0; i < blends.size(); ++i)
                ASSERT_TRUE((anyNaN ? SameBitsOrNaN : SameBits)(
                    out[i], Reference(blends[i], withParent ? &parent[i] : nullptr)))
                    << what << ", path " << standin::LanePathName(path) << ", blend " << i
                    << (withParent ? ", with parent" : "");
        }
    }
}

struct Random {
    std::mt19937 rng;
    explicit Random(uint32_t seed) : rng(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    Point3 Point(float r) { return Point3(Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)); }
    Quat Rotation() {
        Quat q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        return q;
    }
    KeyBlend Blend(bool between) {
        KeyBlend b;
        b.p0 = Point(100);
        b.p1 = Point(100);
        b.s0 = Point(3);
        b.s1 = Point(3);
        b.q = Rotation();
        b.f = Uniform(0, 1);
        b.between = between;
        return b;
    }
    Matrix3 Matrix() { return Matrix3(Point(2), Point(2), Point(2), Point(50)); }
};

TEST(KeyLanes, EveryCountAndEveryPatternOfLanes) {
    Random random(1);
    // Every count: whole batches of eight and four, and what is left.
    for (size_t count = 0; count <= 24; ++count) {
        std::vector<KeyBlend> blends;
        std::vector<Matrix3> parents;
        for (size_t i = 0; i < count; ++i) {
            blends.push_back(random.Blend(random.rng() % 2 == 0));
            parents.push_back(random.Matrix());
        }
        ExpectLanesAsScalar(blends, parents, "count " + std::to_string(count));
    }
    // Every pattern of eight lanes between keys or at a key, and of zero
    // quaternions among those between keys.
    for (unsigned between = 0; between < 256; ++between) {
        for (unsigned null : {0u, 0x55u, 0xffu, between ^ 0xa5u}) {
            std::vector<KeyBlend> blends;
            std::vector<Matrix3> parents;
            for (unsigned lane = 0; lane < 8; ++lane) {
                KeyBlend b = random.Blend(((between >> lane) & 1u) != 0);
                if ((null >> lane) & 1u)
                    b.q = Quat(0.0f, 0.0f, 0.0f, 0.0f);
                blends.push_back(b);
                parents.push_back(random.Matrix());
            }
            ExpectLanesAsScalar(blends, parents,
                                "between " + std::to_string(between) + ", null " +
                                    std::to_string(null));
        }
    }
}

// Hard values: finite ones (the largest, denormals, negative zeros), whose
// overflows make infinities and NaNs within, with every bit the same; and
// infinities and NaNs given, with every bit the same but a NaN's.
struct HardCase {
    const char* label;
    bool nonFinite;
};

class KeyLanesHard : public ::testing::TestWithParam<HardCase> {};

TEST_P(KeyLanesHard, AsTheScalarCode) {
    std::vector<float> hard = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               0.5f,
                               1e-30f,
                               1e30f,
                               3e38f,
                               -3e38f,
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min()};
    if (GetParam().nonFinite)
        hard.insert(hard.end(), {std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN()});
    Random random(2);
    auto pick = [&] { return hard[random.rng() % hard.size()]; };
    auto point = [&] { return Point3(pick(), pick(), pick()); };
    std::vector<KeyBlend> blends;
    std::vector<Matrix3> parents;
    for (int i = 0; i < 20000; ++i) {
        KeyBlend b = random.Blend(random.rng() % 3 != 0);
        // Each field hard now and then, the others ordinary.
        switch (random.rng() % 6) {
        case 0:
            b.p0 = point();
            b.p1 = point();
            break;
        case 1:
            b.s0 = point();
            b.s1 = point();
            break;
        case 2:
            b.q = Quat(pick(), pick(), pick(), pick());
            break;
        case 3:
            b.f = pick();
            break;
        case 4:
            b.q = Quat(-0.0f, 0.0f, -0.0f, 0.0f);
            break;
        default:
            break;
        }
        blends.push_back(b);
        Matrix3 parent = random.Matrix();
        if (random.rng() % 4 == 0)
            parent = Matrix3(point(), point(), point(), point());
        parents.push_back(parent);
    }
    ExpectLanesAsScalar(blends, parents, GetParam().label, GetParam().nonFinite);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyLanesHard,
                         ::testing::Values(HardCase{"Finite", false},
                                           HardCase{"InfinitiesAndNaNsGiven", true}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(KeyLanes, RandomBlends) {
    Random random(3);
    std::vector<KeyBlend> blends;
    std::vector<Matrix3> parents;
    for (int i = 0; i < 100000; ++i) {
        blends.push_back(random.Blend(random.rng() % 8 != 0));
        parents.push_back(random.Matrix());
    }
    ExpectLanesAsScalar(blends, parents, "random");
}

// The scalar blend is the stand-in's own code: a position, rotation and
// scale's matrix, the slerp then normalised.
TEST(KeyLanes, ScalarBlendIsTheHostsInterpolation) {
    Random random(4);
    for (int i = 0; i < 1000; ++i) {
        const Quat a = random.Rotation(), b = random.Rotation();
        Quat qa = a, qb = b;
        qa.Normalize();
        qb.Normalize();
        const standin::SlerpArc arc = standin::MakeSlerpArc(qa, qb);
        KeyBlend blend = random.Blend(true);
        blend.q = standin::SlerpUnnormalized(arc, blend.f);
        const Point3 p = blend.p0 + (blend.p1 - blend.p0) * blend.f;
        const Point3 s = blend.s0 + (blend.s1 - blend.s0) * blend.f;
        Matrix3 r;
        standin::SlerpOn(arc, blend.f).MakeMatrix(r);
        ASSERT_TRUE(SameBits(standin::KeyBlendMatrix(blend), ScaleMatrix(s) * r * TransMatrix(p)));
    }
}

} // namespace
