// Characters made and exported by Blender (tests/blender), by every route
// (.glb, .fbx, .dae), against the pose Blender itself evaluates: bone heads
// at rest and at sampled frames, the bones' motion since rest, vertices bound
// to one bone, and empties hung from bones (prop points).
//
// The truth is in Blender's world coordinates, which are the host's (z up,
// the character facing -y, metres). Bones are measured in the imported host
// scene, by name; vertices and prop points in the exported .vgf and .vak,
// whose axes exchange the host's y and z. An import with a scale of its own
// is measured against the truth with every length multiplied by the factor
// that scale gives.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "Support.h"

namespace importtest {
namespace {

using nlohmann::json;

fs::path BlenderDir() {
    return fs::path(VGFEXP_SOURCE_DIR) / "tests" / "blender" / "characters";
}

M4 FromJson(const json& j) {
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j2 = 0; j2 < 4; ++j2)
            r.m[i][j2] = j[static_cast<size_t>(i)][static_cast<size_t>(j2)].get<double>();
    return r;
}

V3 Trans(const M4& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}

// The host's matrices are row vectors: rows 0..2 the axes, row 3 the
// translation.
M4 FromHost(const Matrix3& h) {
    M4 r;
    for (int j = 0; j < 4; ++j) {
        const Point3 row = h.GetRow(j);
        r.m[0][j] = row.x;
        r.m[1][j] = row.y;
        r.m[2][j] = row.z;
    }
    return r;
}

// The exported files' axes: the host's y and z exchanged.
V3 ToFileAxes(const V3& p) {
    return {p[0], p[2], p[1]};
}
M4 ToFileAxes(const M4& m) {
    static const int s[3] = {0, 2, 1};
    M4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m.m[s[i]][s[j]];
        r.m[i][3] = m.m[s[i]][3];
    }
    return r;
}

// The rotation part with its axes made unit length.
M4 Rotation(const M4& m) {
    M4 r;
    for (int j = 0; j < 3; ++j) {
        const V3 c = Unit({m.m[0][j], m.m[1][j], m.m[2][j]});
        for (int i = 0; i < 3; ++i)
            r.m[i][j] = c[static_cast<size_t>(i)];
    }
    return r;
}

// The angle, in degrees, of the rotation taking a to b.
double AngleBetween(const M4& a, const M4& b) {
    const M4 d = Mul(Transpose3(Rotation(a)), Rotation(b));
    const double c = std::max(-1.0, std::min(1.0, (d.m[0][0] + d.m[1][1] + d.m[2][2] - 1) / 2));
    return std::acos(c) * 180.0 / 3.14159265358979323846;
}

vgfread::Transform Lerp(const vgfread::Transform& a, const vgfread::Transform& b, double f) {
    vgfread::Transform r;
    const auto mix = [f](double x, double y) { return static_cast<float>(x + (y - x) * f); };
    r.translation = {mix(a.translation.x, b.translation.x), mix(a.translation.y, b.translation.y),
                     mix(a.translation.z, b.translation.z)};
    const double dot = a.rotation.x * b.rotation.x + a.rotation.y * b.rotation.y +
                       a.rotation.z * b.rotation.z + a.rotation.w * b.rotation.w;
    const double sign = dot < 0 ? -1.0 : 1.0;
    double q[4] = {a.rotation.x + (sign * b.rotation.x - a.rotation.x) * f,
                   a.rotation.y + (sign * b.rotation.y - a.rotation.y) * f,
                   a.rotation.z + (sign * b.rotation.z - a.rotation.z) * f,
                   a.rotation.w + (sign * b.rotation.w - a.rotation.w) * f};
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    r.rotation = {static_cast<float>(q[0] / l), static_cast<float>(q[1] / l),
                  static_cast<float>(q[2] / l), static_cast<float>(q[3] / l)};
    return r;
}

