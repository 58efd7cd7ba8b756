// The glTF export: read back here with a reader of its own (the JSON chunk and
// the binary chunk by the glTF 2.0 rules), skinned as glTF skins, the playback
// form must give the game's vertices, mirrored into glTF's axes, and the
// editable form must rest where the files say and move as the game does for
// shared bone frames, or as far from it as the command says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Support.h"
#include "gltf/EditableForm.h"
#include "gltf/GltfCheck.h"
#include "gltf/GltfWriter.h"
#include "skinning/Pose.h"

namespace {

using namespace previewtest;
using nlohmann::json;

// --- a small glTF reader ------------------------------------------------------

struct Glb {
    // The JSON chunk, parsed. The helpers below look up nodes, skins, meshes, accessors and
    // animations in it by index, as glTF does.
    json doc;
    // The binary chunk without its eight-byte header, so buffer view offsets count from its first
    // byte. It stays empty when the file has no such chunk.
    std::vector<std::uint8_t> bin;

    // The floats (or bytes, as floats) of an accessor, tightly packed.
    std::vector<double> Values(int accessor) const {
        // An accessor names a buffer view, and the data starts at the sum of both byte offsets;
        // glTF lets either be left out, which means 0. No stride is read, so interleaved data
        // would come out wrong here.
        const json& a = doc["accessors"][static_cast<std::size_t>(accessor)];
        const json& view = doc["bufferViews"][a["bufferView"].get<std::size_t>()];
        const std::size_t offset = view.value("byteOffset", 0u) + a.value("byteOffset", 0u);
        const std::map<std::string, int> width = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
        // Elements times components: 3 elements of type VEC3 give 9 numbers. A type that is not in
        // the table makes width.at throw.
        const std::size_t n = a["count"].get<std::size_t>() *
                              static_cast<std::size_t>(width.at(a["type"].get<std::string>()));
        std::vector<double> out(n);
        const int type = a["componentType"];
        for (std::size_t i = 0; i < n; ++i) {
            if (type == 5126) {
                float f;
                // The bytes are copied because the offset need not be aligned for a float. A
                // double holds every 32-bit float exactly, so the comparisons made later see the
                // stored value unchanged.
                std::memcpy(&f, &bin.at(offset + 4 * i), 4);
                out[i] = f;
            } else if (type == 5121) {
                out[i] = bin.at(offset + i);
            } else if (type == 5123) {
                // Low byte first, and the shift binds tighter than the or: bytes 0x34 0x12 give
                // 0x34 | 0x1200 = 0x1234.
                out[i] = bin.at(offset + 2 * i) | bin.at(offset + 2 * i + 1) << 8;
            } else {
                // This does not stop the loop: the values of an unknown type stay 0 and the
                // failure is reported once per value.
                ADD_FAILURE() << "component type " << type;
            }
        }
        return out;
    }
};

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian. The top byte is widened to an unsigned 32-bit number before its shift, since
    // a plain byte becomes a signed int and 0x80 or more would run into the sign bit. at() throws
    // on a file that is too short instead of reading past its end.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t(b.at(at + 3)) << 24;
}

// Checks the twelve-byte header (first word, version 2, total length), then takes the JSON chunk,
// whose length is at byte 12, type at 16 and text from 20. The checks are EXPECTs because gtest's
// ASSERTs need a function returning void, so parsing goes on after a failed one.
Glb Parse(const std::vector<std::uint8_t>& bytes) {
    Glb glb;
    EXPECT_EQ(U32(bytes, 0), 0x46546C67u);
    EXPECT_EQ(U32(bytes, 4), 2u);
    EXPECT_EQ(U32(bytes, 8), bytes.size());
    const std::uint32_t jsonLength = U32(bytes, 12);
    EXPECT_EQ(U32(bytes, 16), 0x4E4F534Au);
    EXPECT_EQ(jsonLength % 4, 0u);
    glb.doc = json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
    // The second chunk follows the JSON directly. With a JSON length of 100 it starts at 120: its
    // length is at 120, its type at 124 and its data from 128. A file that ends with the JSON is
    // accepted.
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
    // Starts as the identity. Trs relies on this for its bottom row 0 0 0 1, and Worlds for the
    // parent of the scene's root nodes.
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
M4 Mul(const M4& a, const M4& b) {
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The result starts as the identity, so each entry must be cleared before summing, or
            // the diagonal would come out 1 too large.
            r.m[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
        }
    return r;
}
// Rotation first, then translation, with the quaternion in glTF's order x, y, z, w. It is not
// normalised here, so it must have unit length. Example: (0, 0.7071, 0, 0.7071) gives m[0][2] = 1
// and m[2][0] = -1, a quarter turn about y that takes +z to +x.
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
    // Indexed by node, like locals. A node that cannot be reached from the first scene keeps the
    // identity.
    std::vector<M4> world(locals.size());
    // A std::function and not a plain lambda, because the walk calls itself by name for the
    // children.
    std::function<void(std::size_t, const M4&)> walk = [&](std::size_t n, const M4& parent) {
        // The parent stands on the left, so a point goes through the node's own transform first.
        // The children then get this finished world matrix, which is why it is stored before they
        // are walked.
        world[n] = Mul(parent, locals[n]);
        for (const auto& c : g.doc["nodes"][n].value("children", json::array()))
            walk(c.get<std::size_t>(), world[n]);
    };
    for (const auto& n : g.doc["scenes"][0]["nodes"])
        walk(n.get<std::size_t>(), M4());
    return world;
}

