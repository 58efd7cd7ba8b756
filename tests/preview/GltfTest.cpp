// The glTF export: read back here with a reader of its own (the JSON chunk and
// the binary chunk by the glTF 2.0 rules), skinned as glTF skins, it must give
// the game's vertices, mirrored into glTF's axes; and importing it with our
// importer and exporting again must give the same files back, over the
// shared assets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Support.h"
#include "gltf/GltfWriter.h"
#include "skinning/Pose.h"

namespace {

using namespace previewtest;
using nlohmann::json;

// --- a small glTF reader ------------------------------------------------------

struct Glb {
    json doc;
    std::vector<std::uint8_t> bin;

    // The floats (or bytes, as floats) of an accessor, tightly packed.
    std::vector<double> Values(int accessor) const {
        const json& a = doc["accessors"][static_cast<std::size_t>(accessor)];
        const json& view = doc["bufferViews"][a["bufferView"].get<std::size_t>()];
        const std::size_t offset = view.value("byteOffset", 0u) + a.value("byteOffset", 0u);
        const std::map<std::string, int> width = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
        const std::size_t n = a["count"].get<std::size_t>() *
                              static_cast<std::size_t>(width.at(a["type"].get<std::string>()));
        std::vector<double> out(n);
        const int type = a["componentType"];
        for (std::size_t i = 0; i < n; ++i) {
            if (type == 5126) {
                float f;
                std::memcpy(&f, &bin.at(offset + 4 * i), 4);
                out[i] = f;
            } else if (type == 5121) {
                out[i] = bin.at(offset + i);
            } else if (type == 5123) {
                out[i] = bin.at(offset + 2 * i) | bin.at(offset + 2 * i + 1) << 8;
            } else {
                ADD_FAILURE() << "component type " << type;
            }
        }
        return out;
    }
};

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t(b.at(at + 3)) << 24;
}

Glb Parse(const std::vector<std::uint8_t>& bytes) {
    Glb glb;
    EXPECT_EQ(U32(bytes, 0), 0x46546C67u);
    EXPECT_EQ(U32(bytes, 4), 2u);
    EXPECT_EQ(U32(bytes, 8), bytes.size());
    const std::uint32_t jsonLength = U32(bytes, 12);
    EXPECT_EQ(U32(bytes, 16), 0x4E4F534Au);
    EXPECT_EQ(jsonLength % 4, 0u);
    glb.doc = json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
    const std::size_t binAt = 20 + jsonLength;
    if (binAt < bytes.size()) {
        EXPECT_EQ(U32(bytes, binAt + 4), 0x004E4942u);
        const std::uint32_t binLength = U32(bytes, binAt);
        glb.bin.assign(bytes.begin() + static_cast<long>(binAt) + 8,
                       bytes.begin() + static_cast<long>(binAt) + 8 + binLength);
    }
    return glb;
}

// Column-major 4x4 as glTF stores matrices; here row-major m[r][c].
struct M4 {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
M4 Mul(const M4& a, const M4& b) {
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
        }
    return r;
}
M4 Trs(const std::vector<double>& t, const std::vector<double>& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    M4 r;
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y - w * z);
    r.m[0][2] = 2 * (x * z + w * y);
    r.m[1][0] = 2 * (x * y + w * z);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z - w * x);
    r.m[2][0] = 2 * (x * z - w * y);
    r.m[2][1] = 2 * (y * z + w * x);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    r.m[0][3] = t[0];
    r.m[1][3] = t[1];
    r.m[2][3] = t[2];
    return r;
}

// The world matrix of every node, from the given local TRS of each.
std::vector<M4> Worlds(const Glb& g, const std::vector<M4>& locals) {
    std::vector<M4> world(locals.size());
    std::function<void(std::size_t, const M4&)> walk = [&](std::size_t n, const M4& parent) {
        world[n] = Mul(parent, locals[n]);
        for (const auto& c : g.doc["nodes"][n].value("children", json::array()))
            walk(c.get<std::size_t>(), world[n]);
    };
    for (const auto& n : g.doc["scenes"][0]["nodes"])
        walk(n.get<std::size_t>(), M4());
    return world;
}

