/*
 * Writes small animations with WriteAnim and compares each file, byte for byte, with one put
 * together by hand. Key supplies the values to both sides, so a key that lands in the wrong place
 * shows as a difference. The table at the end gives the size of the whole file for each shape.
 */
#include <gtest/gtest.h>

#include "support/Bytes.h"
#include "support/Scratch.h"
#include "vgfexp/core/Anim.h"

namespace {

using testsupport::ScratchDir;

using testbytes::ByteBuilder;
using testbytes::ReadFileBytes;

// Key of frame f, bone b: values that tell both apart.
BoneTransform Key(uint32_t f, uint32_t b) {
    // With fewer than ten bones, 10 * f + b differs for each key: frame 1, bone 2 gives 12.
    BoneTransform t;
    t.translation = Vector3(static_cast<float>(f), static_cast<float>(b), 0.5f);
    t.rotation = Quaternion(0, 0, static_cast<float>(10 * f + b), 1);
    return t;
}

struct AnimCase {
    uint32_t bones;
    uint32_t frames;
    uint32_t fileSize;
};

class WriteAnimSize : public ::testing::TestWithParam<AnimCase> {};

TEST_P(WriteAnimSize, FileIsExact) {
    const AnimCase c = GetParam();
    SkeletonAnim anim;
    anim.name = "God Knows";
    anim.frameLength = 33.0f;
    anim.boneCount = c.bones;
    anim.frameCount = c.frames;
    anim.keys = new BoneTransform[c.bones * c.frames];
    for (uint32_t f = 0; f < c.frames; ++f) {
        for (uint32_t b = 0; b < c.bones; ++b)
            anim.keys[f * c.bones + b] = Key(f, b);
    }
    ScratchDir dir;
    WriteAnim(dir.File("a.vak").c_str(), anim);

    ByteBuilder expected;
    // The size field leaves out the 12 header bytes: a file of 149 bytes states 137.
    expected.Chars("VNAK").U32(1).U32(c.fileSize - 12);
    expected.LengthString("God Knows").Raw({0x00, 0x00, 0x04, 0x42}); // 33.0f
    expected.U32(c.bones).U32(c.frames);
    for (uint32_t f = 0; f < c.frames; ++f) { // frame-major
        for (uint32_t b = 0; b < c.bones; ++b) {
            const BoneTransform k = Key(f, b);
            expected.F32s({k.translation.x, k.translation.y, k.translation.z, k.rotation.x,
                           k.rotation.y, k.rotation.z, k.rotation.w});
        }
    }
    ASSERT_EQ(c.fileSize, expected.Size());
    EXPECT_BYTES_EQ(expected, ReadFileBytes(dir.File("a.vak")));
}

// A file without keys has 37 bytes: 12 of header, 4 + 9 of name, 4 of frame length and 8 of
// counts. Each key adds 28, so {3, 1} gives 37 + 84 = 121.
INSTANTIATE_TEST_SUITE_P(Shapes, WriteAnimSize,
                         ::testing::Values(AnimCase{1, 4, 149}, AnimCase{2, 2, 149},
                                           AnimCase{3, 1, 121}, AnimCase{0, 0, 37}));

} // namespace
