// The model export from the host's call to the message box.
#include <stdexcept>

#include "Fixture.h"

using namespace fixture;
using testbytes::ByteBuilder;

namespace {

TEST(ModelExport, OneTriangleFileIsByteExact) {
    ScratchDir dir;
    scene::Scene s;
    Mesh m;
    m.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    m.faces = {Face(0, 1, 2, 1)};
    s.CreateMeshNode("tri", m);
    const ExportRun run = RunModelExport(s, dir.File("tri.vgf"));
    EXPECT_EQ(run.result, 1);
    ExpectOnlyMessage(run, "Export Complete", "Info");

    ByteBuilder expected;
    // The body is 178 bytes: a 4-byte count and 3 vertices of 52 bytes make 160, a count and one
    // 6-byte face 10 more, and the zero bone and prop counts 4 each. With the 12-byte header the
    // file has 190.
    expected.Chars("VNGF").U32(2).U32(178).U32(3);
    // Host (x, y, z) is stored as (x, z, y); the face normal +z becomes +y.
    const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Each vertex takes 52 bytes: position 12, normal 12, two more floats 8, four bone bytes and
    // four float weights 16. Without a skeleton the bone bytes are 255 and the weights 0.
    for (const auto& p : positions) {
        expected.F32s({p[0], p[1], p[2]}).F32s({0, 1, 0}).F32s({0, 0});
        expected.Raw({255, 255, 255, 255}).F32s({0, 0, 0, 0});
    }
    // The corners stay in the order 0, 1, 2 even though swapping y and z mirrors the triangle.
    expected.U32(1).U16(0).U16(1).U16(2).U32(0).U32(0);
    EXPECT_EQ(run.bytes.size(), 190u);
    EXPECT_BYTES_EQ(expected.Bytes(), run.bytes);
}

TEST(ModelExport, SameSceneTwiceGivesIdenticalFiles) {
    ScratchDir dir;
    scene::Scene s;
    auto bones = MakeBiped(s, 3);
    scene::Node& mesh = s.CreateMeshNode("box", scene::MakeBoxMesh(2, 3, 4));
    mesh.SetTransform(scene::TRS(Point3(1, 2, 3), scene::AxisAngleDeg(Point3(0, 0, 1), 30)));
    scene::Node& prop = s.CreateNode("hand", bones[2]);
    prop.SetObject(s.NewPropHelperStandIn());
    const ExportRun a = RunModelExport(s, dir.File("a.vgf"));
    const ExportRun b = RunModelExport(s, dir.File("b.vgf"));
    // Both results are asserted first, because two failed exports would leave two empty byte
    // vectors that compare equal.
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(b.result, 1);
    EXPECT_BYTES_EQ(a.bytes, b.bytes);
}

// Every row of the failure table, and the refusals that guard the format's limits.
struct FailureCase {
    const char* name;
    // A plain function pointer, so the table's lambdas cannot capture anything.
    void (*build)(scene::Scene&);
    const char* message;
};

const FailureCase kFailures[] = {
    {"TwoSkeletons",
     [](scene::Scene& s) {
         MakeBiped(s, 2, nullptr, "Bip01");
         MakeBiped(s, 2, nullptr, "Bip02");
         s.CreateMeshNode("m", SeparateTriangles(1)).SetSelected(true);
     },
     "Found more than one skeleton in scene"},
    {"OnlyProps", [](scene::Scene& s) { s.CreateNode("prop").SetObject(s.NewPropHelperStandIn()); },
     "Failed to find any meshes to export"},
    {"EmptyScene", [](scene::Scene&) {}, "Failed to find any meshes to export"},
    {"TooManyVertices",
     // 21,846 separate triangles need 65,538 vertices.
     [](scene::Scene& s) { s.CreateMeshNode("big", SeparateTriangles(21846, 2.0f)); },
     "Model has more than 65536 vertices"},
    {"TooManyBones",
     [](scene::Scene& s) {
         // A bone index is stored in one byte and 255 means no bone, which leaves 0 to 254 for
         // real bones. The 256th bone would not fit, and neither would an index of 255.
         MakeBiped(s, 256);
         s.CreateMeshNode("m", SeparateTriangles(1));
     },
     "Skeleton has more than 255 bones"},
};

class ModelExportFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ModelExportFailure, ReportsAndWritesNothing) {
    ScratchDir dir;
    scene::Scene s;
    GetParam().build(s);
    const std::string path = dir.File("out.vgf");
    const ExportRun run = RunModelExport(s, path);
    EXPECT_EQ(run.result, 0);
    ExpectOnlyMessage(run, GetParam().message, "Error");
    EXPECT_FALSE(run.fileExists);
}

