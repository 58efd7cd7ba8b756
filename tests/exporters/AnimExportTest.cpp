// The animation export: sampling over the range and the file it writes.
#include "Fixture.h"

using namespace fixture;
using testbytes::ByteBuilder;

namespace {

// Samples of bone 0's host x translation at each frame of the file.
std::vector<float> RootXPerFrame(const std::vector<uint8_t>& b) {
    // A 12-byte header, a 4-byte length, the 9 characters of "God Knows" and a float put the bone
    // count at 29, the frame count at 33 and the keys at 37. Each key is 28 bytes and a frame
    // holds one per bone, so with two bones frame 1's root starts at 37 + 28 * 2 = 93.
    const uint32_t bones = U32At(b, 12 + 4 + 9 + 4);
    const uint32_t frames = U32At(b, 12 + 4 + 9 + 8);
    std::vector<float> xs;
    for (uint32_t f = 0; f < frames; ++f)
        xs.push_back(F32At(b, 37 + 28u * (f * bones)));
    return xs;
}

struct RangeCase {
    const char* name;
    TimeValue start, end;
    // Times run from start in steps of 33 while they do not pass end. An end on a step is
    // included, as 99 is for 0 to 99; otherwise it is left out, so 0 to 100 also stops at 99.
    std::vector<float> sampleTimes;
};

const RangeCase kRanges[] = {
    {"ZeroTo99", 0, 99, {0, 33, 66, 99}}, {"ZeroTo100", 0, 100, {0, 33, 66, 99}},
    {"ZeroTo33", 0, 33, {0, 33}},         {"StartEqualsEnd", 40, 40, {40}},
    {"TenTo76", 10, 76, {10, 43, 76}},    {"Negative", -66, 0, {-66, -33, 0}},
};

class AnimRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(AnimRange, SamplesEvery33UnitsFromTheStart) {
    ScratchDir dir;
    scene::Scene s;
    // The root moves one unit along host x per time unit, so x is the time.
    scene::Node& root = s.CreateBone("Bip01", nullptr, true);
    // The two keys lie outside every range in the table, so each sample is interpolated between
    // them and its x equals its time.
    root.AddKey(-1000, scene::TRS(Point3(-1000, 0, 0)));
    root.AddKey(1000, scene::TRS(Point3(1000, 0, 0)));
    s.SetAnimRange(GetParam().start, GetParam().end);
    const ExportRun run = RunAnimExport(s, dir.File("a.vak"));
    ASSERT_EQ(run.result, 1);
    ExpectOnlyMessage(run, "Export Complete", "Info");
    const size_t frames = GetParam().sampleTimes.size();
    EXPECT_EQ(run.bytes.size(), 37u + 28u * frames);
    // The size field counts what follows the 12-byte header: 16 bytes of fixed fields, 9
    // characters and the keys. Four frames of one bone give 137, in a file of 149 bytes.
    EXPECT_EQ(U32At(run.bytes, 8), 16u + 9u + 28u * frames);
    const std::vector<float> xs = RootXPerFrame(run.bytes);
    ASSERT_EQ(xs.size(), frames);
    for (size_t f = 0; f < frames; ++f)
        EXPECT_NEAR(xs[f], GetParam().sampleTimes[f], 1e-3f) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Table, AnimRange, ::testing::ValuesIn(kRanges),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AnimExport, FileIsByteExactWithKeysFrameMajorRootFirst) {
    ScratchDir dir;
    scene::Scene s;
    scene::Node& root = s.CreateBone("Bip01", nullptr, true);
    scene::Node& child = s.CreateBone("Bip01 Spine", &root);
    root.AddKey(0, scene::TRS(Point3(0, 0, 0)));
    root.AddKey(33, scene::TRS(Point3(1, 2, 3)));
    child.SetTransform(scene::TRS(Point3(10, 0, 0)));
    s.SetAnimRange(0, 33);
    const ExportRun run = RunAnimExport(s, dir.File("a.vak"));
    ASSERT_EQ(run.result, 1);
    ByteBuilder expected;
    // Two bones over two frames make four keys of 28 bytes. Positions are in world space: at frame
    // 1 the spine's offset of 10 is added to the root's host (1, 2, 3), and (11, 2, 3) is stored
    // as (11, 3, 2).
    expected.Chars("VNAK")
        .U32(1)
        .U32(16 + 9 + 28 * 4)
        .LengthString("God Knows")
        .F32(33.0f)
        .U32(2)
        .U32(2);
    expected.F32s({0, 0, 0, 0, 0, 0, 1});  // frame 0, root
    expected.F32s({10, 0, 0, 0, 0, 0, 1}); // frame 0, spine (world)
    expected.F32s({1, 3, 2, 0, 0, 0, 1});  // frame 1, root: host (1, 2, 3) in file axes
    expected.F32s({11, 3, 2, 0, 0, 0, 1}); // frame 1, spine follows
    EXPECT_BYTES_EQ(expected.Bytes(), run.bytes);
}

TEST(AnimExport, SkeletonCountErrors) {
    ScratchDir dir;
    scene::Scene none;
    none.CreateMeshNode("m", SeparateTriangles(1));
    const ExportRun a = RunAnimExport(none, dir.File("a.vak"));
    EXPECT_EQ(a.result, 0);
    ExpectOnlyMessage(a, "No skeletons found in scene", "Error");
    EXPECT_FALSE(a.fileExists);

    scene::Scene two;
    MakeBiped(two, 1, nullptr, "A");
    MakeBiped(two, 1, nullptr, "B");
    const ExportRun b = RunAnimExport(two, dir.File("b.vak"));
    EXPECT_EQ(b.result, 0);
    ExpectOnlyMessage(b, "Found more than one skeleton in scene", "Error");
    EXPECT_FALSE(b.fileExists);
}

TEST(AnimExport, MissingFolderIsErrorSavingModel) {
    ScratchDir dir;
    scene::Scene s;
    MakeBiped(s, 1);
    const ExportRun run = RunAnimExport(s, dir.File("missing/a.vak"));
    EXPECT_EQ(run.result, 0);
    ExpectOnlyMessage(run, "Error saving model", "Error");
}

TEST(AnimExport, EndBeforeStartIsRefused) {
    ScratchDir dir;
    scene::Scene s;
    MakeBiped(s, 2);
    // {0, -1} is the smallest reversed range. The infinite pair is the largest, where a check that
    // subtracts the times could overflow and a direct comparison could not.
    for (auto [start, end] :
         {std::pair<TimeValue, TimeValue>{100, 0}, {0, -1}, {TIME_PosInfinity, TIME_NegInfinity}}) {
        s.SetAnimRange(start, end);
        const ExportRun run = RunAnimExport(s, dir.File("a.vak"));
        EXPECT_EQ(run.result, 0);
        ExpectOnlyMessage(run, "Invalid animation range", "Error");
        EXPECT_FALSE(run.fileExists);
    }
}

TEST(AnimExport, RangeTooLongForAFileIsRefused) {
    ScratchDir dir;
    scene::Scene s;
    MakeBiped(s, 2);
    // This range is in order, so only its length can get it refused. With 32-bit times it means
    // about 130 million frames; two bones at 28 bytes each need some 7.3 billion bytes, more than
    // the header's 32-bit size can hold.
    s.SetAnimRange(TIME_NegInfinity, TIME_PosInfinity);
    const ExportRun run = RunAnimExport(s, dir.File("a.vak"));
    EXPECT_EQ(run.result, 0);
    ExpectOnlyMessage(run, "Invalid animation range", "Error");
}

} // namespace