struct Errors {
    double restBones = 0;   // bone heads at rest, relative to the size
    double keys = 0;        // bone heads at sampled frames, relative
    double keyDegrees = 0;  // the bones' motion since rest, degrees
    double vertices = 0;    // rigid vertices at rest and at sampled frames, relative
    double props = 0;       // prop points' positions, relative
    double propDegrees = 0; // prop points' orientation, degrees
    std::size_t bones = 0;
    std::size_t propCount = 0; // on bones, and on the armature object
    std::map<std::string, std::size_t> warnings;
    std::string Warnings() const {
        std::string s;
        for (const auto& [code, n] : warnings)
            s += (s.empty() ? "" : ", ") + code + " " + std::to_string(n);
        return s.empty() ? "none" : s;
    }
};

// The host node of a Blender bone or object: the same name, or COLLADA's
// id ("Armature_Hips").
scene::Node* FindHostNode(const vgfimport::ImportResult& r, const std::string& name) {
    std::string id = name;
    std::replace(id.begin(), id.end(), '.', '_');
    for (scene::Node* n : r.nodes)
        if (name == n->GetName())
            return n;
    for (scene::Node* n : r.nodes) {
        const std::string own = n->GetName();
        if (own.size() > id.size() && own.compare(own.size() - id.size(), id.size(), id) == 0 &&
            own[own.size() - id.size() - 1] == '_')
            return n;
    }
    return nullptr;
}

// The truth's lengths multiplied by `factor`.
M4 Scaled(M4 m, double factor) {
    for (int i = 0; i < 3; ++i)
        m.m[i][3] *= factor;
    return m;
}
V3 Scaled(const V3& v, double factor) {
    return {v[0] * factor, v[1] * factor, v[2] * factor};
}