// One matrix per node, in node order, so an index into the result is a node index. Translation and
// rotation may be absent in glTF and then mean none; scale and matrix properties are not read, so
// nodes are expected to carry neither.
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
    // Without joints the stored positions are returned as they are. The node's transform is not
    // applied, so this suits meshes whose node stands at the origin.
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
            // A slot of weight 0 adds nothing, so its joint number is not looked up.
            if (w == 0.0)
                continue;
            // A position in the skin's joint list, not a node index. It picks the inverse bind
            // matrix directly, but the world matrix has to be found through skin["joints"][j].
            const std::size_t j = static_cast<std::size_t>(joints[4 * v + s]);
            // glTF stores matrices column by column, so entry (r, c) of joint j is number 16j + 4c
            // + r. The x translation of joint 2 (r = 0, c = 3) is number 32 + 12 = 44.
            M4 inverseBind;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    inverseBind.m[r][c] =
                        ibm[16 * j + 4 * static_cast<std::size_t>(c) + static_cast<std::size_t>(r)];
            // Read from right to left: the inverse bind matrix takes the vertex from the mesh's
            // space to the joint's, and the joint's world matrix puts it in the scene. The
            // transform of the mesh's own node plays no part, as glTF says for skinned meshes.
            const M4 m = Mul(world[skin["joints"][j].get<std::size_t>()], inverseBind);
            const double* p = &pos[3 * v];
            for (int r = 0; r < 3; ++r) {
                // The first three rows of m times (p, 1). The weighted results are added as they
                // come, with no division by the sum of weights, so weights that do not sum to 1
                // would show up as a displaced vertex.
                const double c = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
                (r == 0 ? sum.x : r == 1 ? sum.y : sum.z) += w * c;
            }
        }
        out[v] = sum;
    }
    return out;
}

// The largest coordinate by absolute value, measured from the origin: for the one point (1, -4, 2)
// it is 4. The tests multiply their tolerances by it, because the rounding error of floats grows
// with the numbers. The floor keeps a tolerance above zero for points at the origin.
double Size(const std::vector<vgfpreview::V3>& points) {
    double size = 0.0;
    for (const auto& p : points)
        size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return std::max(size, 1e-6);
}

// The game's vertices, mirrored into glTF's axes (z negated).
std::vector<vgfpreview::V3> Expected(const vgfread::Model& model, const vgfpreview::Pose& pose) {
    // The expected side comes from the preview's own skinning, not from anything read out of the
    // glTF, so the two sides of a comparison are computed separately.
    std::vector<vgfpreview::V3> out = vgfpreview::Skin(model, pose).positions;
    for (auto& p : out)
        p.z = -p.z;
    return out;
}

// What Export read back from the files it made. anim is meaningful only when hasAnim is true,
// which takes bones, a successful export, a successful load and at least one frame.
struct Exported {
    vgfread::Model model;
    vgfread::Animation anim;
    bool hasAnim = false;
};

class PreviewGltf : public ::testing::Test {
protected:
    // The tests of this fixture build their file paths with it. gtest makes a new fixture object
    // for each test.
    Scratch scratch_;

    // Exports a scene (sample or asset) to .vgf and, when it has a skeleton
    // and an animation, .vak.
    Exported Export(const std::string& scene, const std::string& stem) {
        // The model must export and load, or the test fails. A missing animation is no failure
        // here, it just leaves hasAnim false: tests on the sample then assert it, and the one over
        // shared assets skips the asset. The .vgf and .vak stay in the scratch folder under the
        // given stem, where later commands pick them up.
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
    // The form is asked for by name, since the command writes the editable form without it, as a
    // later test shows.
    const Outcome run =
        Vgfexp({"to-gltf", scratch_.Path("walker.vgf"), "--anim", scratch_.Path("walker.vak"),
                "--form", "playback", "-o", scratch_.Path("walker.glb")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + scratch_.Path("walker.glb")), std::string::npos) << run.out;
    const Glb g = Parse(ReadFile(scratch_.Path("walker.glb")));

    // Identity inverse bind matrices; joints in bone order; props marked.
    for (double v : g.Values(g.doc["skins"][0]["inverseBindMatrices"]))
        EXPECT_TRUE(v == 0.0 || v == 1.0);
    // The comparisons below depend on one joint per bone, so a mismatch ends the test here.
    ASSERT_EQ(g.doc["skins"][0]["joints"].size(), e.model.bones.size());
    std::size_t props = 0;
    for (const auto& n : g.doc["nodes"])
        if (n.contains("extras") && n["extras"].value("vgf_prop", false))
            ++props;
    EXPECT_EQ(props, e.model.propPoints.size());

    const std::vector<vgfpreview::V3> rest = Expected(e.model, vgfpreview::RestPose(e.model));
    // Two millionths of the model's size: for a model reaching 70 units from the origin, 0.00014
    // units.
    const double tolerance = 2e-6 * Size(rest);
    // Compares coordinate by coordinate and reports just the largest gap, so a bad frame gives one
    // failure and not one per vertex. An ASSERT inside the lambda leaves the lambda, not the test.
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
    // Key times are in seconds while the animation's duration is in host units, hence the
    // division.
    EXPECT_NEAR(times.back(), e.anim.Duration() / vgfread::kHostUnitsPerSecond, 1e-6);
    // Decoded once before the frame loop, by sampler index, because Values rebuilds a whole
    // accessor on each call.
    std::vector<std::vector<double>> outputs;
    for (const auto& s : anim["samplers"])
        outputs.push_back(g.Values(s["output"]));
    // Samples frames 0, 37, 74 and so on. Frame 0 is among them, since hasAnim means there is at
    // least one frame.
    for (std::uint32_t f = 0; f < e.anim.frameCount; f += 37) {
        SCOPED_TRACE("frame " + std::to_string(f));
        std::vector<M4> locals = RestLocals(g);
        // Translation and rotation of a node come in separate channels and in any order, so both
        // are gathered by node first and joined into one matrix after the loop. A node with a
        // translation channel but no rotation channel makes r.at throw.
        std::map<std::size_t, std::vector<double>> t, r;
        for (std::size_t c = 0; c < anim["channels"].size(); ++c) {
            const json& ch = anim["channels"][c];
            const std::size_t node = ch["target"]["node"];
            const std::size_t sampler = ch["sampler"];
            const bool translation = ch["target"]["path"] == "translation";
            const std::size_t width = translation ? 3 : 4;
            // The keys lie end to end, width numbers each: for a rotation at frame 37 these are
            // numbers 148 to 151.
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
    // No bones, so there is no skin to write, and the pose handed to Expected is empty.
    vgfread::Model m;
    m.vertices = {At(1, 2, 3), At(-1, 0, 5), At(0, -4, 2)};
    m.faces = {{{0, 1, 2}}};
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable" : "playback");
        const Glb g = Parse(editable ? vgfgltf::BuildEditableGlb(m, {}) : vgfgltf::BuildGlb(m, {}));
        EXPECT_FALSE(g.doc.contains("skins"));
        const auto got = GltfSkin(g, Worlds(g, RestLocals(g)));
        const auto want = Expected(m, {});
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v) {
            // Exact equality is right here: the coordinates are small whole numbers, which floats
            // hold exactly, and changing the sign of z does not round.
            EXPECT_EQ(got[v].x, want[v].x);
            EXPECT_EQ(got[v].y, want[v].y);
            EXPECT_EQ(got[v].z, want[v].z);
        }
    }
}

TEST_F(PreviewGltf, UnreadableInputIsRefusedAndNothingIsWritten) {
    WriteFile(scratch_.Path("junk.vgf"), {'V', 'N', 'G', 'F', 2, 0, 0, 0, 99, 0, 0, 0});
    const Exported e = Export(SamplePath(), "walker");
    // A well-formed model with fewer bones than walker.vak moves. Cutting the list alone would
    // leave vertices and props pointing at bones that are gone, so they are moved to bone 0 first;
    // that way the run is refused for the bone count and not for a bad index. Empty slots keep
    // kNoBone.
    vgfread::Model other = e.model;
    other.bones.resize(3);
    for (auto& v : other.vertices)
        for (auto& b : v.boneIndices)
            if (b != vgfread::kNoBone)
                b = 0;
    for (auto& p : other.propPoints)
        p.bone = 0;
    WriteFile(scratch_.Path("three-bones.vgf"), Encode(other));
    // Stands for an earlier export at the output path. A refused run must leave these three bytes
    // as they are.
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
    // Each run must end with status 2 and a message naming the cause. The last case has good input
    // but an output folder that does not exist, so it fails on writing and not on reading.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome o = Vgfexp(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(ReadFile(scratch_.Path("old.glb")), (std::vector<std::uint8_t>{1, 2, 3}));
        // No half-written file may stay beside the output either.
        EXPECT_FALSE(fs::exists(scratch_.Path("old.glb.part")));
    }
}