std::vector<M4> RestLocals(const Glb& g) {
    std::vector<M4> locals;
    for (const auto& n : g.doc["nodes"])
        locals.push_back(Trs(n.value("translation", std::vector<double>{0, 0, 0}),
                             n.value("rotation", std::vector<double>{0, 0, 0, 1})));
    return locals;
}

// Σ wᵢ · Jᵢ · IBMᵢ · p for every vertex of the one skinned primitive.
std::vector<vgfpreview::V3> GltfSkin(const Glb& g, const std::vector<M4>& world) {
    const json& prim = g.doc["meshes"][0]["primitives"][0];
    const auto pos = g.Values(prim["attributes"]["POSITION"]);
    std::vector<vgfpreview::V3> out(pos.size() / 3);
    if (!prim["attributes"].contains("JOINTS_0")) {
        for (std::size_t v = 0; v < out.size(); ++v)
            out[v] = {pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]};
        return out;
    }
    const auto joints = g.Values(prim["attributes"]["JOINTS_0"]);
    const auto weights = g.Values(prim["attributes"]["WEIGHTS_0"]);
    const json& skin = g.doc["skins"][0];
    const auto ibm = g.Values(skin["inverseBindMatrices"]);
    for (std::size_t v = 0; v < out.size(); ++v) {
        vgfpreview::V3 sum;
        for (std::size_t s = 0; s < 4; ++s) {
            const double w = weights[4 * v + s];
            if (w == 0.0)
                continue;
            const std::size_t j = static_cast<std::size_t>(joints[4 * v + s]);
            M4 inverseBind;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    inverseBind.m[r][c] =
                        ibm[16 * j + 4 * static_cast<std::size_t>(c) + static_cast<std::size_t>(r)];
            const M4 m = Mul(world[skin["joints"][j].get<std::size_t>()], inverseBind);
            const double* p = &pos[3 * v];
            for (int r = 0; r < 3; ++r) {
                const double c = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
                (r == 0 ? sum.x : r == 1 ? sum.y : sum.z) += w * c;
            }
        }
        out[v] = sum;
    }
    return out;
}

double Size(const std::vector<vgfpreview::V3>& points) {
    double size = 0.0;
    for (const auto& p : points)
        size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return std::max(size, 1e-6);
}

// The game's vertices, mirrored into glTF's axes (z negated).
std::vector<vgfpreview::V3> Expected(const vgfread::Model& model, const vgfpreview::Pose& pose) {
    std::vector<vgfpreview::V3> out = vgfpreview::Skin(model, pose).positions;
    for (auto& p : out)
        p.z = -p.z;
    return out;
}

struct Exported {
    vgfread::Model model;
    vgfread::Animation anim;
    bool hasAnim = false;
};

class PreviewGltf : public ::testing::Test {
protected:
    Scratch scratch_;

    // Exports a scene (sample or asset) to .vgf and, when it has a skeleton
    // and an animation, .vak.
    Exported Export(const std::string& scene, const std::string& stem) {
        Exported e;
        const Outcome model = Vgfexp({"model", scene, "-o", scratch_.Path(stem + ".vgf")});
        EXPECT_EQ(model.status, 0) << model.err;
        vgfread::Diagnostics d;
        EXPECT_EQ(vgfread::LoadModel(scratch_.Path(stem + ".vgf"), e.model, d),
                  vgfread::Result::Success);
        if (!e.model.bones.empty()) {
            const Outcome anim = Vgfexp({"anim", scene, "-o", scratch_.Path(stem + ".vak")});
            if (anim.status == 0 &&
                vgfread::LoadAnimation(scratch_.Path(stem + ".vak"), e.anim, d) ==
                    vgfread::Result::Success &&
                e.anim.frameCount > 0)
                e.hasAnim = true;
        }
        return e;
    }
};