INSTANTIATE_TEST_SUITE_P(Table, ModelExportFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ModelExport, LimitsAreInclusive) {
    ScratchDir dir;
    scene::Scene s;
    // 255 bones (indices 0 to 254) and exactly 65,536 vertices are still fine.
    MakeBiped(s, 255);
    Mesh m = SeparateTriangles(21845, 2.0f); // 65,535 vertices, the first triangle at x = 0
    // One more coplanar triangle on the first one's edge adds one vertex.
    m.verts.push_back(Point3(1, 1, 0));
    // Corners 0 and 1 match the first triangle's in position, normal and smoothing group, so they
    // weld and only (1, 1, 0) is new: 65,535 + 1 = 65,536 vertices. The spacing of 2 puts the next
    // triangle at x = 2, clear of the new corner.
    m.faces.push_back(Face(0, 1, static_cast<DWORD>(m.verts.size() - 1), 1));
    s.CreateMeshNode("big", m);
    const ExportRun run = RunModelExport(s, dir.File("big.vgf"));
    ASSERT_EQ(run.result, 1);
    const ModelLayout l = Layout(run.bytes);
    EXPECT_EQ(l.vertexCount, 65536u);
    EXPECT_EQ(l.boneCount, 255u);
    // The last face reaches index 65,535 without wrapping.
    const size_t last = l.faces + 6u * (l.faceCount - 1);
    // A face is three 16-bit indices, so its third corner is 4 bytes in. The value 65,535 is the
    // largest such an index can hold, which is why the limit is 65,536 vertices.
    EXPECT_EQ(U16At(run.bytes, last + 4), 65535u);
}

TEST(ModelExport, MissingFolderIsErrorSavingModel) {
    ScratchDir dir;
    scene::Scene s;
    s.CreateMeshNode("m", SeparateTriangles(1));
    const ExportRun run = RunModelExport(s, dir.File("no/such/folder/out.vgf"));
    EXPECT_EQ(run.result, 0);
    ExpectOnlyMessage(run, "Error saving model", "Error");
}

TEST(ModelExport, FailedWriteKeepsThePreviousFile) {
    ScratchDir dir;
    scene::Scene s;
    s.CreateMeshNode("m", SeparateTriangles(1));
    // A folder where the file should go: the write cannot replace it.
    const std::string path = dir.File("taken.vgf");
    // The inner folder makes the target non-empty, so its survival shows that nothing was cleared
    // away to make room.
    fs::create_directories(fs::path(path) / "keep");
    const ExportRun run = RunModelExport(s, path);
    // fileExists is not checked here: RunExport sets it for whatever exists at the path, and the
    // folder does.
    EXPECT_EQ(run.result, 0);
    ExpectOnlyMessage(run, "Error saving model", "Error");
    EXPECT_TRUE(fs::is_directory(fs::path(path) / "keep"));
    // No temporary file is left beside the target.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(ModelExport, ExportOverwritesAnExistingFile) {
    ScratchDir dir;
    scene::Scene s;
    s.CreateMeshNode("m", SeparateTriangles(1));
    const std::string path = dir.File("out.vgf");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("an older, longer file that must be replaced whole ......................", f);
        std::fclose(f);
    }
    const ExportRun run = RunModelExport(s, path);
    EXPECT_EQ(run.result, 1);
    // 190 bytes is the complete one-triangle file of OneTriangleFileIsByteExact, so none of the
    // old text was kept in front of or behind it.
    EXPECT_EQ(run.bytes.size(), 190u);
}

// An object whose conversion throws: the failure is reported, not passed to the host.
class ThrowingObject : public GeomObject {
public:
    // Claiming to be convertible leads the exporter on to ConvertToType, where the exception is
    // thrown.
    int CanConvertToType(Class_ID) override { return 1; }
    Object* ConvertToType(TimeValue, Class_ID) override { throw std::runtime_error("boom"); }
};

TEST(ModelExport, NoExceptionEscapesIntoTheHost) {
    ScratchDir dir;
    scene::Scene s;
    s.CreateMeshNode("fine", SeparateTriangles(1));
    s.CreateNode("bad").SetObject(s.Adopt(new ThrowingObject));
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"));
    EXPECT_EQ(run.result, 0);
    // Only the caption is fixed; the message text is left open. No file may appear, although the
    // scene also holds a mesh that exports without trouble.
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].caption, "Error");
    EXPECT_FALSE(run.fileExists);
}

