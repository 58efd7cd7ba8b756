// `vgfexp import GAME.vgf --anim A.vak -o scene.json`: the game's files as a
// scene file, and `model`/`anim` of that scene writing them again. Compared
// record by record with the reader: counts, faces, bone slots and texture
// coordinates exactly; weights, positions, normals, bones, props and keys
// within float rounding (relative to the model's size).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Run.h"
#include "read/Animation.h"
#include "read/Model.h"
#include "skinning/Pose.h"

namespace {

using clitest::Scratch;
using clitest::Shown;
using clitest::Vgfexp;
namespace fs = std::filesystem;

vgfread::Model Model(const fs::path& path) {
    vgfread::Model m;
    vgfread::Diagnostics d;
    EXPECT_EQ(vgfread::LoadModel(path.string(), m, d), vgfread::Result::Success) << path;
    return m;
}

vgfread::Animation Anim(const fs::path& path) {
    vgfread::Animation a;
    vgfread::Diagnostics d;
    EXPECT_EQ(vgfread::LoadAnimation(path.string(), a, d), vgfread::Result::Success) << path;
    return a;
}

double Size(const vgfread::Model& m) {
    const auto skinned = vgfpreview::Skin(m, vgfpreview::RestPose(m));
    vgfpreview::V3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    for (const auto& p : skinned.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const vgfpreview::V3 d = hi - lo;
    return std::sqrt(vgfpreview::Dot(d, d));
}

double Distance(const vgfread::Vec3& a, const vgfread::Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// The largest distance between the images of the origin and of the axes'
// points at the model's size under two placements, over that size.
double PlacementError(const vgfread::Transform& a, const vgfread::Transform& b, double size) {
    const vgfpreview::Placement pa = vgfpreview::FromTransform(a),
                                pb = vgfpreview::FromTransform(b);
    double worst = 0.0;
    for (const vgfpreview::V3 p : {vgfpreview::V3{0, 0, 0}, vgfpreview::V3{size, 0, 0},
                                   vgfpreview::V3{0, size, 0}, vgfpreview::V3{0, 0, size}}) {
        const vgfpreview::V3 d = pa.Apply(p) - pb.Apply(p);
        worst = std::max(worst, std::sqrt(vgfpreview::Dot(d, d)));
    }
    return worst / size;
}

struct TripCase {
    std::string label;
    std::string source; // made into the game's files by `model` and `anim`
    double normalTolerance;
};

class GameImportRoundTrip : public ::testing::TestWithParam<TripCase> {};

TEST_P(GameImportRoundTrip, WritesTheSameRecordsAgain) {
    const TripCase& c = GetParam();
    if (!fs::exists(c.source))
        GTEST_SKIP() << c.source << " is not there";
    Scratch scratch;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"model", c.source, "-o", "game.vgf", "-q"},
             {"anim", c.source, "-o", "game.vak", "-q"},
             {"import", "game.vgf", "--anim", "game.vak", "-o", "game.json"},
             {"model", "game.json", "-o", "again.vgf", "-q"},
             {"anim", "game.json", "-o", "again.vak", "-q"}}) {
        const clitest::Outcome o = Vgfexp(scratch, args);
        ASSERT_EQ(o.status, 0) << args[0] << " " << args[1] << "\n" << Shown(o);
    }
    const vgfread::Model a = Model(scratch.Path() / "game.vgf");
    const vgfread::Model b = Model(scratch.Path() / "again.vgf");
    const double size = Size(a);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    ASSERT_EQ(a.bones.size(), b.bones.size());
    ASSERT_EQ(a.propPoints.size(), b.propPoints.size());
    for (std::size_t f = 0; f < a.faces.size(); ++f)
        EXPECT_EQ(a.faces[f].indices, b.faces[f].indices) << "face " << f;
    // Near-singular blends magnify the rounding of the stored position: they
    // are compared where the game draws them.
    const auto drawnA = vgfpreview::Skin(a, vgfpreview::RestPose(a));
    const auto drawnB = vgfpreview::Skin(b, vgfpreview::RestPose(b));
    // A vertex whose blend cannot be inverted is drawn elsewhere after the
    // trip (the exporter stores the position it is given there, which the
    // game moves by the blend): the faces around it turn, and the normals of
    // their corners are left out.
    std::vector<bool> beside(a.vertices.size(), false);
    for (const vgfread::Face& f : a.faces)
        for (const std::uint16_t i : f.indices) {
            const vgfpreview::V3 d = drawnA.positions[i] - drawnB.positions[i];
            if (std::sqrt(vgfpreview::Dot(d, d)) > 1e-5 * size)
                for (const std::uint16_t j : f.indices)
                    beside[j] = true;
        }
    double worstPosition = 0.0, worstNormal = 0.0;
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        const vgfread::Vertex &x = a.vertices[i], &y = b.vertices[i];
        EXPECT_EQ(x.boneIndices, y.boneIndices) << "vertex " << i;
        EXPECT_EQ(x.u, y.u) << "vertex " << i;
        EXPECT_EQ(x.v, y.v) << "vertex " << i;
        for (std::size_t s = 0; s < 4; ++s)
            EXPECT_NEAR(x.weights[s], y.weights[s], 2e-7) << "vertex " << i;
        const vgfpreview::V3 d = drawnA.positions[i] - drawnB.positions[i];
        worstPosition = std::max(worstPosition, std::sqrt(vgfpreview::Dot(d, d)) / size);
        if (!beside[i])
            worstNormal = std::max(worstNormal, Distance(x.normal, y.normal));
    }
    EXPECT_LT(worstPosition, 1e-4) << c.label;
    EXPECT_LT(worstNormal, c.normalTolerance) << c.label;
    for (std::size_t k = 0; k < a.bones.size(); ++k)
        EXPECT_LT(PlacementError(a.bones[k], b.bones[k], size), 1e-6) << "bone " << k;
    for (std::size_t p = 0; p < a.propPoints.size(); ++p) {
        EXPECT_EQ(a.propPoints[p].name, b.propPoints[p].name);
        EXPECT_EQ(a.propPoints[p].bone, b.propPoints[p].bone);
        EXPECT_LT(PlacementError({a.propPoints[p].position, a.propPoints[p].rotation},
                                 {b.propPoints[p].position, b.propPoints[p].rotation}, size),
                  1e-6)
            << a.propPoints[p].name;
    }
    const vgfread::Animation x = Anim(scratch.Path() / "game.vak");
    const vgfread::Animation y = Anim(scratch.Path() / "again.vak");
    ASSERT_EQ(x.frameCount, y.frameCount);
    ASSERT_EQ(x.boneCount, y.boneCount);
    EXPECT_EQ(x.frameLength, y.frameLength);
    double worstKey = 0.0;
    for (std::size_t k = 0; k < x.keys.size(); ++k)
        worstKey = std::max(worstKey, PlacementError(x.keys[k], y.keys[k], size));
    EXPECT_LT(worstKey, 1e-6) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Characters, GameImportRoundTrip,
    ::testing::Values(TripCase{"walker", clitest::SamplePath(), 1e-5},
                      // Its near-singular blends (the inverse magnifying up to
                      // 5e4 times) move the rounding of their normals too.
                      TripCase{"CesiumMan",
                               std::string(VGFEXP_TESTDATA_DIR) + "/gltf/CesiumMan.glb", 2e-4}),
    clitest::LabelName<TripCase>);

