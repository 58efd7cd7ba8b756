// Scenes no artist makes but a file can describe: chains of nodes far deeper
// than a call stack, animation ranges at the top of the time range or too
// long for any game.
#include <climits>

#include "Fixture.h"
#include "vgfexp/Skeleton.h"

using namespace fixture;

namespace {

constexpr int kDeep = 100000;

// A chain of `depth` plain nodes below the root; returns the deepest.
scene::Node& PlainChain(scene::Scene& s, int depth) {
    scene::Node* n = nullptr;
    for (int i = 0; i < depth; ++i)
        n = &s.CreateNode("link", n);
    return *n;
}

TEST(DeepScene, MeshBelowAHundredThousandNodesExportsAsIfAtTheRoot) {
    ScratchDir dir;
    scene::Scene deep;
    deep.CreateMeshNode("m", SeparateTriangles(3), &PlainChain(deep, kDeep));
    // Walked depth-first in child order: this mesh comes after the chain's.
    deep.CreateMeshNode("after", SeparateTriangles(1, 3.0f));
    scene::Scene flat;
    flat.CreateMeshNode("m", SeparateTriangles(3));
    flat.CreateMeshNode("after", SeparateTriangles(1, 3.0f));

    const ExportRun d = RunModelExport(deep, dir.File("deep.vgf"));
    const ExportRun f = RunModelExport(flat, dir.File("flat.vgf"));
    ASSERT_EQ(d.result, 1);
    ExpectOnlyMessage(d, "Export Complete", "Info");
    ASSERT_EQ(f.result, 1);
    EXPECT_BYTES_EQ(f.bytes, d.bytes);
}

TEST(DeepScene, BoneChainAHundredThousandDeep) {
    ScratchDir dir;
    scene::Scene s;
    scene::Node* bone = &s.CreateBone("Bip01", &PlainChain(s, 10), true);
    for (int i = 1; i < kDeep; ++i)
        bone = &s.CreateBone("Bip01 Bone", bone);
    s.CreateMeshNode("m", SeparateTriangles(1));

    const ExportRun model = RunModelExport(s, dir.File("a.vgf"));
    EXPECT_EQ(model.result, 0);
    ExpectOnlyMessage(model, "Skeleton has more than 255 bones", "Error");

    s.SetAnimRange(0, 33); // two frames of every bone
    const ExportRun anim = RunAnimExport(s, dir.File("a.vak"));
    ASSERT_EQ(anim.result, 1);
    ExpectOnlyMessage(anim, "Export Complete", "Info");
    EXPECT_EQ(anim.bytes.size(), AnimationFileSize(2, kDeep));
    EXPECT_EQ(U32At(anim.bytes, 12 + 4 + 9 + 4), static_cast<uint32_t>(kDeep));
}

// The times near the top of the time range: a float sum of time and frame
// length rounds past the largest int there.
TEST(AnimRangeEnds, TopOfTheTimeRangeSamplesTheEndLast) {
    ScratchDir dir;
    scene::Scene s;
    scene::Node& root = s.CreateBone("Bip01", nullptr, true);
    // x runs from 0 to 647 over the last 647 time units.
    root.AddKey(INT_MAX - 647, scene::TRS(Point3(0, 0, 0)));
    root.AddKey(INT_MAX, scene::TRS(Point3(647, 0, 0)));
    s.SetAnimRange(2147483600, INT_MAX);
    const ExportRun run = RunAnimExport(s, dir.File("a.vak"));
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.bytes.size(), AnimationFileSize(2, 1));
    EXPECT_NEAR(F32At(run.bytes, 37), 600.0f, 1e-3f);      // frame 0: the start
    EXPECT_NEAR(F32At(run.bytes, 37 + 28), 647.0f, 1e-3f); // frame 1: the end
}

TEST(AnimFileSize, IsTheSizeOfTheFileWritten) {
    ScratchDir dir;
    struct Case {
        int bones;
        TimeValue end;
        uint32_t frames;
    };
    for (const Case& c : {Case{1, 0, 1}, Case{3, 99, 4}, Case{7, 1000, 31}}) {
        scene::Scene s;
        MakeBiped(s, c.bones);
        s.SetAnimRange(0, c.end);
        EXPECT_EQ(AnimationFrameCount(0, c.end, 33.0f), c.frames);
        const ExportRun run = RunAnimExport(s, dir.File("a.vak"));
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(run.bytes.size(), AnimationFileSize(c.frames, static_cast<size_t>(c.bones)));
    }
}

// A range whose file would pass 1 GiB is refused before a frame is sampled,
// with the numbers in the message; the previous file stays.
TEST(AnimFileSize, RangeOverTheLimitIsRefusedWithItsSize) {
    ScratchDir dir;
    const std::string path = dir.File("a.vak");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
    struct Case {
        int bones;
        TimeValue start, end;
        const char* message;
    };
    const Case cases[] = {
        {1, 0, 33 * 40000000,
         "Animation range too long: 40000000 frames of 1 bones would make a file of 1120000037 "
         "bytes, more than the limit of 1073741824 bytes (1 GiB)"},
        // The whole time range of one bone: 3.6 GB, which the format could hold.
        {1, INT_MIN, INT_MAX,
         "Animation range too long: 130150528 frames of 1 bones would make a file of 3644214821 "
         "bytes, more than the limit of 1073741824 bytes (1 GiB)"},
        {50, 0, 33 * 800000,
         "Animation range too long: 800001 frames of 50 bones would make a file of 1120001437 "
         "bytes, more than the limit of 1073741824 bytes (1 GiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        scene::Scene s;
        MakeBiped(s, c.bones);
        s.SetAnimRange(c.start, c.end);
        const ExportRun run = RunAnimExport(s, path);
        EXPECT_EQ(run.result, 0);
        ExpectOnlyMessage(run, c.message, "Error");
        EXPECT_EQ(run.bytes, (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

} // namespace