// --- the editable form --------------------------------------------------------

// The local TRS of every node at frame f of a glTF animation: its outputs at
// their f-th key in place of the nodes' own.
std::vector<M4> FrameLocals(const Glb& g, const json& anim, std::uint32_t f) {
    std::vector<M4> locals = RestLocals(g);
    std::map<std::size_t, std::vector<double>> t, r;
    for (const auto& ch : anim["channels"]) {
        const bool translation = ch["target"]["path"] == "translation";
        const std::size_t width = translation ? 3 : 4;
        const auto values = g.Values(anim["samplers"][ch["sampler"].get<std::size_t>()]["output"]);
        (translation ? t : r)[ch["target"]["node"].get<std::size_t>()] =
            std::vector<double>(values.begin() + static_cast<long>(f * width),
                                values.begin() + static_cast<long>((f + 1) * width));
    }
    for (const auto& [node, value] : t)
        locals[node] = Trs(value, r.at(node));
    return locals;
}

// S · P · S (S = diag(1, 1, -1)) as a 4x4 matrix: a file placement in glTF's axes.
M4 Mirrored(const vgfpreview::Placement& p) {
    // Vertices are mirrored as S·p, and S·(M·p) = (S·M·S)·(S·p), so the placement needs the mirror
    // on both sides. Entries with exactly one index equal to 2 change sign, m[2][2] does not, and
    // the translation (10, 50, -5) becomes (10, 50, 5). Mirroring twice keeps a rotation a
    // rotation, which a glTF quaternion can hold.
    const double s[3] = {1, 1, -1};
    M4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = s[i] * s[j] * p.m[i][j];
        r.m[i][3] = s[i] * p.m[i][3];
    }
    return r;
}

// The largest difference of the rotation parts and of the translations.
std::pair<double, double> Apart(const M4& a, const M4& b) {
    // Kept apart because they need different tolerances: rotation entries lie between -1 and 1 and
    // take a fixed one, while translations are in model units and are judged against the model's
    // size.
    double rotation = 0.0, translation = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rotation = std::max(rotation, std::fabs(a.m[i][j] - b.m[i][j]));
        translation = std::max(translation, std::fabs(a.m[i][3] - b.m[i][3]));
    }
    return {rotation, translation};
}

// Distance 0 with vertex 0 means that no difference was found, not that vertex 0 is the worst.
struct Farthest {
    double distance = 0.0;
    std::size_t vertex = 0;
};
Farthest FarthestApart(const std::vector<vgfpreview::V3>& a, const std::vector<vgfpreview::V3>& b) {
    // A mismatch in length is reported but cannot end the test from a function that returns a
    // value, so the loop below stops at the shorter list.
    EXPECT_EQ(a.size(), b.size());
    Farthest f;
    for (std::size_t v = 0; v < std::min(a.size(), b.size()); ++v) {
        const vgfpreview::V3 d = a[v] - b[v];
        const double distance = std::sqrt(vgfpreview::Dot(d, d));
        // Strictly greater, so among vertices equally far apart the first one is kept.
        if (distance > f.distance)
            f = {distance, v};
    }
    return f;
}