TEST(ModelExport, WithoutSkeletonEveryVertexHasNoBones) {
    ScratchDir dir;
    scene::Scene s;
    s.CreateMeshNode("m", SeparateTriangles(2));
    s.CreateNode("prop").SetObject(s.NewPropHelperStandIn());
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"));
    ASSERT_EQ(run.result, 1);
    const ModelLayout l = Layout(run.bytes);
    EXPECT_EQ(l.boneCount, 0u);
    for (uint32_t v = 0; v < l.vertexCount; ++v) {
        // The four bone bytes sit at offset 32, after 12 + 12 + 8 bytes, and are read together as
        // one 32-bit value; the weights follow at 36.
        const size_t at = l.vertices + 52u * v;
        EXPECT_EQ(U32At(run.bytes, at + 32), 0xFFFFFFFFu);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(F32At(run.bytes, at + 36 + 4u * static_cast<size_t>(k)), 0.0f);
    }
    ASSERT_EQ(l.propCount, 1u);
    // name "prop" (4 + 4 bytes), position, rotation, then the bone byte.
    EXPECT_EQ(run.bytes[l.props + 8 + 28], 255u);
}

TEST(ModelExport, SecondMeshFacesAreOffsetByTheFirstMeshsVertices) {
    ScratchDir dir;
    scene::Scene s;
    Mesh three = SeparateTriangles(1);
    Mesh four;
    four.verts = {Point3(0, 0, 5), Point3(1, 0, 5), Point3(1, 1, 5), Point3(0, 1, 5)};
    // Both faces lie in one plane and share a smoothing group, so the corners on their common edge
    // weld and the quad keeps 4 vertices instead of 6. With the first mesh's 3 the file has 7.
    four.faces = {Face(0, 1, 2, 1), Face(0, 2, 3, 1)};
    s.CreateMeshNode("three", three);
    s.CreateMeshNode("four", four);
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"));
    ASSERT_EQ(run.result, 1);
    const ModelLayout l = Layout(run.bytes);
    ASSERT_EQ(l.vertexCount, 7u);
    ASSERT_EQ(l.faceCount, 3u);
    // The second mesh's indices are raised by the 3 vertices before it: (0, 1, 2) becomes (3, 4,
    // 5) and (0, 2, 3) becomes (3, 5, 6).
    const uint16_t expected[3][3] = {{0, 1, 2}, {3, 4, 5}, {3, 5, 6}};
    for (int f = 0; f < 3; ++f) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(U16At(run.bytes,
                            l.faces + 6u * static_cast<size_t>(f) + 2u * static_cast<size_t>(c)),
                      expected[f][c]);
    }
}

TEST(ModelExport, ExportSelectedTestsEachNodeAlone) {
    ScratchDir dir;
    scene::Scene s;
    // The meshes have 1, 2, 4 and 8 triangles, so every combination gives a different total and
    // the face count tells exactly which were exported. A child pulled in by its selected parent
    // would give 14, and one dropped with its unselected parent 4.
    scene::Node& unselectedParent = s.CreateMeshNode("p1", SeparateTriangles(1));
    s.CreateMeshNode("selectedChild", SeparateTriangles(2), &unselectedParent).SetSelected(true);
    scene::Node& selectedParent = s.CreateMeshNode("p2", SeparateTriangles(4));
    selectedParent.SetSelected(true);
    s.CreateMeshNode("unselectedChild", SeparateTriangles(8), &selectedParent);
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"), SCENE_EXPORT_SELECTED);
    ASSERT_EQ(run.result, 1);
    // 2 + 4 triangles: the selected child and the selected parent.
    EXPECT_EQ(Layout(run.bytes).faceCount, 6u);
    // Without the option every mesh goes.
    const ExportRun all = RunModelExport(s, dir.File("all.vgf"));
    EXPECT_EQ(Layout(all.bytes).faceCount, 15u);
}

TEST(ModelExport, ExportSelectedStillFindsTheSkeletonInTheWholeScene) {
    ScratchDir dir;
    scene::Scene s;
    // None of these bones is selected, yet all three must reach the file: the selection filters
    // meshes, not the search for the skeleton.
    auto bones = MakeBiped(s, 3);
    s.CreateMeshNode("m", SeparateTriangles(1)).SetSelected(true);
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"), SCENE_EXPORT_SELECTED);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(Layout(run.bytes).boneCount, 3u);

    // Two skeletons are refused even when only one skeleton's meshes are selected.
    MakeBiped(s, 2, nullptr, "Bip02");
    const ExportRun two = RunModelExport(s, dir.File("two.vgf"), SCENE_EXPORT_SELECTED);
    EXPECT_EQ(two.result, 0);
    ExpectOnlyMessage(two, "Found more than one skeleton in scene", "Error");
}

