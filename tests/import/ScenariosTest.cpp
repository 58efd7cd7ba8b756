// What the importer makes of particular inputs: the same bytes every time,
// the scene file round trip, the 16-bit vertex limit, joints and meshes
// changed after loading, prop points, clip choice and failures.
#include <nlohmann/json.hpp>

#include <cstring>

#include "Support.h"

namespace importtest {
namespace {

// Exports with the animation or the model exporter and returns the bytes written. A failed export
// is recorded but does not stop the test, so the read still runs. Each call needs a path of its
// own, or a comparison could read the same file twice.
std::vector<unsigned char> ExportBytes(scene::Scene& s, const std::string& path, bool anim) {
    const Export e = anim ? ExportAnim(s, path) : ExportModel(s, path);
    EXPECT_EQ(e.result, 1) << e.LastMessage();
    return ReadBytes(path);
}

TEST(Import, SameInputGivesTheSameBytes) {
    REQUIRE_ASSET(path, "gltf/Fox.glb");
    ScratchDir dir;
    vgfimport::ImportOptions options;
    // A clip other than the first, so the choice by name is part of what has to repeat.
    options.clip = "Walk";
    vgfimport::ImportResult a = vgfimport::ImportFile(path, options);
    vgfimport::ImportResult b = vgfimport::ImportFile(path, options);
    // Stops here on failure, because both scenes are dereferenced below.
    ASSERT_TRUE(a.ok() && b.ok());
    // The descriptions are compared before the exports, which tells a difference in the import
    // from one in the exporter.
    EXPECT_EQ(scenefile::FormatSceneText(a.desc), scenefile::FormatSceneText(b.desc));
    EXPECT_EQ(ExportBytes(*a.scene, dir.File("a.vgf"), false),
              ExportBytes(*b.scene, dir.File("b.vgf"), false));
    EXPECT_EQ(ExportBytes(*a.scene, dir.File("a.vak"), true),
              ExportBytes(*b.scene, dir.File("b.vak"), true));
}

TEST(Import, TheSceneFileGivesTheSameExport) {
    REQUIRE_ASSET(path, "collada/CesiumMan.dae");
    ScratchDir dir;
    vgfimport::ImportResult r = vgfimport::ImportFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    const std::string text = scenefile::FormatSceneText(r.desc);
    scene::Scene fromFile;
    // The text goes from the formatter straight to the parser, so a value that loses digits on the
    // way shows up as differing bytes below.
    scenefile::BuildScene(scenefile::ParseSceneText(text, "cesium.json"), fromFile);
    EXPECT_EQ(ExportBytes(*r.scene, dir.File("a.vgf"), false),
              ExportBytes(fromFile, dir.File("b.vgf"), false));
    EXPECT_EQ(ExportBytes(*r.scene, dir.File("a.vak"), true),
              ExportBytes(fromFile, dir.File("b.vak"), true));
}

TEST(Import, SixteenBitVertexLimit) {
    // 65,536 vertices in the file: the export is sound either way: written
    // with at most 65,536 vertices, or refused with the exporter's message.
    REQUIRE_ASSET(path, "gltf/01_vertex_count_32bit.gltf");
    ScratchDir dir;
    vgfimport::ImportResult r = vgfimport::ImportFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    // The result is not expected to be 1 here: both outcomes are valid, and each branch checks its
    // own.
    const Export e = ExportModel(*r.scene, dir.File("big.vgf"));
    if (e.result == 1) {
        vgfread::Model model;
        vgfread::Diagnostics d;
        ASSERT_EQ(vgfread::LoadModel(e.path, model, d), vgfread::Result::Success);
        // 65,536 is the number of vertices a 16-bit index can reach, 0 to 65,535.
        EXPECT_LE(model.vertices.size(), 65536u);
        // The exact face count shows that the vertices were not kept under the limit by leaving
        // faces out.
        EXPECT_EQ(model.faces.size(), 130380u);
        // The importer's own forecast of the vertex count must match what the exporter wrote.
        EXPECT_EQ(model.vertices.size(), r.expectedVertices);
        std::cout << "[ info ] 01_vertex_count_32bit: exported with " << model.vertices.size()
                  << " vertices\n";
    } else {
        EXPECT_EQ(e.LastMessage(), "Model has more than 65536 vertices");
        // A refusal is accepted only if the importer also foresaw a count above the limit.
        EXPECT_GT(r.expectedVertices, 65536u);
    }
}

// A slave bone of the imported skeleton that has bone children.
std::size_t InnerJoint(const vgfimport::ImportResult& r) {
    for (std::size_t i = 0; i < r.desc.nodes.size(); ++i) {
        const auto& n = r.desc.nodes[i];
        // Passes over nodes without a controller, such as plain meshes, and over controllers of
        // another kind, such as the skeleton's root.
        if (!n.controller || n.controller->kind != scenefile::ControllerDesc::Kind::BipedSlave)
            continue;
        // Children are found by comparing their parent's text with this node's id, since the
        // description keeps no list of children. A child counts as a bone if it has any
        // controller.
        for (const auto& c : r.desc.nodes)
            if (c.parent && c.parent->text == n.id && c.controller)
                return i;
    }
    // Falls back to the first node if no bone fits, so the node list must not be empty when the
    // result is used as an index.
    return 0;
}

// Serves quaternions and normals alike: with w left at 0 it measures a three-part vector. The
// length may be off by less than 0.001, and a part that is not a number fails, because the
// comparison is then false.
bool IsUnit(double x, double y, double z, double w = 0.0) {
    return std::fabs(std::sqrt(x * x + y * y + z * z + w * w) - 1.0) < 1e-3;
}

struct Changed {
    const char* what;
    bool onJoint; // on an inner joint, else on the mesh's node
    // One factor for each axis. On a joint it replaces the scale of the keys; on the mesh's node
    // it multiplies the matrix already there.
    std::array<double, 3> scale;
};

// GoogleTest prints a parameter through this operator, so a failing case is named by its words and
// not by its bytes.
std::ostream& operator<<(std::ostream& out, const Changed& c) {
    return out << c.what;
}

class ChangedAfterLoading : public ::testing::TestWithParam<Changed> {};

TEST_P(ChangedAfterLoading, ExportsSoundFiles) {
    REQUIRE_ASSET(path, "gltf/CesiumMan.glb");
    ScratchDir dir;
    vgfimport::ImportResult r = vgfimport::ImportFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    // The change is made to a copy with the same node order, so indices found in the import result
    // also hold here, and the result's face list still describes the untouched import.
    scenefile::SceneDesc desc = r.desc;
    const Changed& c = GetParam();
    if (c.onJoint) {
        // At every key, the bind pose at time 0 included.
        auto& joint = desc.nodes[InnerJoint(r)];
        // Without keys the loop below would change nothing and the test would pass on an unchanged
        // skeleton.
        ASSERT_FALSE(joint.keys.empty());
        for (auto& k : joint.keys)
            k.trs.scale = scenefile::Vec3{c.scale[0], c.scale[1], c.scale[2]};
    } else {
        auto& mesh = desc.nodes[r.meshes[0].node];
        ASSERT_TRUE(mesh.transform && mesh.transform->matrix);
        auto& rows = *mesh.transform->matrix;
        // Row i is multiplied as a whole by factor i, so (-1, 1, 1) negates the first row and
        // leaves the other two. Anything in the matrix outside these three rows and columns, such
        // as a translation, stays as it was.
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                rows[i][k] *= c.scale[i];
    }
    scene::Scene s;
    // The description was edited after the import, so it is checked again before a scene is built
    // from it.
    scenefile::CheckScene(desc, "changed");
    scenefile::BuildScene(desc, s);

    const Export m = ExportModel(s, dir.File("m.vgf"));
    ASSERT_EQ(m.result, 1) << m.LastMessage();
    vgfread::Model model;
    vgfread::Diagnostics d;
    ASSERT_EQ(vgfread::LoadModel(m.path, model, d), vgfread::Result::Success);
    // The exported rotations must be pure: a scale or a mirror left in the matrix they are taken
    // from would show as a length other than 1 or as a broken quaternion.
    for (const auto& b : model.bones)
        EXPECT_TRUE(IsUnit(b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w));
    for (const auto& v : model.vertices)
        EXPECT_TRUE(IsUnit(v.normal.x, v.normal.y, v.normal.z));

    // Where the format can express it, the source comes back: the bind pose
    // of every vertex (a joint's scale does not move the skin at time 0; a
    // mirrored mesh node mirrors its positions).
    Source src(path);
    const aiMesh* am = src.scene->mMeshes[0];
    const aiNode* top = nullptr;
    // Larger than the depth of any real node, so the first bone is always taken and topBone is set
    // as long as the mesh has bones.
    int depth = 1 << 30;
    const aiBone* topBone = nullptr;
    for (unsigned b = 0; b < am->mNumBones; ++b) {
        const aiNode* j = src.byName.at(am->mBones[b]->mName.C_Str());
        int dj = 0;
        // The depth is the number of steps up to the scene's root, which itself has depth 0.
        for (const aiNode* p = j; p->mParent; p = p->mParent)
            ++dj;
        // Strictly less, so of several bones at the same depth the first one listed is kept.
        if (dj < depth) {
            depth = dj;
            top = j;
            topBone = am->mBones[b];
        }
    }
    // The offset matrix takes mesh space to the bone's space, and the bone's global transform
    // takes that to the scene. Their product is where the file places the mesh in its bind pose.
    const M4 bind = Mul(Source::Global(top), FromAi(topBone->mOffsetMatrix));
    // Gives Blend the rest matrix of an exported bone by its index, so a vertex is placed by the
    // model file alone, without the animation.
    auto restBone = [&](std::uint8_t b) { return BoneMatrix(model.bones[b]); };
    double worst = 0.0;
    std::size_t f = 0, againstNormal = 0;
    // The import's face list and the exported faces are walked in step, which relies on the
    // exporter keeping their order. The source face is looked up by sf.face, not by position, so
    // the two numberings may differ.
    for (const auto& sf : r.meshes[0].faces) {
        const auto& face = model.faces[f++];
        const aiFace& af = am->mFaces[sf.face];
        V3 expected[3], world[3];
        for (int k = 0; k < 3; ++k) {
            const aiVector3D& p = am->mVertices[af.mIndices[k]];
            V3 w = Point(bind, {p.x, p.y, p.z});
            if (!c.onJoint) {
                // The mirror acts in host axes: host x is file x, host y is
                // file -z... only x is mirrored here, which both share.
                w[0] *= c.scale[0];
            }
            expected[k] = SourceToFile(w);
            const auto& v = model.vertices[face.indices[static_cast<size_t>(k)]];
            // The exported position is taken through the weighted bones before it is compared, so
            // a wrong bone or weight shows up as well as a wrong position.
            world[k] = Point(Blend(v, restBone), {v.position.x, v.position.y, v.position.z});
        }
        // Corners 1 and 2 may have changed places, since a mirrored mesh needs the opposite
        // winding. Both orders are measured and the better one counts, while corner 0 must stay
        // first.
        const double straight = Len(Sub(expected[1], world[1])) + Len(Sub(expected[2], world[2]));
        const double swapped = Len(Sub(expected[1], world[2])) + Len(Sub(expected[2], world[1]));
        // The distances of all three corners are added up, so the limit below holds for a whole
        // face.
        worst = std::max(worst, Len(Sub(expected[0], world[0])) + std::min(straight, swapped));
        // Faces stay turned outwards: the winding agrees with the normals.
        const V3 wound = CrossV(Sub(world[1], world[0]), Sub(world[2], world[0]));
        V3 n{0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const auto& v = model.vertices[face.indices[static_cast<size_t>(k)]];
            // Normals go through the inverse transpose, which keeps them at right angles to a
            // scaled surface. Under a scale of (1, 2, 1) the normal (1, 1, 0) becomes (1, 0.5, 0)
            // and the edge (1, -1, 0) becomes (1, -2, 0); their product is still 1 - 1 = 0.
            const V3 nk =
                Vector(Inv(Transpose3(Blend(v, restBone))), {v.normal.x, v.normal.y, v.normal.z});
            // Each corner's normal is brought to length 1 first, so all three weigh the same in
            // the sum.
            for (int a = 0; a < 3; ++a)
                n[static_cast<size_t>(a)] += importtest::Unit(nk)[static_cast<size_t>(a)];
        }
        // The file winds its faces against the right-hand rule. Corners (0, 0, 0), (1, 0, 0), (0,
        // 1, 0) give the product (0, 0, 1), so with normals of (0, 0, 1) the sum is 3 and the face
        // counts as turned inwards.
        if (wound[0] * n[0] + wound[1] * n[1] + wound[2] * n[2] > 0)
            ++againstNormal;
    }
    EXPECT_LT(worst, 1e-4) << "bind-pose positions";
    // Allows one face in a hundred, rounded down: 10 for a model of 1,050 faces.
    EXPECT_LE(againstNormal, model.faces.size() / 100) << "faces turned inwards";

    const Export a = ExportAnim(s, dir.File("a.vak"));
    ASSERT_EQ(a.result, 1) << a.LastMessage();
    vgfread::Animation anim;
    ASSERT_EQ(vgfread::LoadAnimation(a.path, anim, d), vgfread::Result::Success);
    for (const auto& k : anim.keys) {
        // A negative or uneven scale has to be split from the rotation at every key, and a split
        // gone wrong tends to leave values that are not finite or not of unit length.
        EXPECT_TRUE(std::isfinite(k.translation.x) && std::isfinite(k.translation.y) &&
                    std::isfinite(k.translation.z));
        EXPECT_TRUE(IsUnit(k.rotation.x, k.rotation.y, k.rotation.z, k.rotation.w));
    }
}

const Changed kChanges[] = {
    {"non-uniform joint scale (1, 2, 1)", true, {1, 2, 1}},
    {"negative joint scale (-1, 1, 1)", true, {-1, 1, 1}},
    {"mirrored mesh node (-1, 1, 1)", false, {-1, 1, 1}},
};

// Each change runs as a test of its own, with a fresh import and its own scratch folder.
INSTANTIATE_TEST_SUITE_P(Cesium, ChangedAfterLoading, ::testing::ValuesIn(kChanges));

TEST(Import, NonUniformAndMirroringJointScalesAreWarned) {
    REQUIRE_ASSET(path, "gltf/mannequiny.glb");
    vgfimport::ImportResult r = vgfimport::ImportFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    std::vector<std::string> joints;
    for (const auto& w : r.warnings)
        if (w.code == "joint-scale")
            joints.push_back(w.node);
    EXPECT_FALSE(joints.empty());
    // Only joints with a side in their name may be warned about, so a warning on a middle joint of
    // the body fails.
    for (const auto& j : joints)
        EXPECT_TRUE(j.find(".l") != std::string::npos || j.find(".r") != std::string::npos) << j;
}

TEST(Import, InfluencesBeyondFourAreWarnedPerVertex) {
    REQUIRE_ASSET(path, "gltf/quad_skin.glb");
    vgfimport::ImportResult r = vgfimport::ImportFile(path);
    ASSERT_TRUE(r.ok()) << r.error;
    std::size_t dropped = 0;
    for (const auto& w : r.warnings)
        if (w.code == "influences-dropped") {
            ++dropped;
            // Every such warning must point at a vertex, both by the importer's number and by the
            // source file's.
            EXPECT_GE(w.vertex, 0);
            EXPECT_GE(w.sourceVertex, 0);
            EXPECT_NE(w.message.find("drops"), std::string::npos);
        }
    EXPECT_GT(dropped, 0u);
    // Ten root joints: one root is added above them.
    ASSERT_GE(r.skeletonRoot, 0);
    // The ten roots of the file and the one added make 11.
    EXPECT_EQ(r.boneCount, 11u);
    const auto report = nlohmann::json::parse(vgfimport::ReportJson(path, r));
    // The report's count for the code and its list of warnings must agree with the result it was
    // made from.
    EXPECT_EQ(report["counts"]["influences-dropped"], dropped);
    EXPECT_EQ(report["warnings"].size(), r.warnings.size());
}

TEST(Import, ClipsAreChosenByNameOrIndex) {
    REQUIRE_ASSET(path, "gltf/Fox.glb");
    vgfimport::ImportOptions options;
    options.clip = "Run";
    vgfimport::ImportResult byName = vgfimport::ImportFile(path, options);
    ASSERT_TRUE(byName.ok()) << byName.error;
    EXPECT_EQ(byName.clip, 2);
    // No clip has the name "1", so it is read as an index. With no clip asked for, the first one
    // is taken.
    options.clip = "1";
    EXPECT_EQ(vgfimport::ImportFile(path, options).clip, 1);
    EXPECT_EQ(vgfimport::ImportFile(path).clip, 0);
    // The range is the clip's span, after the bind pose at time 0.
    const auto& run = byName.clips[2];
    EXPECT_EQ(byName.desc.rangeStart, 160);
    // Seconds become host time units: at 4800 a second, a clip of one second spans 4800 units.
    // Both ends are whole numbers, so rounding may cost up to one unit.
    EXPECT_NEAR(byName.desc.rangeEnd - byName.desc.rangeStart, (run.end - run.start) * 4800.0, 1.0);
    options.clip = "Run";
    options.ticksPerSecond = 2400.0;
    // Half the units for each second must halve the span of the same clip.
    vgfimport::ImportResult slow = vgfimport::ImportFile(path, options);
    EXPECT_NEAR(slow.desc.rangeEnd - slow.desc.rangeStart, (run.end - run.start) * 2400.0, 1.0);

    std::string error;
    EXPECT_EQ(vgfimport::ListClips(path, &error).size(), 3u);
    EXPECT_TRUE(error.empty());
}

TEST(Import, FailuresSayWhy) {
    REQUIRE_ASSET(path, "gltf/Fox.glb");
    vgfimport::ImportOptions options;
    options.clip = "Dance";
    const auto unknown = vgfimport::ImportFile(path, options);
    EXPECT_FALSE(unknown.ok());
    // The message lists the clips the file does have, so the user can pick one.
    EXPECT_NE(unknown.error.find("'Survey'"), std::string::npos) << unknown.error;
    // The clip is put back to none, so that the start time is the only thing wrong.
    options.clip = "";
    // Time 0 holds the bind pose, so a clip may not start there.
    options.clipStart = 0;
    EXPECT_NE(vgfimport::ImportFile(path, options).error.find("after time 0"), std::string::npos);
    const auto missing = vgfimport::ImportFile("/nonexistent/model.glb");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("cannot read"), std::string::npos);
    REQUIRE_ASSET(box, "gltf/Box.glb");
    // Clears the bad start time as well, which could otherwise fail the import first.
    options = {};
    options.clip = "Walk";
    EXPECT_NE(vgfimport::ImportFile(box, options).error.find("no clips"), std::string::npos);
    // The name's ending decides, in upper or lower case. A scene file is not a model to import.
    EXPECT_TRUE(vgfimport::IsImportable("A.GLB"));
    EXPECT_FALSE(vgfimport::IsImportable("scene.json"));
}

TEST(Import, ScaleMultipliesLengths) {
    REQUIRE_ASSET(path, "gltf/Box.glb");
    ScratchDir dir;
    vgfimport::ImportOptions options;
    options.scale = 10.0;
    vgfimport::ImportResult big = vgfimport::ImportFile(path, options);
    vgfimport::ImportResult small = vgfimport::ImportFile(path);
    vgfread::Model a, b;
    vgfread::Diagnostics d;
    ExportModel(*big.scene, dir.File("big.vgf"));
    ExportModel(*small.scene, dir.File("small.vgf"));
    ASSERT_EQ(vgfread::LoadModel(dir.File("big.vgf"), a, d), vgfread::Result::Success);
    ASSERT_EQ(vgfread::LoadModel(dir.File("small.vgf"), b, d), vgfread::Result::Success);
    // Equal counts are needed for the loop to pair the vertices by index.
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i)
        EXPECT_NEAR(a.vertices[i].position.y, 10.0 * b.vertices[i].position.y, 1e-4);
}