// The extent along y, which the mirroring of z does not touch, so it is the same in the game's
// axes and in glTF's. y from -1 to 3 gives 4. It needs at least one point: at(0) throws on an
// empty list.
double Height(const std::vector<vgfpreview::V3>& points) {
    double lo = points.at(0).y, hi = points.at(0).y;
    for (const auto& p : points) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    return hi - lo;
}

// For attributes of three components such as POSITION and NORMAL. The bound is written as i + 2 <
// size because size - 2 would wrap around to a huge number on an empty list.
std::vector<vgfpreview::V3> Attribute(const Glb& g, const char* name) {
    const auto values = g.Values(g.doc["meshes"][0]["primitives"][0]["attributes"][name]);
    std::vector<vgfpreview::V3> out;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        out.push_back({values[i], values[i + 1], values[i + 2]});
    return out;
}

// The editable form's skeleton, mesh and props at rest against the file:
// joints at S · M · S with inverse bind matrices their inverses, the mesh at
// the game's rest positions and normals, props at their bone's placement times
// their own.
void ExpectRestsWhereTheFileSays(const Glb& g, const vgfread::Model& model) {
    const vgfpreview::Pose rest = vgfpreview::RestPose(model);
    const std::vector<vgfpreview::V3> want = Expected(model, rest);
    const double size = Size(want);
    const std::vector<M4> world = Worlds(g, RestLocals(g));
    const json& skin = g.doc["skins"][0];
    const auto ibm = g.Values(skin["inverseBindMatrices"]);
    // Joint b of the skin is taken to be bone b of the model, and inverse bind matrix b belongs to
    // the same joint.
    for (std::size_t b = 0; b < model.bones.size(); ++b) {
        SCOPED_TRACE("bone " + std::to_string(b));
        const M4& joint = world[skin["joints"][b].get<std::size_t>()];
        const auto [rotation, translation] = Apart(joint, Mirrored(rest[b]));
        EXPECT_LE(rotation, 1e-6);
        EXPECT_LE(translation, 1e-6 * size);
        M4 inverseBind;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                inverseBind.m[r][c] =
                    ibm[16 * b + 4 * static_cast<std::size_t>(c) + static_cast<std::size_t>(r)];
        // World matrix times inverse bind matrix must be the identity at rest. Then skinning
        // leaves a vertex whose weights sum to 1 at its stored position, which is why the two
        // position checks below expect the same points.
        const auto [r2, t2] = Apart(Mul(joint, inverseBind), M4());
        EXPECT_LE(r2, 1e-6);
        EXPECT_LE(t2, 1e-6 * size);
    }
    EXPECT_LE(FarthestApart(Attribute(g, "POSITION"), want).distance, 1e-6 * size);
    EXPECT_LE(FarthestApart(GltfSkin(g, world), want).distance, 2e-6 * size);
    // A mirrored normal changes sign in z just as a position does. Normals do not grow with the
    // model, so their tolerance is not scaled.
    std::vector<vgfpreview::V3> normals = vgfpreview::Skin(model, rest).normals;
    for (auto& n : normals)
        n.z = -n.z;
    EXPECT_LE(FarthestApart(Attribute(g, "NORMAL"), normals).distance, 1e-6);

    const std::vector<vgfpreview::Placement> props = vgfpreview::PropPlacements(model, rest);
    // Counts the marked nodes met so far, which must come in the order of the model's prop points.
    // The ASSERT in the loop keeps k inside the list when there are too many, and the check after
    // the loop catches too few.
    std::size_t k = 0;
    for (std::size_t n = 0; n < g.doc["nodes"].size(); ++n) {
        const json& node = g.doc["nodes"][n];
        if (!node.contains("extras") || !node["extras"].value("vgf_prop", false))
            continue;
        ASSERT_LT(k, props.size());
        SCOPED_TRACE("prop " + model.propPoints[k].name);
        EXPECT_EQ(node["name"], model.propPoints[k].name);
        // World matrices are compared, so the node's place under its joint is tested together with
        // its own translation and rotation.
        const auto [rotation, translation] = Apart(world[n], Mirrored(props[k]));
        EXPECT_LE(rotation, 1e-6);
        EXPECT_LE(translation, 1e-6 * size);
        ++k;
    }
    EXPECT_EQ(k, model.propPoints.size());
}