// Imports `file` with `clip` on the timeline (and `scale`, 0 for the file's
// own unit) and measures it against the truth's action of that name (the
// first action when `clip` is empty), the truth's lengths multiplied by
// `factor`. The bones' heads are those of the host scene: Blender's with
// the bones' own frames (`frames` Source), the root's with shared frames.
Errors Measure(
    const std::string& file, const json& truth, const std::string& clip, const std::string& action,
    ScratchDir& dir, vgfimport::ImportResult* out = nullptr, double scale = 0.0,
    double factor = 1.0,
    vgfimport::ImportOptions::BoneFrames frames = vgfimport::ImportOptions::BoneFrames::Source) {
    Errors e;
    vgfimport::ImportOptions options;
    options.clip = clip;
    options.scale = scale;
    options.boneFrames = frames;
    vgfimport::ImportResult r = vgfimport::ImportFile(file, options);
    EXPECT_TRUE(r.ok()) << file << ": " << r.error;
    if (!r.ok())
        return e;
    for (const vgfimport::Warning& w : r.warnings)
        ++e.warnings[w.code];
    e.bones = r.boneCount;
    const double size = truth["size"].get<double>() * factor;
    const json* act = nullptr;
    for (const json& a : truth["actions"])
        if (a["name"] == action)
            act = &a;
    EXPECT_NE(act, nullptr) << action;
    if (act == nullptr)
        return e;
    const double fps = truth["fps"].get<double>();
    auto hostTime = [&](const json& frame) {
        return options.clipStart +
               static_cast<int>(std::llround(frame["seconds"].get<double>() * 4800.0));
    };
    (void)fps;

    // Bones, in the host scene.
    for (const json& b : truth["bones"]) {
        scene::Node* n = FindHostNode(r, b["name"]);
        EXPECT_NE(n, nullptr) << file << ": no node for bone " << b["name"];
        if (n == nullptr)
            continue;
        const M4 rest = Scaled(FromJson(b["rest"]), factor);
        const M4 host0 = FromHost(n->GetNodeTM(0));
        e.restBones = std::max(e.restBones, Len(Sub(Trans(host0), Trans(rest))) / size);
        for (const json& f : (*act)["frames"]) {
            const M4 pose = Scaled(FromJson(f["bones"][b["name"].get<std::string>()]), factor);
            const M4 host = FromHost(n->GetNodeTM(hostTime(f)));
            e.keys = std::max(e.keys, Len(Sub(Trans(host), Trans(pose))) / size);
            // The motion since rest, in world axes.
            const M4 truthMotion = Mul(Rotation(pose), Transpose3(Rotation(rest)));
            const M4 hostMotion = Mul(Rotation(host), Transpose3(Rotation(host0)));
            e.keyDegrees = std::max(e.keyDegrees, AngleBetween(truthMotion, hostMotion));
        }
    }

    // Vertices and prop points, in the exported files.
    const Export modelRun = ExportModel(*r.scene, dir.File("m.vgf"));
    EXPECT_EQ(modelRun.result, 1) << modelRun.LastMessage();
    const Export animRun = ExportAnim(*r.scene, dir.File("m.vak"));
    EXPECT_EQ(animRun.result, 1) << animRun.LastMessage();
    vgfread::Model model;
    vgfread::Animation anim;
    vgfread::Diagnostics diagnostics;
    if (vgfread::LoadModel(modelRun.path, model, diagnostics) != vgfread::Result::Success ||
        vgfread::LoadAnimation(animRun.path, anim, diagnostics) != vgfread::Result::Success) {
        ADD_FAILURE() << file << ": the exported files do not load";
        return e;
    }
    auto restBone = [&](std::uint8_t b) { return BoneMatrix(model.bones[b]); };
    // The exported pose at a host time, between the two frames around it.
    auto poseAt = [&](int time) {
        const double k = (time - options.clipStart) / static_cast<double>(anim.frameLength);
        const auto k0 =
            std::min(static_cast<std::uint32_t>(std::max(0.0, std::floor(k))), anim.frameCount - 1);
        const std::uint32_t k1 = std::min(k0 + 1, anim.frameCount - 1);
        const double f = std::min(1.0, std::max(0.0, k - k0));
        return [&anim, k0, k1, f](std::uint8_t b) {
            return BoneMatrix(Lerp(anim.Key(k0, b), anim.Key(k1, b), f));
        };
    };
    auto world = [&](const vgfread::Vertex& v, auto bone) {
        const V3 p{v.position.x, v.position.y, v.position.z};
        return v.boneIndices[0] == vgfread::kNoBone ? p : Point(Blend(v, bone), p);
    };
    for (std::size_t i = 0; i < truth["vertices"].size(); ++i) {
        const json& tv = truth["vertices"][i];
        const V3 expected = ToFileAxes(Scaled(tv["rest"].get<V3>(), factor));
        std::size_t best = 0;
        double bestError = 1e300;
        for (std::size_t v = 0; v < model.vertices.size(); ++v) {
            const double d = Len(Sub(world(model.vertices[v], restBone), expected));
            if (d < bestError) {
                bestError = d;
                best = v;
            }
        }
        e.vertices = std::max(e.vertices, bestError / size);
        for (const json& f : (*act)["frames"]) {
            const V3 moved = world(model.vertices[best], poseAt(hostTime(f)));
            const V3 want = ToFileAxes(Scaled(f["vertices"][i].get<V3>(), factor));
            e.vertices = std::max(e.vertices, Len(Sub(moved, want)) / size);
        }
    }
    for (const json& te : truth["empties"]) {
        const vgfread::PropPoint* p = nullptr;
        for (const vgfread::PropPoint& q : model.propPoints)
            if (q.name == te["name"])
                p = &q;
        EXPECT_NE(p, nullptr) << file << ": no prop point " << te["name"];
        if (p == nullptr)
            continue;
        const bool onBone = !te["bone"].get<std::string>().empty();
        EXPECT_EQ(p->bone != vgfread::kNoBone, onBone) << file << ": " << te["name"];
        ++e.propCount;
        vgfread::Transform local;
        local.translation = p->position;
        local.rotation = p->rotation;
        auto check = [&](const M4& base, const M4& truthWorld) {
            const M4 got = Mul(base, BoneMatrix(local));
            const M4 want = ToFileAxes(Scaled(truthWorld, factor));
            e.props = std::max(e.props, Len(Sub(Trans(got), Trans(want))) / size);
            e.propDegrees = std::max(e.propDegrees, AngleBetween(got, want));
        };
        if (!onBone) {
            // On an object (the armature, a mesh): relative to that object
            // as Blender shows it (its own scale included), in the import's
            // lengths.
            const json& parent = truth["objects"][te["parent"].get<std::string>()];
            check(ToFileAxes(Scaled(FromJson(parent), factor)), FromJson(te["rest"]));
            continue;
        }
        check(restBone(p->bone), FromJson(te["rest"]));
        for (const json& f : (*act)["frames"])
            check(poseAt(hostTime(f))(p->bone),
                  FromJson(f["empties"][te["name"].get<std::string>()]));
    }
    if (out != nullptr)
        *out = std::move(r);
    return e;
}

