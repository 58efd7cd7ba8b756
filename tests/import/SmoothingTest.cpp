// Smoothing groups from corner normals, on small fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "import/Smoothing.h"

namespace {

using vgfimport::AssignSmoothingGroups;
using vgfimport::Vec3d;
using Faces = std::vector<std::array<std::uint32_t, 3>>;
using Normals = std::vector<std::array<Vec3d, 3>>;

const Vec3d kUp{0, 0, 1};
const Vec3d kSide{1, 0, 0};

// Gives all three corners the same normal, as on a flat face.
std::array<Vec3d, 3> All(const Vec3d& n) {
    return {n, n, n};
}

TEST(Smoothing, FacesSharingAnEdgeWithTheSameNormalsShareAGroup) {
    // The shared edge runs from 1 to 2 in the first face and from 2 to 1 in the second, as it does
    // between neighbours wound the same way.
    const Faces faces{{0, 1, 2}, {2, 1, 3}};
    // The last two arguments are the number of vertices and the tolerance in degrees.
    const auto r = AssignSmoothingGroups(faces, {All(kUp), All(kUp)}, 4, 1.0);
    EXPECT_EQ(r.regionCount, 1u);
    EXPECT_EQ(r.groups[0], r.groups[1]);
    EXPECT_TRUE(r.overflowFaces.empty());
}

TEST(Smoothing, AHardEdgeSeparatesTheGroups) {
    const Faces faces{{0, 1, 2}, {2, 1, 3}};
    const auto r = AssignSmoothingGroups(faces, {All(kUp), All(kSide)}, 4, 1.0);
    EXPECT_EQ(r.regionCount, 2u);
    // A group is a set of bits, and faces are smoothed together if they share one, so the two sets
    // must not overlap.
    EXPECT_EQ(r.groups[0] & r.groups[1], 0u);
}

TEST(Smoothing, NormalsWithinTheToleranceAreSmooth) {
    const double a = 0.5 * 3.14159265358979 / 180.0; // half a degree
    const Vec3d tilted{std::sin(a), 0, std::cos(a)};
    const Faces faces{{0, 1, 2}, {2, 1, 3}};
    EXPECT_EQ(AssignSmoothingGroups(faces, {All(kUp), All(tilted)}, 4, 1.0).regionCount, 1u);
    // The same half degree lies within a tolerance of 1 but not of 0.25.
    EXPECT_EQ(AssignSmoothingGroups(faces, {All(kUp), All(tilted)}, 4, 0.25).regionCount, 2u);
}

TEST(Smoothing, RegionsMeetingAtOneVertexNeverShareABit) {
    // Two faces touching only at vertex 2.
    const Faces faces{{0, 1, 2}, {2, 3, 4}};
    const auto r = AssignSmoothingGroups(faces, {All(kUp), All(kUp)}, 5, 1.0);
    // Equal normals are not enough: without a common edge the faces are separate regions.
    EXPECT_EQ(r.regionCount, 2u);
    EXPECT_EQ(r.groups[0] & r.groups[1], 0u);
}

TEST(Smoothing, RegionsThatDoNotMeetReuseABit) {
    const Faces faces{{0, 1, 2}, {3, 4, 5}};
    const auto r = AssignSmoothingGroups(faces, {All(kUp), All(kSide)}, 6, 1.0);
    EXPECT_EQ(r.regionCount, 2u);
    // No vertex sees both regions, so one bit can serve both without smoothing across them.
    EXPECT_EQ(r.groups[0], r.groups[1]);
}

TEST(Smoothing, EveryFaceGetsExactlyOneBit) {
    // A flat-shaded fan: each face has its own normal.
    Faces faces;
    Normals normals;
    for (std::uint32_t i = 0; i < 12; ++i) {
        // The remainder closes the fan: face 11 is {0, 12, 1}.
        faces.push_back({0, 1 + i, 1 + (i + 1) % 12});
        const double a = i * 0.5;
        normals.push_back(All(vgfimport::Normalized(Vec3d{std::cos(a), std::sin(a), 1.0})));
    }
    const auto r = AssignSmoothingGroups(faces, normals, 13, 1.0);
    EXPECT_EQ(r.regionCount, 12u);
    // Clearing the lowest set bit must leave nothing: 4 & 3 is 0, but 6 & 5 is 4.
    for (std::uint32_t g : r.groups)
        EXPECT_EQ(g & (g - 1), 0u) << g;
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (std::size_t j = i + 1; j < faces.size(); ++j)
            EXPECT_NE(r.groups[i], r.groups[j]) << i << " " << j; // all meet at vertex 0
    EXPECT_TRUE(r.overflowFaces.empty());
}

TEST(Smoothing, MoreThanThirtyTwoRegionsAtOneVertexAreReported) {
    Faces faces;
    Normals normals;
    const std::uint32_t n = 40;
    for (std::uint32_t i = 0; i < n; ++i) {
        faces.push_back({0, 1 + i, 1 + (i + 1) % n});
        // Neighbours are 360 / 40 = 9 degrees apart, well over the tolerance, so no two faces
        // join.
        const double a = i * 2.0 * 3.14159265358979 / n;
        normals.push_back(All({std::cos(a), std::sin(a), 0.0}));
    }
    const auto r = AssignSmoothingGroups(faces, normals, n + 1, 1.0);
    EXPECT_EQ(r.regionCount, n);
    // The 32 bits cover 32 of the regions at vertex 0; the other 8, of one face each, are
    // reported.
    EXPECT_EQ(r.overflowFaces.size(), n - 32);
}

} // namespace