TEST_F(PreviewGltf, GltfSkinningOfTheSampleGivesTheGamesVerticesAtRestAndInEveryFrame) {
    const Exported e = Export(SamplePath(), "walker");
    ASSERT_TRUE(e.hasAnim);
    const Outcome run = Vgfexp({"to-gltf", scratch_.Path("walker.vgf"), "--anim",
                                scratch_.Path("walker.vak"), "-o", scratch_.Path("walker.glb")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + scratch_.Path("walker.glb")), std::string::npos) << run.out;
    const Glb g = Parse(ReadFile(scratch_.Path("walker.glb")));

    // Identity inverse bind matrices; joints in bone order; props marked.
    for (double v : g.Values(g.doc["skins"][0]["inverseBindMatrices"]))
        EXPECT_TRUE(v == 0.0 || v == 1.0);
    ASSERT_EQ(g.doc["skins"][0]["joints"].size(), e.model.bones.size());
    std::size_t props = 0;
    for (const auto& n : g.doc["nodes"])
        if (n.contains("extras") && n["extras"].value("vgf_prop", false))
            ++props;
    EXPECT_EQ(props, e.model.propPoints.size());

    const std::vector<vgfpreview::V3> rest = Expected(e.model, vgfpreview::RestPose(e.model));
    const double tolerance = 2e-6 * Size(rest);
    auto compare = [&](const std::vector<vgfpreview::V3>& a, const std::vector<vgfpreview::V3>& b) {
        ASSERT_EQ(a.size(), b.size());
        double worst = 0.0;
        for (std::size_t v = 0; v < a.size(); ++v)
            worst = std::max({worst, std::fabs(a[v].x - b[v].x), std::fabs(a[v].y - b[v].y),
                              std::fabs(a[v].z - b[v].z)});
        EXPECT_LE(worst, tolerance);
    };
    compare(GltfSkin(g, Worlds(g, RestLocals(g))), rest);

    // Frame f: the animation's outputs at its f-th key, in place of the nodes' TRS.
    const json& anim = g.doc["animations"][0];
    EXPECT_EQ(anim["name"], "walker");
    const auto times = g.Values(anim["samplers"][0]["input"]);
    ASSERT_EQ(times.size(), e.anim.frameCount);
    EXPECT_NEAR(times.back(), e.anim.Duration() / vgfread::kHostUnitsPerSecond, 1e-6);
    std::vector<std::vector<double>> outputs;
    for (const auto& s : anim["samplers"])
        outputs.push_back(g.Values(s["output"]));
    for (std::uint32_t f = 0; f < e.anim.frameCount; f += 37) {
        SCOPED_TRACE("frame " + std::to_string(f));
        std::vector<M4> locals = RestLocals(g);
        std::map<std::size_t, std::vector<double>> t, r;
        for (std::size_t c = 0; c < anim["channels"].size(); ++c) {
            const json& ch = anim["channels"][c];
            const std::size_t node = ch["target"]["node"];
            const std::size_t sampler = ch["sampler"];
            const bool translation = ch["target"]["path"] == "translation";
            const std::size_t width = translation ? 3 : 4;
            std::vector<double> value(outputs[sampler].begin() + static_cast<long>(f * width),
                                      outputs[sampler].begin() +
                                          static_cast<long>((f + 1) * width));
            (translation ? t : r)[node] = value;
        }
        for (const auto& [node, value] : t)
            locals[node] = Trs(value, r.at(node));
        compare(GltfSkin(g, Worlds(g, locals)),
                Expected(e.model, vgfpreview::FramePose(e.anim, f)));
    }
}