void Print(const std::string& name, const Errors& e) {
    std::printf("[ info ] %-22s bones %2zu  rest %.1e  keys %.1e (%.2f deg)  vertices %.1e  props "
                "%.1e (%.2f deg)  warnings: %s\n",
                name.c_str(), e.bones, e.restBones, e.keys, e.keyDegrees, e.vertices, e.props,
                e.propDegrees, e.Warnings().c_str());
}

json ReadTruth(const fs::path& path) {
    std::ifstream in(path);
    return json::parse(in);
}

struct Route {
    const char* character;
    const char* extension;
    const char* clip;    // as the importer names it
    const char* action;  // in the truth
    double scale = 0.0;  // the import's scale; 0 for the file's own unit
    double factor = 1.0; // the truth's lengths times this
};

std::ostream& operator<<(std::ostream& out, const Route& r) {
    out << r.character << "." << r.extension << " " << r.action;
    if (r.scale > 0.0)
        out << " scale " << r.scale;
    return out;
}

class BlenderRoute : public ::testing::TestWithParam<Route> {};

// Every character by every route lands where Blender shows it. Rest and
// rigid vertices are exact up to float precision; keys carry the exporter's
// per-frame sampling (frames of 33 host units) against Blender's curves,
// interpolated here as an engine would.
TEST_P(BlenderRoute, LandsWhereBlenderShowsIt) {
    const Route& route = GetParam();
    const fs::path base = BlenderDir() / route.character;
    const json truth = ReadTruth(base.string() + ".truth.json");
    ScratchDir dir;
    const std::string file = base.string() + "." + route.extension;
    const Errors e =
        Measure(file, truth, route.clip, route.action, dir, nullptr, route.scale, route.factor);
    std::ostringstream name;
    name << route;
    Print(name.str(), e);
    EXPECT_EQ(e.bones, truth["bones"].size()) << "one bone per Blender bone";
    EXPECT_LT(e.restBones, 1e-6);
    EXPECT_LT(e.keys, 2e-3);
    EXPECT_LT(e.keyDegrees, 1.0);
    EXPECT_LT(e.vertices, 3e-3);
    EXPECT_EQ(e.propCount, truth["empties"].size());
    EXPECT_LT(e.props, 3e-3);
    EXPECT_LT(e.propDegrees, 1.0);
    // With shared frames (the default) the bones rest at one placement, and
    // vertices and prop points land as well.
    ScratchDir sharedDir;
    const Errors shared =
        Measure(file, truth, route.clip, route.action, sharedDir, nullptr, route.scale,
                route.factor, vgfimport::ImportOptions::BoneFrames::Shared);
    Print(name.str() + " shared", shared);
    EXPECT_LT(shared.vertices, 3e-3);
    EXPECT_EQ(shared.propCount, truth["empties"].size());
    EXPECT_LT(shared.props, 3e-3);
    EXPECT_LT(shared.propDegrees, 1.0);
}

// COLLADA holds one clip: the scene as Blender shows it ("(scene)").
const Route kRoutes[] = {
    {"props", "glb", "Walk", "Walk"},
    {"props", "glb", "Wave", "Wave"},
    {"props", "fbx", "Walk", "Walk"},
    {"props", "fbx", "Wave", "Wave"},
    {"props", "dae", "", "(scene)"},
    {"unweighted", "glb", "Walk", "Walk"},
    {"unweighted", "fbx", "Walk", "Walk"},
    {"unweighted", "dae", "", "(scene)"},
    {"moved", "glb", "Walk", "Walk"},
    {"moved", "glb", "Wave", "Wave"},
    {"moved", "fbx", "Walk", "Walk"},
    {"moved", "dae", "", "(scene)"},
    // The armature object scaled (0.5), with a prop on it as well as on bones.
    {"scaled", "glb", "Walk", "Walk"},
    {"scaled", "fbx", "Walk", "Walk"},
    {"scaled", "dae", "", "(scene)"},
    // The import's scale scales every length, prop points' offsets included
    // (FBX from Blender is in centimetres: its scale 1 keeps them).
    {"props", "glb", "Walk", "Walk", 100.0, 100.0},
    {"scaled", "glb", "Walk", "Walk", 100.0, 100.0},
    {"scaled", "glb", "Wave", "Wave", 0.25, 0.25},
    {"scaled", "fbx", "Walk", "Walk", 1.0, 100.0},
    {"scaled", "dae", "", "(scene)", 3.0, 3.0},
};