TEST(GameImport, SeveralAnimationsGiveOneSceneEach) {
    Scratch scratch;
    ASSERT_EQ(Vgfexp(scratch, {"model", clitest::SamplePath(), "-o", "w.vgf", "-q"}).status, 0);
    ASSERT_EQ(Vgfexp(scratch, {"anim", clitest::SamplePath(), "-o", "walk.vak", "-q"}).status, 0);
    fs::copy_file(scratch.Path() / "walk.vak", scratch.Path() / "run.vak");
    const clitest::Outcome o = Vgfexp(
        scratch, {"import", "w.vgf", "--anim", "walk.vak", "--anim", "run.vak", "-o", "hero.json"});
    ASSERT_EQ(o.status, 0) << Shown(o);
    EXPECT_FALSE(fs::exists(scratch.Path() / "hero.json"));
    EXPECT_TRUE(fs::exists(scratch.Path() / "hero-walk.json"));
    EXPECT_TRUE(fs::exists(scratch.Path() / "hero-run.json"));
    EXPECT_NE(o.out.find("wrote hero-run.json: 20 nodes, 16 bones, 3 prop points, 437 frames"),
              std::string::npos)
        << o.out;
    // The model alone: no keys, the default range.
    ASSERT_EQ(Vgfexp(scratch, {"import", "w.vgf", "-o", "still.json", "-q"}).status, 0);
    ASSERT_EQ(Vgfexp(scratch, {"model", "still.json", "-o", "still.vgf", "-q"}).status, 0);
    EXPECT_EQ(Model(scratch.Path() / "still.vgf").vertices.size(), 252u);
}

struct FaultCase {
    std::string label;
    std::vector<std::string> args;
    std::string message;
};

class GameImportFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(GameImportFaults, StopWithAMessage) {
    const FaultCase& c = GetParam();
    Scratch scratch;
    ASSERT_EQ(Vgfexp(scratch, {"model", clitest::SamplePath(), "-o", "w.vgf", "-q"}).status, 0);
    ASSERT_EQ(Vgfexp(scratch, {"anim", clitest::SamplePath(), "-o", "w.vak", "-q"}).status, 0);
    const std::string bytes = clitest::ReadFile(scratch.Path() / "w.vgf");
    clitest::WriteFile(scratch.Path() / "cut.vgf", bytes.substr(0, bytes.size() - 3));
    // An animation of two bones.
    std::string two = "VNAK";
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            two += static_cast<char>(v >> (8 * i));
    };
    u32(1);
    u32(16 + 9 + 28 * 2);
    u32(9);
    two += "God Knows";
    u32(0x42040000); // 33.0f
    u32(2);
    u32(1);
    two += std::string(28 * 2, '\0');
    clitest::WriteFile(scratch.Path() / "two.vak", two);
    const clitest::Outcome o = Vgfexp(scratch, c.args);
    EXPECT_EQ(o.status, 2) << Shown(o);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << Shown(o);
    EXPECT_FALSE(fs::exists(scratch.Path() / "out.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameImportFaults,
    ::testing::Values(
        FaultCase{"cut model",
                  {"import", "cut.vgf", "-o", "out.json"},
                  "cut.vgf: not a usable .vgf model file: @8"},
        FaultCase{"other bone count",
                  {"import", "w.vgf", "--anim", "two.vak", "-o", "out.json"},
                  "two.vak: the animation moves 2 bones, but the model w.vgf has 16"},
        FaultCase{"no output", {"import", "w.vgf"}, "w.vgf: import needs -o OUT.json"},
        FaultCase{"clips of a model", {"import", "w.vgf", "--list-clips"}, "holds no clips"},
        FaultCase{"anim with a scene file",
                  {"import", "w.json", "--anim", "w.vak", "-o", "out.json"},
                  "--anim goes with a game model (.vgf)"},
        FaultCase{"anim is the output",
                  {"import", "w.vgf", "--anim", "w.vak", "-o", "w.vak"},
                  "import writes a .json file"}),
    clitest::LabelName<FaultCase>);

} // namespace