// A small glTF made here: a triangle and two attachment points, one by
// name, one by its extras.
std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes become four characters of six bits each, and '=' fills up for bytes that are not
    // there. The single byte 255 gives the indices 63 and 48, so "/w==". The 36 bytes of the
    // triangle need no filling.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? k[v & 63] : '=';
    }
    return out;
}

TEST(Import, AttachmentPointsBecomeProps) {
    ScratchDir dir;
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<unsigned char> bytes(sizeof positions);
    std::memcpy(bytes.data(), positions, sizeof positions);
    // In these nested braces, a list whose entries are all pairs starting with a text becomes an
    // object, any other an array. The extra pair of braces around a single object makes it an
    // array of one, so removing it changes the file.
    nlohmann::json g = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0, 1, 2, 3}}}}},
        {"nodes",
         {{{"name", "tri"}, {"mesh", 0}},
          {{"name", "Prop_Muzzle"}, {"translation", {0, 0, 2}}},
          {{"name", "handle"}, {"translation", {0, 3, 0}}, {"extras", {{"vgf_prop", true}}}},
          {{"name", "light"}, {"translation", {1, 1, 1}}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 3},
           {"type", "VEC3"},
           {"min", {0, 0, 0}},
           {"max", {1, 1, 0}}}}},
        {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}}},
        {"buffers",
         {{{"byteLength", 36}, {"uri", "data:application/octet-stream;base64," + Base64(bytes)}}}},
    };
    const std::string file = dir.File("props.gltf");
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the import reads it.
    std::ofstream(file) << g.dump();
    vgfimport::ImportResult r = vgfimport::ImportFile(file);
    ASSERT_TRUE(r.ok()) << r.error;
    const Export e = ExportModel(*r.scene, dir.File("props.vgf"));
    ASSERT_EQ(e.result, 1) << e.LastMessage();
    vgfread::Model model;
    vgfread::Diagnostics d;
    ASSERT_EQ(vgfread::LoadModel(e.path, model, d), vgfread::Result::Success);
    // "tri" has a mesh and "light" has neither the prefix nor the mark, so neither becomes a prop.
    ASSERT_EQ(model.propPoints.size(), 2u);
    EXPECT_EQ(model.propPoints[0].name, "Prop_Muzzle");
    EXPECT_EQ(model.propPoints[1].name, "handle");
    // glTF (0, 0, 2) is in front of the model: file axes (0, 0, -2); up is up.
    EXPECT_NEAR(model.propPoints[0].position.z, -2.0, 1e-6);
    EXPECT_NEAR(model.propPoints[1].position.y, 3.0, 1e-6);
    // There is no skeleton for the props to hang on.
    EXPECT_EQ(model.propPoints[0].bone, vgfread::kNoBone);
}

} // namespace
} // namespace importtest