INSTANTIATE_TEST_SUITE_P(Characters, BlenderRoute, ::testing::ValuesIn(kRoutes));

// Characters kept outside the repository (VGFEXP_BLENDER_EXTRA: a folder of
// <name>.truth.json with <name>.glb/.fbx/.dae beside them, as
// make_characters.py --reexport writes them) are measured and printed.
TEST(BlenderExtra, Measured) {
    const char* extra = std::getenv("VGFEXP_BLENDER_EXTRA");
    if (extra == nullptr)
        GTEST_SKIP() << "VGFEXP_BLENDER_EXTRA is not set";
    for (const auto& entry : fs::directory_iterator(extra)) {
        const std::string p = entry.path().string();
        const std::string suffix = ".truth.json";
        if (p.size() < suffix.size() || p.compare(p.size() - suffix.size(), suffix.size(), suffix))
            continue;
        const std::string base = p.substr(0, p.size() - suffix.size());
        const json truth = ReadTruth(p);
        const std::string action = truth["actions"].empty() ? "" : truth["actions"][0]["name"];
        for (const char* ext : {"glb", "fbx", "dae"}) {
            const std::string file = base + "." + ext;
            if (!fs::exists(file))
                continue;
            ScratchDir dir;
            // COLLADA holds the scene as Blender shows it; the other routes
            // each action, under its name or as the first clip.
            const bool collada = std::string(ext) == "dae";
            std::string error;
            bool named = false;
            for (const vgfimport::ClipInfo& c : vgfimport::ListClips(file, &error))
                named = named || c.name == action;
            Print(fs::path(base).filename().string() + "." + ext,
                  Measure(file, truth, collada || !named ? "" : action,
                          collada ? "(scene)" : action, dir));
        }
    }
}

} // namespace
} // namespace importtest

namespace importtest {
namespace {

// The bone names of an import in the description's order, as Blender names
// them: COLLADA's ids carry the armature's name and '_' for '.'.
std::vector<std::string> BoneList(const std::string& file, std::string* root = nullptr) {
    const vgfimport::ImportResult r = vgfimport::DescribeFile(file);
    EXPECT_TRUE(r.ok()) << file << ": " << r.error;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < r.desc.nodes.size(); ++i) {
        const scenefile::NodeDesc& n = r.desc.nodes[i];
        if (!n.controller)
            continue;
        std::string name = n.name;
        if (name.rfind("Armature_", 0) == 0)
            name = name.substr(9);
        std::replace(name.begin(), name.end(), '.', '_');
        names.push_back(name);
        if (root != nullptr && static_cast<int>(i) == r.skeletonRoot)
            *root = name;
    }
    return names;
}

// One character gives one bone list by every route, so that animations made
// from any of its files fit its model; an added "no weight" joint does not
// become the root.
TEST(BlenderRoutes, GiveTheSameBoneList) {
    struct Case {
        std::string dir, character;
        std::vector<std::string> routes;
    };
    const std::string shared = (TestData() / "blender").string();
    const std::vector<Case> cases = {
        {BlenderDir().string(), "props", {"glb", "fbx", "dae"}},
        {BlenderDir().string(), "unweighted", {"glb", "fbx", "dae"}},
        {BlenderDir().string(), "moved", {"glb", "fbx", "dae"}},
        {BlenderDir().string(), "scaled", {"glb", "fbx", "dae"}},
        {shared, "d_weights", {"glb", "fbx"}},
        {shared, "a_basic", {"glb", "fbx"}},
    };
    for (const Case& c : cases) {
        const std::string first = c.dir + "/" + c.character + "." + c.routes[0];
        if (!fs::exists(first))
            continue;
        std::string root;
        const std::vector<std::string> want = BoneList(first, &root);
        EXPECT_EQ(root, "Hips") << first;
        EXPECT_EQ(std::count(want.begin(), want.end(), "neutral_bone"), 0) << first;
        for (std::size_t k = 1; k < c.routes.size(); ++k) {
            const std::string file = c.dir + "/" + c.character + "." + c.routes[k];
            std::string otherRoot;
            EXPECT_EQ(BoneList(file, &otherRoot), want) << file << " against " << first;
            EXPECT_EQ(otherRoot, root) << file;
        }
    }
}

} // namespace
} // namespace importtest