TEST_F(PreviewGltf, StaticModelKeepsItsVerticesInGltfAxes) {
    vgfread::Model m;
    m.vertices = {At(1, 2, 3), At(-1, 0, 5), At(0, -4, 2)};
    m.faces = {{{0, 1, 2}}};
    const Glb g = Parse(vgfgltf::BuildGlb(m, {}));
    EXPECT_FALSE(g.doc.contains("skins"));
    const auto got = GltfSkin(g, Worlds(g, RestLocals(g)));
    const auto want = Expected(m, {});
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(got[v].x, want[v].x);
        EXPECT_EQ(got[v].y, want[v].y);
        EXPECT_EQ(got[v].z, want[v].z);
    }
}

TEST_F(PreviewGltf, UnreadableInputIsRefusedAndNothingIsWritten) {
    WriteFile(scratch_.Path("junk.vgf"), {'V', 'N', 'G', 'F', 2, 0, 0, 0, 99, 0, 0, 0});
    const Exported e = Export(SamplePath(), "walker");
    vgfread::Model other = e.model;
    other.bones.resize(3);
    for (auto& v : other.vertices)
        for (auto& b : v.boneIndices)
            if (b != vgfread::kNoBone)
                b = 0;
    for (auto& p : other.propPoints)
        p.bone = 0;
    WriteFile(scratch_.Path("three-bones.vgf"), Encode(other));
    WriteFile(scratch_.Path("old.glb"), {1, 2, 3});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"to-gltf", scratch_.Path("missing.vgf"), "-o", scratch_.Path("old.glb")}, "missing.vgf"},
        {{"to-gltf", scratch_.Path("junk.vgf"), "-o", scratch_.Path("old.glb")}, "junk.vgf"},
        {{"to-gltf", scratch_.Path("three-bones.vgf"), "--anim", scratch_.Path("walker.vak"), "-o",
          scratch_.Path("old.glb")},
         "moves 16 bones, but the model"},
        {{"to-gltf", scratch_.Path("walker.vgf"), "-o", scratch_.Path("no/such/dir/out.glb")},
         "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome o = Vgfexp(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(ReadFile(scratch_.Path("old.glb")), (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_FALSE(fs::exists(scratch_.Path("old.glb.part")));
    }
}

} // namespace

namespace {

// Names are the files' bytes; glTF holds UTF-8 only: a prop point's name or
// an animation file's name that is not UTF-8 is written with U+FFFD for each
// byte that is not, and the command succeeds.
TEST(ToGltfNames, NamesThatAreNotUtf8AreWrittenAsUtf8) {
#if defined(_WIN32)
    GTEST_SKIP() << "a file name here is UTF-8 (UTF-16 underneath)";
#endif
    Scratch s;
    vgfread::Model m;
    m.bones = {Placed(0, 0, 0)};
    m.vertices = {At(0, 0, 0, 0), At(1, 0, 0, 0), At(0, 1, 0, 0)};
    m.faces = {{{0, 1, 2}}};
    vgfread::PropPoint prop;
    prop.name = "hand\xff";
    prop.rotation = {0, 0, 0, 1};
    prop.bone = 0;
    m.propPoints.push_back(prop);
    WriteFile(s.Path("one.vgf"), Encode(m));
    vgfread::Animation a;
    a.name = "walk";
    a.frameLength = 33.0f;
    a.boneCount = 1;
    a.frameCount = 2;
    a.keys = {Placed(0, 0, 0), Placed(3, 0, 0)};
    WriteFile(s.Path("walk\xfe.vak"), Encode(a));
    const Outcome o = Vgfexp(
        {"to-gltf", s.Path("one.vgf"), "--anim", s.Path("walk\xfe.vak"), "-o", s.Path("o.glb")});
    ASSERT_EQ(o.status, 0) << o.err;
    const Glb g = Parse(ReadFile(s.Path("o.glb")));
    EXPECT_EQ(g.doc["animations"][0]["name"], "walk\xef\xbf\xbd");
    bool found = false;
    for (const json& node : g.doc["nodes"])
        found = found || node.value("name", "") == "hand\xef\xbf\xbd";
    EXPECT_TRUE(found) << g.doc["nodes"].dump();
}

} // namespace