TEST(ModelExport, BonesFootprintsAndEmptyNodesAreNotMeshes) {
    ScratchDir dir;
    scene::Scene s;
    auto bones = MakeBiped(s, 2);
    // The bone gets a real box, so it is left out for being a bone and not for lack of geometry.
    // Any box exported by mistake would push the face count above 1.
    bones[1]->SetObject(s.NewMesh(scene::MakeBoxMesh(1, 1, 1)));
    scene::Node& footprint = s.CreateNode("Footsteps");
    // The controller's class marks this node as a footprint.
    footprint.SetController(FOOTPRINT_CLASS_ID);
    footprint.SetObject(s.NewMesh(scene::MakeBoxMesh(1, 1, 1)));
    // A node without an object is skipped, its children walked.
    scene::Node& group = s.CreateNode("group");
    s.CreateMeshNode("child", SeparateTriangles(1), &group);
    s.CreateNode("light").SetObject(s.NewUnconvertible());
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"));
    ASSERT_EQ(run.result, 1);
    const ModelLayout l = Layout(run.bytes);
    EXPECT_EQ(l.faceCount, 1u);
    EXPECT_EQ(l.propCount, 0u);
}

TEST(ModelExport, PropBoneIndexComesFromItsParent) {
    ScratchDir dir;
    scene::Scene s;
    auto bones = MakeBiped(s, 3);
    scene::Node& mesh = s.CreateMeshNode("m", SeparateTriangles(1));
    s.CreateNode("onBone2", bones[2]).SetObject(s.NewPropHelperStandIn());
    s.CreateNode("onMesh", &mesh).SetObject(s.NewPropHelperStandIn());
    s.CreateNode("topLevel").SetObject(s.NewPropHelperStandIn());
    s.CreateNode("", bones[0]).SetObject(s.NewPropHelperStandIn());
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"));
    ASSERT_EQ(run.result, 1);
    const ModelLayout l = Layout(run.bytes);
    ASSERT_EQ(l.propCount, 4u);
    // Depth-first walk order: bone 0's first child (bone 1, with bone 2 and
    // its prop below) comes before bone 0's second child, the unnamed prop;
    // then the mesh's child, then the top-level prop.
    struct Expected {
        std::string name;
        uint8_t bone;
    };
    std::vector<Expected> seen;
    size_t at = l.props;
    for (uint32_t p = 0; p < l.propCount; ++p) {
        // Prop records vary in length: a 4-byte name length, the name, 28 bytes of position and
        // rotation, then the bone byte. "onBone2" takes 4 + 7 + 28 + 1 = 40 bytes, so each record
        // must be walked to find the next.
        const uint32_t n = U32At(run.bytes, at);
        std::string name(run.bytes.begin() + static_cast<long>(at + 4),
                         run.bytes.begin() + static_cast<long>(at + 4 + n));
        at += 4 + n + 28;
        seen.push_back({name, run.bytes[at]});
        at += 1;
    }
    // Props are the last section, so the walk must end exactly at the end of the file.
    EXPECT_EQ(at, run.bytes.size());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].name, "onBone2");
    EXPECT_EQ(seen[0].bone, 2u);
    EXPECT_EQ(seen[1].name, ""); // an empty name still writes its zero length
    EXPECT_EQ(seen[1].bone, 0u);
    EXPECT_EQ(seen[2].name, "onMesh");
    EXPECT_EQ(seen[2].bone, 255u);
    EXPECT_EQ(seen[3].name, "topLevel");
    EXPECT_EQ(seen[3].bone, 255u);
}

TEST(ModelExport, SuppressPromptsDoesNotSilenceMessages) {
    ScratchDir dir;
    scene::Scene s;
    VGFExp exporter;
    // RunExport passes FALSE for the suppress flag, so this test calls DoExport itself and has to
    // clear the shared log first, or messages from earlier runs would be counted.
    standin::ResetLog();
    EXPECT_EQ(exporter.DoExport(dir.File("x.vgf").c_str(), nullptr, &s, TRUE, 0), 0);
    ASSERT_EQ(standin::Log().messages.size(), 1u);
    EXPECT_EQ(standin::Log().messages[0].text, "Failed to find any meshes to export");
}

TEST(ModelExport, TemporaryMeshesAreDeleted) {
    ScratchDir dir;
    scene::Scene s;
    s.CreateNode("poly").SetObject(s.NewConvertible(SeparateTriangles(2)));
    s.CreateMeshNode("tri", SeparateTriangles(1));
    const ExportRun run = RunModelExport(s, dir.File("out.vgf"));
    ASSERT_EQ(run.result, 1);
    // At least one temporary must have been made, or the zero below would prove nothing. The exact
    // number is left open, so the exporter may convert a node more than once.
    EXPECT_GE(s.TemporariesCreated(), 1);
    EXPECT_EQ(s.LiveTemporaries(), 0);
    EXPECT_EQ(Layout(run.bytes).faceCount, 3u);
}

} // namespace
