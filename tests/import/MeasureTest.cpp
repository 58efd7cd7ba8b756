// The measure of an export's skinning (tools/cli/Fidelity.cpp), which keeps
// the written model, the matching of its vertices and the scratch model from
// one file to the next, gives what its first form (MotionReference.cpp)
// gives from scratch for every file, in every field, bit for bit: over every
// clip of every shared asset with both kinds of bone frames, measured as
// convert measures (the model, then each clip against that model, one
// measure for all) and as anim --clip all does (each clip against the model
// of its own description), and over descriptions changed to hold what the
// shared assets do not (more influences than the file keeps, a scaled joint,
// a written vertex no source vertex matches).
#ifdef VGFEXP_HAVE_CLI

#include "Support.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>

#include "Fidelity.h"
#include "MotionReference.h"

namespace importtest {
namespace {

using vgfexpcli::FidelityInput;
using vgfexpcli::MotionFidelity;
using vgfexpcli::MotionMeasure;
using BoneFrames = vgfimport::ImportOptions::BoneFrames;

std::uint64_t Bits(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Every field alike; the doubles by their bits.
void ExpectSame(const MotionFidelity& want, const MotionFidelity& got) {
    EXPECT_EQ(got.measured, want.measured);
    EXPECT_EQ(got.skipped, want.skipped);
    EXPECT_EQ(Bits(got.height), Bits(want.height)) << got.height << " against " << want.height;
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.vertices, want.vertices);
    EXPECT_EQ(got.unmatched, want.unmatched);
    EXPECT_EQ(Bits(got.worst), Bits(want.worst)) << got.worst << " against " << want.worst;
    EXPECT_EQ(got.vertex, want.vertex);
    EXPECT_EQ(got.node, want.node);
    EXPECT_EQ(got.hostVertex, want.hostVertex);
    EXPECT_EQ(got.bones, want.bones);
    EXPECT_EQ(got.frame, want.frame);
    EXPECT_EQ(got.over, want.over);
    EXPECT_EQ(got.cause, want.cause);
}

// An import of the file read once: `clip` an index, or empty for none.
vgfimport::ImportResult Describe(const vgfimport::SourceFile& file, const std::string& clip,
                                 BoneFrames frames) {
    vgfimport::ImportOptions options;
    options.clip = clip;
    options.boneFrames = frames;
    vgfimport::ImportResult r = vgfimport::DescribeFile(file, options);
    if (r.ok())
        vgfimport::BuildImportedScene(r);
    return r;
}

FidelityInput Input(const vgfimport::ImportResult& r, const std::string& model,
                    const std::string& animation = "") {
    FidelityInput in;
    in.desc = &r.desc;
    in.imported = &r;
    in.modelPath = model;
    in.animationPath = animation;
    return in;
}

class MeasureOfAsset : public ::testing::TestWithParam<std::string> {};

TEST_P(MeasureOfAsset, EqualsTheFirstFormAtEveryClip) {
    REQUIRE_ASSET(path, GetParam());
    const vgfimport::SourceFile file = vgfimport::ReadSourceFile(path);
    ASSERT_TRUE(file.Error().empty()) << file.Error();
    for (const BoneFrames frames : {BoneFrames::Shared, BoneFrames::Source}) {
        SCOPED_TRACE(frames == BoneFrames::Shared ? "shared bone frames" : "source bone frames");
        ScratchDir dir;
        vgfimport::ImportResult still = Describe(file, "", frames);
        ASSERT_TRUE(still.ok()) << still.error;
        const std::string model = dir.File("m.vgf");
        ASSERT_EQ(ExportModel(*still.scene, model).result, 1);
        // As convert: the model, then every clip against it, one measure.
        MotionMeasure convert;
        ExpectSame(ReferenceMeasureMotion(Input(still, model)),
                   convert.Measure(Input(still, model)));
        // As anim --clip all: every clip against its own description's model.
        MotionMeasure anim;
        for (std::size_t c = 0; c < still.clips.size(); ++c) {
            SCOPED_TRACE("clip " + std::to_string(c));
            const vgfimport::ImportResult r = Describe(file, std::to_string(c), frames);
            ASSERT_TRUE(r.ok()) << r.error;
            const std::string animation = dir.File("a" + std::to_string(c) + ".vak");
            const std::string own = dir.File("m" + std::to_string(c) + ".vgf");
            if (ExportAnim(*r.scene, animation).result != 1)
                continue; // no skeleton: nothing to measure
            ASSERT_EQ(ExportModel(*r.scene, own).result, 1);
            ExpectSame(ReferenceMeasureMotion(Input(r, model, animation)),
                       convert.Measure(Input(r, model, animation)));
            ExpectSame(ReferenceMeasureMotion(Input(r, own, animation)),
                       anim.Measure(Input(r, own, animation)));
        }
    }
}

std::vector<std::string> SharedAssets() {
    return {"gltf/RiggedSimple.glb",
            "gltf/RiggedFigure.glb",
            "gltf/CesiumMan.glb",
            "gltf/Fox.glb",
            "gltf/SimpleSkin.gltf",
            "gltf/quad_skin.glb",
            "gltf/Box.glb",
            "gltf/mannequiny.glb",
            "gltf/FlightHelmet.gltf",
            "gltf/01_vertex_count_32bit.gltf",
            "collada/RiggedFigure.dae",
            "collada/CesiumMan.dae",
            "collada/anims_with_full_rotations_between_keys.DAE",
            "fbx/animation_with_skeleton.fbx",
            "fbx/huesitos.fbx",
            "fbx/cubes_with_mirroring_and_pivot.fbx",
            "blender/a_basic.glb",
            "blender/a_basic.fbx",
            "blender/c_props.glb",
            "blender/c_props.fbx",
            "blender/d_weights.glb",
            "blender/d_weights.fbx"};
}

std::string AssetName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shared, MeasureOfAsset, ::testing::ValuesIn(SharedAssets()), AssetName);

// Changes to a description (the one measured, or the source's placements)
// after the files were written from it.
struct Change {
    std::string label;
    void (*apply)(vgfimport::ImportResult& r);
    bool (*holds)(const MotionFidelity& f); // that the change shows in the measure
};

// The joint nodes of the skin, in node order.
std::vector<int> Joints(const vgfimport::ImportResult& r) {
    std::vector<int> joints;
    for (std::size_t i = 0; i < r.desc.nodes.size(); ++i)
        if (r.desc.nodes[i].controller &&
            r.desc.nodes[i].controller->kind == scenefile::ControllerDesc::Kind::BipedSlave)
            joints.push_back(static_cast<int>(i));
    return joints;
}

std::vector<scenefile::PhysiqueVertexDesc>* Physique(vgfimport::ImportResult& r) {
    for (scenefile::NodeDesc& n : r.desc.nodes)
        if (n.object.modifiers)
            for (scenefile::ModifierDesc& m : *n.object.modifiers)
                if (m.kind == scenefile::ModifierDesc::Kind::Physique)
                    return &m.vertices;
    return nullptr;
}

scenefile::NodeRef RefTo(const vgfimport::ImportResult& r, int node) {
    scenefile::NodeRef ref;
    ref.text = r.desc.nodes[static_cast<std::size_t>(node)].name;
    ref.index = node;
    return ref;
}

const Change kChanges[] = {
    {"SixInfluences",
     [](vgfimport::ImportResult& r) {
         // Every blended vertex also follows five other joints, heavily.
         const std::vector<int> joints = Joints(r);
         for (scenefile::PhysiqueVertexDesc& v : *Physique(r)) {
             if (v.kind != scenefile::PhysiqueVertexDesc::Kind::Blended)
                 continue;
             for (std::size_t j = 0; j < 5 && j < joints.size(); ++j)
                 v.blended.push_back({RefTo(r, joints[joints.size() - 1 - j]), 0.5});
         }
     },
     [](const MotionFidelity& f) { return f.cause.find("influences dropped") == 0; }},
    {"ScaledJoint",
     [](vgfimport::ImportResult& r) {
         // A joint of the skin stretched along y more at every key after the
         // first (the bind pose at time 0 stays).
         const std::vector<int> joints = Joints(r);
         scenefile::NodeDesc& n =
             r.sourcePlacements.nodes[static_cast<std::size_t>(joints[joints.size() / 2])];
         for (std::size_t k = 1; k < n.keys.size(); ++k) {
             const double s = 1.0 + 0.5 * static_cast<double>(k);
             scenefile::TransformDesc& t = n.keys[k].trs;
             if (t.matrix)
                 for (double& c : (*t.matrix)[1])
                     c *= s; // the image of the y axis
             else
                 t.scale = scenefile::Vec3{1.0, s, 1.0};
         }
     },
     [](const MotionFidelity& f) { return f.cause.find("animated or uneven joint scale") == 0; }},
    {"UnmatchedVertices",
     [](vgfimport::ImportResult& r) {
         // No source vertex follows the joint most vertices follow any more
         // (its weight goes to another): the written vertices on it match
         // none.
         std::map<int, std::size_t> uses;
         for (const scenefile::PhysiqueVertexDesc& v : *Physique(r))
             for (const auto& [ref, w] : v.blended)
                 ++uses[ref.index];
         int most = -1, other = -1;
         for (const auto& [joint, n] : uses)
             if (most < 0 || n > uses[most])
                 most = joint;
         for (const int j : Joints(r))
             if (j != most)
                 other = j;
         for (scenefile::PhysiqueVertexDesc& v : *Physique(r)) {
             for (auto& [ref, w] : v.blended)
                 if (ref.index == most)
                     ref = RefTo(r, other);
             if (v.rigid && v.rigid->index == most)
                 v.rigid = RefTo(r, other);
         }
     },
     [](const MotionFidelity& f) { return f.unmatched > 0; }},
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.label;
}

class MeasureOfChanged : public ::testing::TestWithParam<Change> {};

TEST_P(MeasureOfChanged, EqualsTheFirstForm) {
    const Change& change = GetParam();
    REQUIRE_ASSET(path, "gltf/CesiumMan.glb");
    const vgfimport::SourceFile file = vgfimport::ReadSourceFile(path);
    ASSERT_TRUE(file.Error().empty()) << file.Error();
    ScratchDir dir;
    vgfimport::ImportResult r = Describe(file, "0", BoneFrames::Shared);
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string model = dir.File("m.vgf"), animation = dir.File("a.vak");
    ASSERT_EQ(ExportModel(*r.scene, model).result, 1);
    ASSERT_EQ(ExportAnim(*r.scene, animation).result, 1);
    ASSERT_GE(Joints(r).size(), 6u);
    MotionMeasure measure;
    // Before the change and after it, with one measure: what it keeps from
    // the first must not stand for the second.
    ExpectSame(ReferenceMeasureMotion(Input(r, model, animation)),
               measure.Measure(Input(r, model, animation)));
    change.apply(r);
    for (const std::string& anim : {std::string(), animation}) {
        SCOPED_TRACE(anim.empty() ? "at rest" : "animated");
        const MotionFidelity want = ReferenceMeasureMotion(Input(r, model, anim));
        const MotionFidelity got = measure.Measure(Input(r, model, anim));
        ExpectSame(want, got);
        ASSERT_TRUE(got.measured) << got.skipped;
        if (!anim.empty()) {
            EXPECT_TRUE(change.holds(got))
                << "cause '" << got.cause << "', " << got.unmatched << " unmatched";
        }
    }
}

std::string ChangeName(const ::testing::TestParamInfo<Change>& info) {
    return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasureOfChanged, ::testing::ValuesIn(kChanges), ChangeName);

// The description a scratch model is exported from, as far as the model
// exporter reads it (time 0), for one node of each way of keying it.
scenefile::SceneDesc KeyedScene() {
    scenefile::SceneDesc desc;
    desc.rangeStart = 160;
    desc.rangeEnd = 480;
    auto node = [&](const std::string& name, std::vector<int> times) {
        scenefile::NodeDesc n;
        n.name = name;
        n.transform = scenefile::TransformDesc{};
        n.transform->position = scenefile::Vec3{1.0, 2.0, 3.0};
        for (const int t : times) {
            scenefile::KeyDesc k;
            k.time = t;
            k.trs.position = scenefile::Vec3{double(t), 0.0, 0.0};
            n.keys.push_back(k);
        }
        desc.nodes.push_back(n);
    };
    node("bind", {0, 160, 320});    // the importer's: the bind pose at 0
    node("late", {160, 320});       // held at its first key before it
    node("before", {-160, 0, 160}); // a key at 0 between two others
    node("unordered", {320, 0});
    desc.nodes[0].object.kind = scenefile::ObjectDesc::Kind::Mesh;
    desc.nodes[0].object.mesh.vertices = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    desc.nodes[0].object.mesh.faces = {{0, 1, 2}};
    scenefile::ModifierDesc physique;
    physique.kind = scenefile::ModifierDesc::Kind::Physique;
    physique.vertices.resize(3);
    for (auto& v : physique.vertices) {
        v.kind = scenefile::PhysiqueVertexDesc::Kind::Blended;
        v.blended = {{scenefile::NodeRef{"late", 1}, 0.5}, {scenefile::NodeRef{"before", 2}, 0.5}};
    }
    desc.nodes[0].object.modifiers = std::vector<scenefile::ModifierDesc>{physique};
    return desc;
}

struct KeyCase {
    std::string label;
    void (*change)(scenefile::SceneDesc& d);
    bool same; // the model exporter sees the same
};

void MoveKey(scenefile::SceneDesc& d, std::size_t node, std::size_t key) {
    (*d.nodes[node].keys[key].trs.position)[1] += 1.0;
}

const KeyCase kKeyCases[] = {
    {"LaterKeyOfTheBindPose", [](scenefile::SceneDesc& d) { MoveKey(d, 0, 2); }, true},
    {"FirstKeyAfterTheBindPose", [](scenefile::SceneDesc& d) { MoveKey(d, 0, 1); }, true},
    {"BindPoseKey", [](scenefile::SceneDesc& d) { MoveKey(d, 0, 0); }, false},
    {"KeyAddedAfterTheBindPose",
     [](scenefile::SceneDesc& d) {
         d.nodes[0].keys.push_back(d.nodes[0].keys.back());
         d.nodes[0].keys.back().time = 480;
     },
     true},
    {"Range",
     [](scenefile::SceneDesc& d) {
         d.rangeStart = 0;
         d.rangeEnd = 16000;
     },
     true},
    {"FirstKeyAfterTime0", [](scenefile::SceneDesc& d) { MoveKey(d, 1, 0); }, false},
    {"SecondKeyAfterTime0", [](scenefile::SceneDesc& d) { MoveKey(d, 1, 1); }, true},
    {"KeyAfterAKeyAtTime0", [](scenefile::SceneDesc& d) { MoveKey(d, 2, 2); }, false},
    {"KeyBeforeTime0", [](scenefile::SceneDesc& d) { MoveKey(d, 2, 0); }, false},
    {"KeyOutOfOrder", [](scenefile::SceneDesc& d) { MoveKey(d, 3, 0); }, false},
    {"Transform", [](scenefile::SceneDesc& d) { (*d.nodes[1].transform->position)[0] = 5.0; },
     false},
    {"MeshVertex", [](scenefile::SceneDesc& d) { d.nodes[0].object.mesh.vertices[1][2] = 0.5; },
     false},
    {"Weight",
     [](scenefile::SceneDesc& d) {
         (*d.nodes[0].object.modifiers)[0].vertices[2].blended[0].second = 0.25;
     },
     false},
    {"Selection", [](scenefile::SceneDesc& d) { d.nodes[2].selected = true; }, false},
    {"Name", [](scenefile::SceneDesc& d) { d.nodes[3].name = "other"; }, false},
    {"PropSize", [](scenefile::SceneDesc& d) { d.nodes[3].object.params.size = 1.0; }, false},
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.label;
}

class ScratchModelKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ScratchModelKey, IsWhatTheModelExporterReads) {
    const scenefile::SceneDesc base = KeyedScene();
    scenefile::SceneDesc changed = KeyedScene();
    GetParam().change(changed);
    EXPECT_EQ(vgfexpcli::ModelExportKey(base), vgfexpcli::ModelExportKey(KeyedScene()));
    EXPECT_EQ(vgfexpcli::ModelExportKey(changed) == vgfexpcli::ModelExportKey(base),
              GetParam().same);
}

std::string KeyCaseName(const ::testing::TestParamInfo<KeyCase>& info) {
    return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScratchModelKey, ::testing::ValuesIn(kKeyCases), KeyCaseName);

} // namespace
} // namespace importtest

#endif // VGFEXP_HAVE_CLI