TEST_F(PreviewGltf, EditableFormOfTheSampleRestsAsTheFileSaysAndTellsHowFarItsMotionIs) {
    const Exported e = Export(SamplePath(), "walker");
    ASSERT_TRUE(e.hasAnim);
    // Run without --form, so this also pins down that the editable form is the default.
    const Outcome run = Vgfexp({"to-gltf", scratch_.Path("walker.vgf"), "--anim",
                                scratch_.Path("walker.vak"), "-o", scratch_.Path("walker.glb")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("editable form"), std::string::npos) << run.out;
    const Glb g = Parse(ReadFile(scratch_.Path("walker.glb")));
    ExpectRestsWhereTheFileSays(g, e.model);

    // Linear blend skinning in every frame, against the game's skinning: the
    // walker's bones rest at their own placements, so the two differ, by as
    // much as the command says and at the frame and vertex it names.
    const json& anim = g.doc["animations"][0];
    ASSERT_EQ(g.Values(anim["samplers"][0]["input"]).size(), e.anim.frameCount);
    const double height = Height(Expected(e.model, vgfpreview::RestPose(e.model)));
    Farthest worst;
    std::uint32_t worstFrame = 0;
    // No frame is left out here, unlike in the playback test: the command states the worst
    // difference over the whole animation, and a skipped frame could be the one it names.
    for (std::uint32_t f = 0; f < e.anim.frameCount; ++f) {
        const Farthest here = FarthestApart(GltfSkin(g, Worlds(g, FrameLocals(g, anim, f))),
                                            Expected(e.model, vgfpreview::FramePose(e.anim, f)));
        if (here.distance > worst.distance) {
            worst = here;
            worstFrame = f;
        }
    }
    const double share = worst.distance / height;
    // The difference must be a real one, over 1 % of the height; otherwise the comparison with the
    // command's figure would be between two rounding errors.
    EXPECT_GT(share, 0.01);
    const std::string motion = run.out.substr(run.out.find("motion: "));
    double said = 0.0;
    ASSERT_EQ(
        std::sscanf(motion.c_str(), "motion: glTF's skinning draws every vertex within %lf", &said),
        1)
        << motion;
    // The command prints a rounded share of the height, so it is held to 1 % of the value found
    // here: for 0.05 that allows 0.0005 either way.
    EXPECT_NEAR(said, share, 0.01 * share) << motion;
    // The vertex and frame it names are as far apart here (vertices split
    // at one place can tie).
    unsigned long vertex = 0, frame = 0;
    ASSERT_EQ(std::sscanf(motion.substr(motion.find("(worst: ")).c_str(),
                          "(worst: vertex %lu at frame %lu of walker)", &vertex, &frame),
              2)
        << motion;
    // The numbers come from printed text, so both are checked against their ranges before they are
    // used as indices.
    ASSERT_LT(frame, e.anim.frameCount);
    ASSERT_LT(vertex, e.model.vertices.size());
    const auto f = static_cast<std::uint32_t>(frame);
    // Measures again at the named place instead of comparing indices, so another vertex or frame
    // with the same distance is accepted.
    const vgfpreview::V3 named = GltfSkin(g, Worlds(g, FrameLocals(g, anim, f)))[vertex] -
                                 Expected(e.model, vgfpreview::FramePose(e.anim, f))[vertex];
    EXPECT_NEAR(std::sqrt(vgfpreview::Dot(named, named)), worst.distance, 1e-5 * height)
        << motion << " (the test finds vertex " << worst.vertex << ", frame " << worstFrame << ")";
    EXPECT_NE(motion.find("over " + std::to_string(e.anim.frameCount) + " frames"),
              std::string::npos)
        << motion;
    EXPECT_NE(motion.find("--form playback"), std::string::npos) << motion;
}

// A small skinned model whose bones all rest at one placement G (shared bone
// frames), blended two and three ways, with a rigid vertex, one on no bone and
// a prop point; and an animation of four frames that turns and moves each bone
// its own way. With `sourceFrames` bone 1 rests elsewhere instead.
struct Fixture {
    vgfread::Model model;
    vgfread::Animation anim;
};
// With one rest placement G for the bones and weights that sum to 1, a vertex p rests at G·p, and
// each joint's inverse bind matrix takes it back to p. glTF's blend is then Σ wᵢ·Mᵢ·p, the same as
// the game's. If bone 1 rests elsewhere, a blended vertex rests at a mix of placements and no
// single inverse leads back to p, so the two drift apart in motion. Vertices on one bone agree
// either way.
Fixture SmallCharacter(bool sourceFrames) {
    Fixture x;
    const vgfread::Transform g = Placed(10, 50, -5, 0.2f, 0.3f, 0.1f, 0.927f);
    x.model.bones = {g, g, g};
    if (sourceFrames)
        x.model.bones[1] = Placed(12, 80, -2, 0.0f, 0.0f, 0.6f, 0.8f);
    x.model.vertices = {At(0, 0, 0, 0), At(0, 30, 0),  At(5, 60, 1),
                        At(-5, 90, 2),  At(3, 40, -4), At(1, 1, 1)};
    // Fills a vertex's slots from the first one on, in the order given, and leaves the rest as At
    // set them. A vertex has four slots, so the list must not be longer than that.
    auto blend = [](vgfread::Vertex& v, std::initializer_list<std::pair<int, float>> slots) {
        std::size_t s = 0;
        for (const auto& [bone, weight] : slots) {
            v.boneIndices[s] = static_cast<std::uint8_t>(bone);
            v.weights[s] = weight;
            ++s;
        }
    };
    blend(x.model.vertices[1], {{0, 0.5f}, {1, 0.5f}});
    // Three bones with weights 0.6 + 0.3 + 0.1 = 1. The slots are not in bone order, so slot
    // number and bone number differ here.
    blend(x.model.vertices[2], {{1, 0.6f}, {2, 0.3f}, {0, 0.1f}});
    blend(x.model.vertices[3], {{2, 1.0f}});
    blend(x.model.vertices[4], {{1, 0.7f}, {2, 0.3f}}); // vertex 5 on no bone
    x.model.faces = {{{0, 1, 2}}, {{2, 3, 4}}, {{1, 4, 5}}};
    vgfread::PropPoint prop;
    prop.name = "attach_hand";
    prop.bone = 2;
    prop.position = {4, 8, -2};
    prop.rotation = {0.0f, 0.7071f, 0.0f, 0.7071f};
    x.model.propPoints = {prop};
    x.anim.frameLength = 33.0f;
    x.anim.boneCount = 3;
    x.anim.frameCount = 4;
    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < 3; ++b) {
            // Keys are pushed frame by frame and, within a frame, bone by bone, so bone b of frame
            // f is key 3f + b. The angle depends on both: for f = 1, b = 2 it is 0.3 · 2 · 3 =
            // 1.8, and the bone stands at (13, 54, -3).
            const float a = 0.3f * static_cast<float>(f + 1) * static_cast<float>(b + 1);
            x.anim.keys.push_back(Placed(10.0f + 3.0f * f, 50.0f + 2.0f * b, -5.0f + f * b,
                                         std::sin(a) * 0.5f, std::cos(a) * 0.3f, 0.2f * b, 1.0f));
        }
    return x;
}

