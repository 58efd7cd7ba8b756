// The importer's steps on their own, with small inputs made here: the axis
// mapping, the clip choice and its length, node ids, prop marks, skin
// influences, the limits' warnings, and the description without a scene.
#include <assimp/anim.h>
#include <assimp/mesh.h>
#include <assimp/metadata.h>

#include <cmath>
#include <limits>

#include "Support.h"
#include "import/Axes.h"
#include "import/Clips.h"
#include "import/Meshes.h"
#include "import/Nodes.h"
#include "import/Props.h"
#include "import/Warnings.h"
#include "vgfexp/core/Limits.h"

namespace importtest {
namespace {

using vgfimport::Vec3d;

// Runs single steps of the importer on small tables of cases, streaming the case into the
// expectations so that a failure names its row. Inputs are plain values or Assimp structures
// filled by hand: metadata, a mesh with bones, animation keys. AxesCase feeds a parameterized
// test, while the other tables are local to their tests. Two tests read a shared asset instead and
// go through DescribeFile, and one of them continues to the built scene and the exported bytes.
struct AxesCase {
    const char* what;
    const char* format;
    // FBX settings; up < 0: none given.
    int up, upSign, front, frontSign, coord, coordSign;
    // The file's unit vectors of right, up and front.
    Vec3d right, upward, frontward;
};

// GoogleTest prints a parameter with this operator when a case fails; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const AxesCase& c) {
    return out << c.what;
}

class Axes : public ::testing::TestWithParam<AxesCase> {};

TEST_P(Axes, FileRightUpAndFrontBecomeTheHosts) {
    const AxesCase& c = GetParam();
    aiMetadata meta;
    // Without settings the metadata stays empty but is still passed, so these rows test absent
    // keys and not a null pointer.
    if (c.up >= 0) {
        // Metadata keeps the type along with the value, so the integers are added explicitly as
        // 32-bit ones.
        meta.Add("UpAxis", int32_t(c.up));
        meta.Add("UpAxisSign", int32_t(c.upSign));
        meta.Add("FrontAxis", int32_t(c.front));
        meta.Add("FrontAxisSign", int32_t(c.frontSign));
        meta.Add("CoordAxis", int32_t(c.coord));
        meta.Add("CoordAxisSign", int32_t(c.coordSign));
    }
    // A scale other than 1 shows whether it is applied exactly once: left out, the vectors would
    // have length 1, and applied twice, 6.25.
    const double scale = 2.5;
    const vgfimport::Mat4 a = vgfimport::HostAxes(vgfimport::AxesOfFile(c.format, &meta), scale);
    auto expectNear = [&](const Vec3d& got, const Vec3d& want, const char* axis) {
        EXPECT_NEAR(got.x, want.x, 1e-12) << axis;
        EXPECT_NEAR(got.y, want.y, 1e-12) << axis;
        EXPECT_NEAR(got.z, want.z, 1e-12) << axis;
    };
    // The host: right +x, up +z, front -y.
    expectNear(vgfimport::TransformVector(a, c.right), {scale, 0, 0}, "right");
    expectNear(vgfimport::TransformVector(a, c.upward), {0, 0, scale}, "up");
    expectNear(vgfimport::TransformVector(a, c.frontward), {0, -scale, 0}, "front");
    // The origin is mapped as a point, since TransformVector on directions would not show an
    // offset.
    EXPECT_TRUE(vgfimport::TransformPoint(a, {}).x == 0.0) << "no translation";
}

// Axis numbers 0, 1, 2 stand for x, y, z, each followed by its sign. In the row with -x right, up
// 2 1, front 1 1 and coord 0 -1 give up (0,0,1), front (0,1,0) and right (-1,0,0). The COLLADA row
// carries settings that say z up and still expects y up, so there the format decides and not the
// metadata. Unusable FBX settings fall back as a whole, not axis by axis.
INSTANTIATE_TEST_SUITE_P(
    Import, Axes,
    ::testing::Values(
        AxesCase{
            "glTF is y up, +z front", "glTF", -1, 0, 0, 0, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        AxesCase{"COLLADA comes y up from the reader",
                 "COLLADA",
                 2,
                 1,
                 1,
                 -1,
                 0,
                 1,
                 {1, 0, 0},
                 {0, 1, 0},
                 {0, 0, 1}},
        AxesCase{"FBX y up as glTF", "FBX", 1, 1, 2, 1, 0, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        AxesCase{"FBX z up, -y front", "FBX", 2, 1, 1, -1, 0, 1, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        AxesCase{"FBX z up, +y front, -x right",
                 "FBX",
                 2,
                 1,
                 1,
                 1,
                 0,
                 -1,
                 {-1, 0, 0},
                 {0, 0, 1},
                 {0, 1, 0}},
        AxesCase{"FBX without settings is taken as glTF",
                 "FBX",
                 -1,
                 0,
                 0,
                 0,
                 0,
                 0,
                 {1, 0, 0},
                 {0, 1, 0},
                 {0, 0, 1}},
        AxesCase{"FBX naming one axis twice is taken as glTF",
                 "FBX",
                 2,
                 1,
                 2,
                 1,
                 0,
                 1,
                 {1, 0, 0},
                 {0, 1, 0},
                 {0, 0, 1}},
        AxesCase{"FBX naming an axis beyond z is taken as glTF",
                 "FBX",
                 3,
                 1,
                 1,
                 1,
                 0,
                 1,
                 {1, 0, 0},
                 {0, 1, 0},
                 {0, 0, 1}}));

TEST(ImportSteps, ClipsAreChosenByNameBeforeIndex) {
    std::vector<vgfimport::ClipInfo> clips(3);
    clips[0].name = "Walk";
    clips[1].name = "0"; // a name that reads as an index
    clips[2].name = "Run";
    // Asking for "0" gives clip 1, which bears that name, while "2" matches no name and is read as
    // an index. "2x" must not pass as 2, so the whole text has to be a number. The errors are
    // expected to list the file's clips with their indices.
    const struct {
        const char* asked;
        int chosen;
        const char* error; // a part of the error, or empty
    } cases[] = {
        {"", 0, ""},
        {"Run", 2, ""},
        {"0", 1, ""},
        {"2", 2, ""},
        {"3", -1, "2 'Run'"},
        {"-1", -1, "no clip '-1'"},
        {"2x", -1, "0 'Walk', 1 '0'"},
        {"Dance", -1, "its clips: 0 'Walk'"},
    };
    for (const auto& c : cases) {
        // A new string for each case, so that a message left by an earlier row cannot satisfy a
        // later one.
        std::string error;
        EXPECT_EQ(vgfimport::ChooseClip(clips, c.asked, error), c.chosen) << c.asked;
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.asked;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.asked << ": " << error;
        }
    }
    std::string error;
    // Without clips, asking for nothing also returns -1 but leaves the error empty: -1 alone does
    // not mean failure, and a caller has to look at the error too.
    EXPECT_EQ(vgfimport::ChooseClip({}, "", error), -1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(vgfimport::ChooseClip({}, "Walk", error), -1);
    EXPECT_NE(error.find("no clips"), std::string::npos) << error;
}

TEST(ImportSteps, AClipMustEndWithinTheHostsTime) {
    vgfimport::ClipInfo clip;
    clip.name = "Long";
    // The clip does not start at zero, so its length is end minus start: an end of 12 is 10
    // seconds, which at 4800 ticks from 160 ends at 48160.
    clip.start = 2.0;
    // The largest int is exact in a double, so the two rows around the limit differ by one whole
    // tick.
    const double last = std::numeric_limits<int>::max();
    // At 1e9 ticks, 10 seconds need 1e10, beyond an int. A clip of no length fits even when it
    // starts on the last host time. The 4e5 second rows need 1.92e9 ticks plus 160, which the
    // host's time can hold, so only maxClipSeconds decides between them; a length equal to that
    // limit is still accepted.
    const struct {
        double end;
        double ticksPerSecond;
        int clipStart;
        bool fits;
        // The longest clip imported: these cases are about the host's time,
        // so no length limit unless one is given.
        double maxClipSeconds = std::numeric_limits<double>::infinity();
    } cases[] = {
        {12.0, 4800.0, 160, true},
        // The last key on the last host time still fits; one unit more not.
        {2.0 + (last - 160.0) / 4800.0, 4800.0, 160, true},
        {2.0 + (last - 159.0) / 4800.0, 4800.0, 160, false},
        {12.0, 1e9, 160, false},
        {12.0, std::numeric_limits<double>::max(), 160, false},
        {2.0, 1e300, std::numeric_limits<int>::max(), true}, // no length at all
        // The longest plausible clip, at the default limit and a raised one.
        {3602.0, 4800.0, 160, true, 3600.0},
        {3602.5, 4800.0, 160, false, 3600.0},
        {2.0 + 4e5, 4800.0, 160, false, 3600.0},
        {2.0 + 4e5, 4800.0, 160, true, 5e5},
    };
    for (const auto& c : cases) {
        clip.end = c.end;
        vgfimport::ImportOptions options;
        options.ticksPerSecond = c.ticksPerSecond;
        options.clipStart = c.clipStart;
        options.maxClipSeconds = c.maxClipSeconds;
        const std::string error = vgfimport::CheckClipLength(clip, options);
        EXPECT_EQ(error.empty(), c.fits) << c.end << " s at " << c.ticksPerSecond << ": " << error;
        if (!c.fits) {
            // The message has to name the clip, whichever of the two limits refused it.
            EXPECT_NE(error.find("'Long'"), std::string::npos) << error;
        }
    }
}

TEST(Import, AClipTooLongForTheHostIsRefusedWithItsReason) {
    // Before, host times wrapped around and the import failed on a range
    // "ending" before its start, or kept keys out of order.
    REQUIRE_ASSET(path, "gltf/Fox.glb");
    vgfimport::ImportOptions options;
    // At this rate an int of ticks runs out after about 2.1 seconds, so an ordinary clip is
    // already too long.
    options.ticksPerSecond = 1e9;
    const vgfimport::ImportResult r = vgfimport::DescribeFile(path, options);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("'Survey'"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("host's last time"), std::string::npos) << r.error;
}

// Builds a flat tree, with names and the name index filled in and no parent links set here.
vgfimport::NodeTree Tree(const std::vector<std::string>& names) {
    vgfimport::NodeTree tree;
    for (const std::string& name : names) {
        // The index is taken before the node is appended; in the other order every name would be
        // listed one too high.
        tree.byName[name].push_back(tree.size());
        tree.nodes.emplace_back();
        tree.nodes.back().name = name;
    }
    return tree;
}

TEST(ImportSteps, NodeIdsAreUniqueAndNeverAnotherNodesName) {
    // "a" twice, "a#1" a node of its own, an empty name.
    const vgfimport::NodeTree tree = Tree({"a", "a", "a#1", "b", ""});
    vgfimport::NodeIds ids(tree);
    // The rows are asked in order of one NodeIds, which remembers what it has given out. A name
    // borne by two nodes is never given plain, so the first "a" already gets a number, and that is
    // 2 because "a#1" belongs to a real node. A name the tree lacks, like "b_mesh", is free the
    // first time and numbered the second.
    const struct {
        const char* name;
        const char* id;
    } asked[] = {{"a", "a#2"},         {"a", "a#3"},          {"a#1", "a#1"}, {"b", "b"},
                 {"", "#1"},           {"b", "b#1"}, // asked again: taken
                 {"b_mesh", "b_mesh"}, {"b_mesh", "b_mesh#1"}};
    for (const auto& a : asked)
        EXPECT_EQ(ids.Unique(a.name), a.id) << "'" << a.name << "'";
}

TEST(ImportSteps, PropsByNameOrMark) {
    // The name counts only by its beginning, in any case of letters and with the underscore:
    // "propeller" and "my_prop_x" are no props. In the UserProperties text each line is a key and
    // a value; quotes, spaces and a carriage return around them do not matter, but the key must
    // match whole, so "vgf_propx" does not count.
    const struct {
        const char* name;
        const char* key; // metadata, or null
        bool truth;
        const char* text; // for a text value, else null
        bool prop;
    } cases[] = {
        {"prop_sword", nullptr, false, nullptr, true},
        {"PROP_Sword", nullptr, false, nullptr, true},
        {"Attach_hand", nullptr, false, nullptr, true},
        {"propeller", nullptr, false, nullptr, false},
        {"my_prop_x", nullptr, false, nullptr, false},
        {"hand", "vgf_prop", true, nullptr, true},
        {"hand", "vgf_prop", false, nullptr, false},
        {"hand", "vgf_prop", false, "Yes", true},
        {"hand", "vgf_prop", false, "no", false},
        {"hand", "UserProperties", false, "size = 2\n\"vgf_prop\" = true\r\n", true},
        {"hand", "UserProperties", false, "vgf_prop = false\nvgf_propx = true", false},
        {"hand", "other", true, nullptr, false},
    };
    for (const auto& c : cases) {
        aiMetadata meta;
        // A text is stored as a string and a truth value as a bool, so the same key is tested in
        // both of its types.
        if (c.key != nullptr && c.text != nullptr)
            meta.Add(c.key, aiString(c.text));
        else if (c.key != nullptr)
            meta.Add(c.key, c.truth);
        EXPECT_EQ(vgfimport::IsMarkedProp(c.name, &meta), c.prop)
            << c.name << " " << (c.key ? c.key : "") << " " << (c.text ? c.text : "");
    }
    // Null metadata is allowed, and then the name alone decides.
    EXPECT_FALSE(vgfimport::IsMarkedProp("hand", nullptr));
}

TEST(ImportSteps, InfluencesAreEveryWeightOnceAndNothingLimited) {
    // The mesh's destructor deletes its bones, their weights and the pointer array, which is why
    // they are allocated with new here and never freed by the test.
    aiMesh mesh;
    mesh.mNumVertices = 3;
    // Six joints on vertex 0 (more than the exporter keeps), joint 11
    // listed twice on vertex 1, weights that count for nothing, and a
    // vertex index beyond the mesh.
    const struct {
        std::vector<std::pair<unsigned, float>> weights;
    } bones[] = {
        {{{0, 0.1f}, {1, 0.25f}, {2, 0.0f}}},
        {{{0, 0.1f}, {1, 0.5f}, {7, 1.0f}}},
        {{{0, 0.1f}, {2, -1.0f}, {2, std::nanf("")}}},
        {{{0, 0.1f}}},
        {{{0, 0.1f}}},
        {{{0, 0.5f}, {1, 0.25f}}},
    };
    // Entry b is the joint of bone b, and 11 stands there twice. Its weights are added per vertex:
    // 0.1 and 0.5 give 0.6 on vertex 0, 0.5 and 0.25 give 0.75 on vertex 1.
    const int joints[] = {10, 11, 12, 13, 14, 11};
    mesh.mNumBones = 6;
    mesh.mBones = new aiBone*[6];
    vgfimport::MeshSkin skin;
    skin.skinned = true;
    for (unsigned b = 0; b < 6; ++b) {
        aiBone* bone = new aiBone;
        bone->mNumWeights = static_cast<unsigned>(bones[b].weights.size());
        bone->mWeights = new aiVertexWeight[bone->mNumWeights];
        for (unsigned w = 0; w < bone->mNumWeights; ++w)
            bone->mWeights[w] =
                aiVertexWeight(bones[b].weights[w].first, bones[b].weights[w].second);
        mesh.mBones[b] = bone;
        skin.joints.emplace_back(joints[b], bone);
    }
    const auto influences = vgfimport::VertexInfluences(&mesh, skin, -1);
    ASSERT_EQ(influences.size(), 3u);
    const vgfimport::Binding first{{10, 0.1f}, {11, 0.6f}, {12, 0.1f}, {13, 0.1f}, {14, 0.1f}};
    EXPECT_EQ(influences[0], first);
    // Five joints remain on this vertex, more than the limit, which shows that this step cuts
    // nothing off.
    EXPECT_GT(first.size(), vgflimits::kMaxInfluences);
    const vgfimport::Binding second{{10, 0.25f}, {11, 0.75f}};
    EXPECT_EQ(influences[1], second);
    // Vertex 2 had only a zero, a negative and a not-a-number weight, so its list is empty and
    // holds no zero entries.
    EXPECT_TRUE(influences[2].empty());

    // Without a skin: every vertex follows the bone given, or nothing.
    vgfimport::MeshSkin none;
    const vgfimport::Binding rigid{{4, 1.0f}};
    for (const auto& list : vgfimport::VertexInfluences(&mesh, none, 4))
        EXPECT_EQ(list, rigid);
    for (const auto& list : vgfimport::VertexInfluences(&mesh, none, -1))
        EXPECT_TRUE(list.empty());
}

// The influences the warning names are the ones the exporter drops: of
// equal weights the earlier listed (the exporter puts the later first), and
// none at or below the floor.
TEST(ImportSteps, DroppedInfluencesAreTheOnesTheExporterDrops) {
    // The dropped entries are positions in the binding, not joint numbers. In "tie at the cut" 0.4
    // and 0.3 stay, two places are left for three weights of 0.1, and the earliest of them,
    // position 1, goes. When all weights lie under the floor it no longer excuses them, and the
    // first of five equal ones is reported as usual.
    const struct {
        const char* name;
        vgfimport::Binding binding;
        std::vector<std::size_t> dropped;
    } cases[] = {
        {"four", {{1, 0.25f}, {2, 0.25f}, {3, 0.25f}, {4, 0.25f}}, {}},
        {"five equal", {{1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {4, 0.2f}, {5, 0.2f}}, {0}},
        {"six equal", {{1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}, {5, 0.5f}, {6, 0.5f}}, {0, 1}},
        {"lightest", {{1, 0.3f}, {2, 0.1f}, {3, 0.2f}, {4, 0.25f}, {5, 0.15f}}, {1}},
        {"tie at the cut", {{1, 0.4f}, {2, 0.1f}, {3, 0.3f}, {4, 0.1f}, {5, 0.1f}}, {1}},
        {"below the floor", {{1, 0.3f}, {2, 0.0005f}, {3, 0.2f}, {4, 0.25f}, {5, 0.25f}}, {}},
        {"at the floor", {{1, 0.3f}, {2, 0.2f}, {3, 0.001f}, {4, 0.25f}, {5, 0.25f}}, {}},
        {"all at the floor",
         {{1, 0.0005f}, {2, 0.0005f}, {3, 0.0005f}, {4, 0.0005f}, {5, 0.0005f}},
         {0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vgfimport::DroppedInfluences(c.binding), c.dropped) << c.name;
}

TEST(ImportSteps, LimitsAreWarnedAboveTheFormatsLimitsOnly) {
    // A count equal to its limit gives no warning, one more does. When both are exceeded, the bone
    // warning comes first.
    const struct {
        std::size_t bones, vertices;
        std::vector<std::string> codes;
    } cases[] = {
        {0, 0, {}},
        {vgflimits::kMaxBones, vgflimits::kMaxModelVertices, {}},
        {vgflimits::kMaxBones + 1, 10, {"bone-limit"}},
        {3, vgflimits::kMaxModelVertices + 1, {"vertex-limit"}},
        {300, 70000, {"bone-limit", "vertex-limit"}},
    };
    for (const auto& c : cases) {
        std::vector<vgfimport::Warning> out;
        // The Warnings object lives only for this statement; what it found stays in the vector it
        // was given.
        vgfimport::Warnings(out).CheckLimits(c.bones, c.vertices);
        std::vector<std::string> codes;
        for (const auto& w : out)
            codes.push_back(w.code);
        EXPECT_EQ(codes, c.codes) << c.bones << " bones, " << c.vertices << " vertices";
    }
    std::vector<vgfimport::Warning> out;
    vgfimport::Warnings(out).CheckLimits(300, 70000);
    // The messages must state the limits as numbers, so this text has to change if a limit does.
    EXPECT_NE(out[0].message.find("at most 255"), std::string::npos) << out[0].message;
    EXPECT_NE(out[1].message.find("at most 65536"), std::string::npos) << out[1].message;
}

TEST(ImportSteps, RepeatedWarningsOfOneNodeOrNameAreReportedOnce) {
    std::vector<vgfimport::Warning> out;
    // One object is used throughout, because it remembers what has been reported; a new one would
    // report the repeats again.
    vgfimport::Warnings w(out);
    w.DuplicateName("Hand", 2);
    w.DuplicateName("Hand", 2);
    EXPECT_FALSE(w.ReportsJointScale(3, {1, 1, 1}));
    // Asking does not count as reporting: the answer is yes here, and the JointScale call below
    // with the same scale still adds its warning.
    EXPECT_TRUE(w.ReportsJointScale(3, {1, 2, 1}));
    // An even scale adds nothing and does not mark the joint as done, so the uneven one on the
    // next line is still reported.
    w.JointScale(3, "Arm", {1, 1, 1}, "in its bind pose"); // even: nothing
    w.JointScale(3, "Arm", {1, 2, 1}, "in its bind pose");
    EXPECT_FALSE(w.ReportsJointScale(3, {-1, 1, 1})); // reported already
    EXPECT_TRUE(w.ReportsJointScale(4, {-1, 1, 1}));
    // Joint 3 already has its scale warning, so a different kind of uneven scale adds no second
    // one. Joint 4 is remembered on its own and gets one.
    w.JointScale(3, "Arm", {-1, 1, 1}, "in its bind pose");
    w.JointScale(4, "Leg", {-1, 1, 1}, "in its bind pose");
    // Shear is remembered apart from scale, so joint 3 is reported once more here, and only once.
    w.ShearedTransform(3, "Arm");
    w.ShearedTransform(3, "Arm");
    std::vector<std::string> seen;
    for (const auto& x : out)
        seen.push_back(x.code + " " + x.node);
    const std::vector<std::string> want{"duplicate-name Hand", "joint-scale Arm", "joint-scale Leg",
                                        "sheared-transform Arm"};
    EXPECT_EQ(seen, want);
    EXPECT_NE(out[1].message.find("non-uniform"), std::string::npos) << out[1].message;
    EXPECT_NE(out[2].message.find("mirroring"), std::string::npos) << out[2].message;
}

TEST(Import, TheDescriptionAloneBuildsNoSceneAndIsTheImportsOwn) {
    REQUIRE_ASSET(path, "gltf/CesiumMan.glb");
    // Not const, because BuildImportedScene later adds the scene and its nodes to this same
    // result.
    vgfimport::ImportResult described = vgfimport::DescribeFile(path);
    ASSERT_TRUE(described.ok()) << described.error;
    EXPECT_EQ(described.scene, nullptr);
    EXPECT_TRUE(described.nodes.empty());
    const vgfimport::ImportResult imported = vgfimport::ImportFile(path);
    ASSERT_TRUE(imported.ok()) << imported.error;
    // The text form compares the whole written description at once, without a list of fields to
    // keep up to date here.
    EXPECT_EQ(scenefile::FormatSceneText(described.desc),
              scenefile::FormatSceneText(imported.desc));
    EXPECT_EQ(vgfimport::ReportJson(path, described), vgfimport::ReportJson(path, imported));

    vgfimport::BuildImportedScene(described);
    ASSERT_NE(described.scene, nullptr);
    // The built nodes must stand in the order of the described ones, so that one index serves both
    // lists.
    ASSERT_EQ(described.nodes.size(), described.desc.nodes.size());
    for (std::size_t i = 0; i < described.nodes.size(); ++i)
        EXPECT_EQ(described.nodes[i]->GetName(), described.desc.nodes[i].name) << i;
    ScratchDir dir;
    // Building the scene in a second step has to give the same model as ImportFile does in one,
    // down to the exported bytes.
    EXPECT_EQ(ExportModel(*described.scene, dir.File("a.vgf")).result, 1);
    EXPECT_EQ(ExportModel(*imported.scene, dir.File("b.vgf")).result, 1);
    EXPECT_EQ(ReadBytes(dir.File("a.vgf")), ReadBytes(dir.File("b.vgf")));
}

} // namespace
} // namespace importtest

// Sampling from where the previous time's search ended gives what a search
// from the first key gives, at every time of a sorted run, whatever order the
// keys are in (Assimp does not sort them) and with a key time not a number.
TEST(ImportSteps, SamplingOnFromThePreviousTimeIsSamplingFromTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> keyTimes{
        {0.5},          // one key
        {0, 1, 2, 3},   // in order
        {0, 1, 1, 2},   // two keys at one time
        {0, 2, 1, 3},   // out of order
        {3, 2, 1, 0},   // backwards
        {0, nan, 2, 3}, // a time that is not a number
    };
    std::vector<double> times;
    // The run begins before the first key and goes on past the last of most lists. Steps of 0.25
    // are exact in binary, so it also lands right on the key times.
    for (double t = -0.5; t <= 3.5; t += 0.25)
        times.push_back(t);
    for (const std::vector<double>& kt : keyTimes) {
        std::vector<aiVectorKey> vectors;
        std::vector<aiQuatKey> quats;
        for (std::size_t i = 0; i < kt.size(); ++i) {
            // Every key has its own value and its own angle about z, so a search that ends at
            // another key changes the sample.
            const float v = static_cast<float>(i) + 1.0f;
            vectors.emplace_back(kt[i], aiVector3D(v, -v, 2 * v));
            aiQuaternion q(aiVector3D(0, 0, 1), 0.3f * v);
            quats.emplace_back(kt[i], q);
        }
        const unsigned n = static_cast<unsigned>(kt.size());
        // Each key list has its own position, set back to 0 for every new list and then carried
        // from one time to the next. This relies on the times ascending.
        unsigned vectorAt = 0, quatAt = 0;
        for (double t : times) {
            const vgfimport::Vec3d a = vgfimport::SampleVectorKeys(vectors.data(), n, t, {});
            const vgfimport::Vec3d b =
                vgfimport::SampleVectorKeys(vectors.data(), n, t, {}, &vectorAt);
            // Compared without a tolerance: the same keys at the same time must give the same
            // numbers. A sample that is not a number would fail too, since it equals nothing.
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "t " << t << ", key " << kt[0];
            const vgfimport::Quatd p = vgfimport::SampleQuatKeys(quats.data(), n, t, {});
            const vgfimport::Quatd q = vgfimport::SampleQuatKeys(quats.data(), n, t, {}, &quatAt);
            EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w)
                << "t " << t << ", key " << kt[0];
        }
    }
}