namespace importtest {
namespace {

// Blender's FBX holds every action twice ("Walk" and "Armature|Walk" with
// the same keys): each is listed once and either name chooses it. Blender's
// COLLADA holds the scene sampled over its whole range: the clip says where
// it moves. FBX lengths are centimetres: the import makes them metres.
TEST(BlenderClips, ListedOnceWithTheirMotionAndUnits) {
    struct Case {
        std::string file;
        std::vector<std::string> names;                // listed, in order
        std::vector<std::vector<std::string>> merged;  // per listed clip
        std::vector<std::pair<double, double>> motion; // seconds from the start
        double scale;
    };
    const std::string shared = (TestData() / "blender").string() + "/";
    const std::string own = BlenderDir().string() + "/";
    const std::vector<Case> cases = {
        {shared + "a_basic.fbx",
         {"Walk", "Wave"},
         {{"Armature|Walk"}, {"Armature|Wave"}},
         {{0, 32 / 24.0}, {0, 40 / 24.0}},
         0.01},
        // Blender bakes the NLA tracks into "Armature|..." when another
        // track moves the same bones: not the same keys, not merged.
        {own + "props.fbx",
         {"Walk", "Wave", "Armature|Walk", "Armature|Wave"},
         {{}, {}, {}, {}},
         {{0, 32 / 24.0}, {0, 20 / 24.0}, {0, 32 / 24.0}, {0, 20 / 24.0}},
         0.01},
        {own + "props.dae", {"Armature_Armature"}, {{}}, {{0, 32 / 24.0}}, 1.0},
        {own + "props.glb", {"Walk", "Wave"}, {{}, {}}, {{0, 32 / 24.0}, {0, 20 / 24.0}}, 1.0},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.file))
            continue;
        std::string error;
        const std::vector<vgfimport::ClipInfo> clips = vgfimport::ListClips(c.file, &error);
        ASSERT_EQ(clips.size(), c.names.size()) << c.file << " " << error;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            EXPECT_EQ(clips[i].name, c.names[i]) << c.file;
            EXPECT_EQ(clips[i].merged, c.merged[i]) << c.file << " " << c.names[i];
            EXPECT_NEAR(clips[i].motionStart - clips[i].start, c.motion[i].first, 1e-4)
                << c.file << " " << c.names[i];
            EXPECT_NEAR(clips[i].motionEnd - clips[i].start, c.motion[i].second, 1e-4)
                << c.file << " " << c.names[i];
            for (const std::string& m : c.merged[i]) {
                vgfimport::ImportOptions options;
                options.clip = m;
                const vgfimport::ImportResult r = vgfimport::DescribeFile(c.file, options);
                EXPECT_EQ(r.clip, static_cast<int>(i)) << c.file << " " << m << ": " << r.error;
            }
        }
        const vgfimport::ImportResult r = vgfimport::DescribeFile(c.file);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_DOUBLE_EQ(r.scale, c.scale) << c.file;
        // --scale replaces the file's unit.
        vgfimport::ImportOptions given;
        given.scale = 2.0;
        EXPECT_DOUBLE_EQ(vgfimport::DescribeFile(c.file, given).scale, 2.0) << c.file;
    }
}

} // namespace
} // namespace importtest