TEST_F(PreviewGltf, EditableFormWithSharedBoneFramesPlaysAsTheGameAndMeasuresWhatItDoesNot) {
    for (const bool sourceFrames : {false, true}) {
        SCOPED_TRACE(sourceFrames ? "source frames" : "shared frames");
        const Fixture x = SmallCharacter(sourceFrames);
        const std::vector<vgfgltf::NamedAnimation> anims = {{"clip", x.anim}};
        const Glb g = Parse(vgfgltf::BuildEditableGlb(x.model, anims));
        ExpectRestsWhereTheFileSays(g, x.model);
        const json& anim = g.doc["animations"][0];
        const double size = Size(Expected(x.model, vgfpreview::RestPose(x.model)));
        // Finds the prop's node by name. The bound in the loop and the ASSERT after it keep a
        // missing node from being indexed.
        std::size_t propNode = 0;
        while (propNode < g.doc["nodes"].size() &&
               g.doc["nodes"][propNode].value("name", "") != "attach_hand")
            ++propNode;
        ASSERT_LT(propNode, g.doc["nodes"].size());
        Farthest worst;
        for (std::uint32_t f = 0; f < x.anim.frameCount; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            const std::vector<M4> world = Worlds(g, FrameLocals(g, anim, f));
            const vgfpreview::Pose pose = vgfpreview::FramePose(x.anim, f);
            const Farthest here = FarthestApart(GltfSkin(g, world), Expected(x.model, pose));
            if (here.distance > worst.distance)
                worst = here;
            // Per frame, equality with the game is demanded just for shared rest placements. With
            // source frames the distance is gathered and compared after the loop with what
            // MeasureEditableMotion reports.
            if (!sourceFrames) {
                EXPECT_LE(here.distance, 2e-6 * size);
            }
            // The prop follows its bone exactly either way.
            const auto [rotation, translation] =
                Apart(world[propNode], Mirrored(vgfpreview::PropPlacements(x.model, pose)[0]));
            EXPECT_LE(rotation, 1e-6);
            EXPECT_LE(translation, 1e-6 * size);
        }
        // The library's own measurement of the same animation, held against the figures this test
        // found with its separate reader and skinning.
        const vgfgltf::MotionDifference d = vgfgltf::MeasureEditableMotion(x.model, anims);
        EXPECT_EQ(d.frames, 4u);
        if (sourceFrames) {
            EXPECT_GT(worst.distance, 0.01 * size);
            EXPECT_NEAR(d.worst, worst.distance, 1e-5 * size);
            // The index must match here, while the sample's test allows for ties between split
            // vertices.
            EXPECT_EQ(d.vertex, worst.vertex);
        } else {
            // Only the float rounding of weights that sum to 1.
            EXPECT_LE(d.worst, 1e-7 * size);
        }
    }
}

// Over shared assets, as `vgfexp model` and `anim` export them: the editable
// form rests where the files say, and in motion either plays as the game
// (bones sharing one rest placement) or differs by what the command says.
TEST_F(PreviewGltf, EditableFormOfSharedAssetsRestsRightAndSaysHowItsMotionDiffers) {
    const fs::path data(VGFEXP_TESTDATA_DIR);
    const char* const assets[] = {"gltf/CesiumMan.glb", "gltf/RiggedSimple.glb",
                                  "blender/c_props.glb", "blender/a_basic.fbx"};
    for (const char* asset : assets) {
        // An asset that is not there gets a printed line and no failure, so the test can run with
        // part of the set.
        if (!fs::exists(data / asset)) {
            std::printf("%s is not there: skipped\n", (data / asset).string().c_str());
            continue;
        }
        SCOPED_TRACE(asset);
        const Exported e = Export((data / asset).string(), "asset");
        if (!e.hasAnim)
            continue;
        const Outcome run = Vgfexp({"to-gltf", scratch_.Path("asset.vgf"), "--anim",
                                    scratch_.Path("asset.vak"), "-o", scratch_.Path("asset.glb")});
        ASSERT_EQ(run.status, 0) << run.err;
        const Glb g = Parse(ReadFile(scratch_.Path("asset.glb")));
        ExpectRestsWhereTheFileSays(g, e.model);
        const json& anim = g.doc["animations"][0];
        const double height = Height(Expected(e.model, vgfpreview::RestPose(e.model)));
        double worst = 0.0;
        for (std::uint32_t f = 0; f < e.anim.frameCount; ++f)
            worst =
                std::max(worst, FarthestApart(GltfSkin(g, Worlds(g, FrameLocals(g, anim, f))),
                                              Expected(e.model, vgfpreview::FramePose(e.anim, f)))
                                    .distance);
        // A comparison of the stored bytes, so 0 and -0 count as different placements. bones[0]
        // exists because hasAnim needs a skeleton.
        bool shared = true;
        for (const vgfread::Transform& b : e.model.bones)
            shared = shared && std::memcmp(&b, &e.model.bones[0], sizeof b) == 0;
        double said = -1.0;
        const std::size_t at = run.out.find("motion: ");
        // Must hold before the next step, which adds this position to the text's pointer.
        ASSERT_NE(at, std::string::npos) << run.out;
        ASSERT_EQ(std::sscanf(run.out.c_str() + at,
                              "motion: glTF's skinning draws every vertex within %lf", &said),
                  1)
            << run.out;
        std::printf("%-22s %s bone frames: glTF's skinning %.3g of the height from the game's "
                    "(the command says %.3g)\n",
                    asset, shared ? "shared" : "source", worst / height, said);
        // With shared placements both the distance found here and the command's figure must be
        // rounding error. Otherwise they must agree within 1 %, plus a small fixed allowance for
        // differences that are themselves close to zero.
        if (shared) {
            EXPECT_LE(worst, 2e-6 * height);
            EXPECT_LE(said, 1e-6);
        } else {
            EXPECT_NEAR(said, worst / height, 0.01 * worst / height + 2e-6);
        }
    }
}

} // namespace

namespace {

// Names are the files' bytes; glTF holds UTF-8 only: a prop point's name or
// an animation file's name that is not UTF-8 is written with each byte as a
// Latin-1 character, and the command succeeds.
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
    // The lone byte 0xFF is not valid UTF-8. Read as Latin-1 it is character U+00FF, which UTF-8
    // writes as 0xC3 0xBF, the ending looked for below.
    prop.name = "hand\xff";
    prop.rotation = {0, 0, 0, 1};
    prop.bone = 0;
    m.propPoints.push_back(prop);
    WriteFile(s.Path("one.vgf"), Encode(m));
    vgfread::Animation a;
    // Differs from the file's name on purpose of the check below: the glTF animation must be
    // called after the file, whose byte 0xFE becomes 0xC3 0xBE, and not after this.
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
    EXPECT_EQ(g.doc["animations"][0]["name"], "walk\xc3\xbe");
    bool found = false;
    for (const json& node : g.doc["nodes"])
        found = found || node.value("name", "") == "hand\xc3\xbf";
    EXPECT_TRUE(found) << g.doc["nodes"].dump();
}

// Files the reader accepts (it warns of some) whose values glTF cannot hold
// as they stand: to-gltf writes valid glTF from each in both forms, says what
// it changed, and the file keeps the rules the Khronos validator checks (ours,
// and the validator itself where the build folder has it).
TEST_F(PreviewGltf, FilesTheReaderAcceptsGiveValidGltfWithANoteForWhatChanged) {
    vgfread::Model weights;
    weights.bones = {Placed(0, 0, 0), Placed(1, 0, 0)};
    auto skinned = [](float x, float y, std::array<std::uint8_t, 4> bones, std::array<float, 4> w) {
        vgfread::Vertex v = At(x, y, 0);
        v.boneIndices = bones;
        v.weights = w;
        return v;
    };
    const std::uint8_t no = vgfread::kNoBone;
    // The weights sum to 0.8, 2, 1 and 0, so three vertices miss 1, the count in the first case's
    // note. The third vertex reaches 1 with a negative weight, which glTF does not allow either.
    weights.vertices = {skinned(0, 0, {0, 1, no, no}, {0.5f, 0.3f, 0, 0}),
                        skinned(1, 0, {0, no, no, no}, {2.0f, 0, 0, 0}),
                        skinned(0, 1, {0, 1, no, no}, {1.5f, -0.5f, 0, 0}),
                        skinned(1, 1, {1, no, no, no}, {0, 0, 0, 0})};
    weights.faces = {{{0, 1, 2}}, {{1, 3, 2}}};
    // Both places fit a 32-bit float, whose largest value is about 3.4e38, but the 6e38 between
    // them does not, so neither bone can be given a translation relative to the other.
    vgfread::Model far = weights;
    far.bones = {Placed(3e38f, 0, 0), Placed(-3e38f, 0, 0)};
    vgfread::Model prop = weights;
    vgfread::PropPoint p;
    p.name = "\x80hand\xff";
    p.rotation = {0, 0, 0, 1};
    p.bone = 1;
    prop.propPoints = {p};
    // A bone in two slots of a vertex, a normal of no length and one twice
    // too long.
    vgfread::Model twice = weights;
    // The two halves sum to 1, but glTF allows a joint just one weight above zero per vertex, so
    // the slots cannot be written as they stand.
    twice.vertices[0] = skinned(0, 0, {1, 1, no, no}, {0.5f, 0.5f, 0, 0});
    twice.vertices[1].normal = {0, 0, 0};
    twice.vertices[2].normal = {0, 0, 2};
    vgfread::Model one;
    one.bones = {Placed(0, 0, 0)};
    one.vertices = {At(0, 0, 0, 0), At(1, 0, 0, 0), At(0, 1, 0, 0)};
    one.faces = {{{0, 1, 2}}};
    // Keys in the order of the format, frame by frame and bone by bone within a frame. Bone b of
    // frame f stands at (f, b, 0).
    auto clip = [](std::uint32_t bones, std::uint32_t frames, float frameLength) {
        vgfread::Animation a;
        a.name = "clip";
        a.frameLength = frameLength;
        a.boneCount = bones;
        a.frameCount = frames;
        for (std::uint32_t f = 0; f < frames; ++f)
            for (std::uint32_t b = 0; b < bones; ++b)
                a.keys.push_back(Placed(static_cast<float>(f), static_cast<float>(b), 0));
        return a;
    };
    struct Case {
        const char* name;
        const vgfread::Model* model;
        vgfread::Animation anim; // none when it has no frames
        std::string note;        // in the output; "" for none
    };
    // The length cases need times that do not increase as 32-bit floats: a step of zero, a
    // negative one, the smallest positive float, and one so long that the last of 5500 frames
    // begins 5499 · 3e38, about 1.65e42, host units in. The model with odd normals is listed twice
    // because a case checks one note.
    const Case cases[] = {
        {"weights", &weights, {}, "3 vertices have weights that do not sum to 1"},
        {"far-bones", &far, clip(2, 2, 33.0f), "1 bone lies too far from its parent"},
        {"far-keys", &weights,
         [&] {
             // With two bones, keys 0 and 1 are bones 0 and 1 in frame 0. They lie 6e38 apart
             // there, and the rest placements stay ordinary, so the limit is met in the animation
             // alone.
             vgfread::Animation a = clip(2, 2, 33.0f);
             a.keys[1] = Placed(3e38f, 0, 0);
             a.keys[0] = Placed(-3e38f, 0, 0);
             return a;
         }(),
         "1 bone lies too far from its parent"},
        {"zero-length", &weights, clip(2, 3, 0.0f),
         "its frame length 0 gives its frames no "
         "increasing times"},
        {"negative-length", &weights, clip(2, 3, -33.0f), "its frame length -33 gives"},
        {"tiny-length", &weights, clip(2, 3, 1e-45f), "gives its frames no increasing times"},
        {"huge-length", &one, clip(1, 5500, 3e38f), "its frame length 3e+38 gives"},
        {"latin1-prop-name", &prop, {}, ""},
        {"bone-twice-odd-normals", &twice, {}, "1 vertex has a normal of no length"},
        {"bone-twice-odd-normals", &twice, {}, "1 vertex has a normal not of unit length"},
    };
    // The files of both forms, gathered so that the validator can take them in a single run at the
    // end.
    std::vector<std::string> written;
    for (const char* form : {"editable", "playback"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + form + " form");
            const std::string base = scratch_.Path(std::string("odd-") + c.name + "-" + form);
            WriteFile(base + ".vgf", Encode(*c.model));
            std::vector<std::string> args = {"to-gltf", base + ".vgf", "--form",
                                             form,      "-o",          base + ".glb"};
            if (c.anim.frameCount > 0) {
                WriteFile(base + ".vak", Encode(c.anim));
                // Position 2 is right after the input file, ahead of --form and -o.
                args.insert(args.begin() + 2, {"--anim", base + ".vak"});
            }
            const Outcome o = Vgfexp(args);
            ASSERT_EQ(o.status, 0) << o.err;
            if (!c.note.empty()) {
                EXPECT_NE(o.out.find("vgfexp: note: " + base + ".glb: "), std::string::npos)
                    << o.out;
            }
            EXPECT_NE(o.out.find(c.note), std::string::npos) << o.out;
            EXPECT_NE(o.out.find(std::string(", ") + form + " form\n"), std::string::npos) << o.out;
            const std::vector<std::uint8_t> glb = ReadFile(base + ".glb");
            // Compared with an empty list instead of testing for emptiness, so a failure prints
            // the rules that were broken.
            EXPECT_EQ(vgfgltf::CheckGlb(glb), std::vector<std::string>{});
            written.push_back(base + ".glb");
        }
        // Reads back the file the loop above wrote for this case, so the name must be put together
        // in the same way as base.
        const Glb named =
            Parse(ReadFile(scratch_.Path(std::string("odd-latin1-prop-name-") + form + ".glb")));
        bool found = false;
        for (const json& node : named.doc["nodes"])
            found = found || node.value("name", "") == "\xc2\x80hand\xc3\xbf";
        EXPECT_TRUE(found) << "the prop's name, each byte a Latin-1 character (" << form << ")";
    }
    // The validator itself, when the build folder has it (scripts/validate-gltf.sh
    // installs it) and node runs.
    const std::string validator = VGFEXP_GLTF_VALIDATOR_DIR;
    // node is tried only if the package is there. Without either one the test ends here, with the
    // checks already made standing on their own.
    if (!fs::exists(validator + "/gltf-validator/package.json") ||
        std::system("node --version > /dev/null 2>&1") != 0) {
        std::printf("the Khronos validator is not installed in %s; only our checks ran\n",
                    validator.c_str());
        return;
    }
    // Paths are put in quotes so that spaces in a folder's name do not split them.
    std::string command = "node \"" + std::string(VGFEXP_SOURCE_DIR) +
                          "/scripts/validate-gltf.mjs\" \"" + validator + "\"";
    for (const std::string& w : written)
        command += " \"" + w + "\"";
    // The order matters: standard output goes to the file first, then errors are sent to the same
    // place, so the report printed on failure holds both.
    command += " > \"" + scratch_.Path("validator.txt") + "\" 2>&1";
    const int status = std::system(command.c_str());
    const std::vector<std::uint8_t> report = ReadFile(scratch_.Path("validator.txt"));
    EXPECT_EQ(status, 0) << std::string(report.begin(), report.end());
}

} // namespace

namespace {

// A vertex that the game draws at rest beyond the 32-bit floats (its bone
// 3·10³⁸ units out, the vertex 2·10³⁸ further) has no glTF position in the
// editable form as it stands: it rests at the floats' edge there, with a note,
// and both forms keep glTF's rules.
TEST(ToGltfOddFiles, EditableFormKeepsAVertexRestingBeyondFloatsWithinThemWithANote) {
    vgfread::Model m;
    m.bones = {Placed(3e38f, 0, 0)};
    m.vertices = {At(2e38f, 0, 0, 0), At(0, 1, 0, 0), At(0, 0, 1, 0)};
    m.faces = {{{0, 1, 2}}};
    std::vector<std::string> notes;
    const std::vector<std::uint8_t> editable = vgfgltf::BuildEditableGlb(m, {}, &notes);
    EXPECT_EQ(vgfgltf::CheckGlb(editable), std::vector<std::string>{});
    EXPECT_EQ(notes, std::vector<std::string>{
                         "1 vertex rests beyond the 32-bit floats; glTF's are at their edge"});
    const Glb g = Parse(editable);
    // Reads the accessor's max, which glTF requires for POSITION. Its x must be the largest float
    // itself: 3e38 + 2e38 = 5e38 would have become infinite.
    EXPECT_EQ(
        g.doc["accessors"][g.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>()]
             ["max"][0]
                 .get<float>(),
        std::numeric_limits<float>::max());
    // The playback form keeps the vertex at its own 2e38, which fits, and leaves the bone's 3e38
    // to the joint. The two are not added in the file, so no note is due.
    std::vector<std::string> playbackNotes;
    EXPECT_EQ(vgfgltf::CheckGlb(vgfgltf::BuildGlb(m, {}, &playbackNotes)),
              std::vector<std::string>{});
    EXPECT_EQ(playbackNotes, std::vector<std::string>{}) << "its position is the file's there";
}

} // namespace
