/*
 * Checks the two ways text is turned into bytes, and the packing of plain values. CSerialString
 * writes its characters and a closing zero, and reads up to the first zero; both calls return the
 * position after it, so they can be chained. CFilePacker appends to a growing body and puts a
 * 32-bit length before a string instead of a zero after it, so the two forms cannot be mixed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/Bytes.h"
#include "vgfexp/core/FilePacker.h"
#include "vgfexp/core/SerialString.h"

namespace {

using testbytes::ByteBuilder;

TEST(CSerialString, SerializeToWritesTerminator) {
    const CSerialString s("abc");
    EXPECT_EQ(4u, s.SerializedSize());
    // The 0xEE filling shows a write past the end: only the first four bytes may change.
    uint8_t buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buffer + 4, s.SerializeTo(buffer));
    EXPECT_EQ(0, std::memcmp(buffer, "abc\0\xEE\xEE", 6));

    const CSerialString empty;
    EXPECT_EQ(1u, empty.SerializedSize());
    EXPECT_EQ(buffer + 1, empty.SerializeTo(buffer));
    EXPECT_EQ(0, buffer[0]);
}

TEST(CSerialString, DeserializeFromStopsAtFirstZero) {
    const uint8_t data[] = {'b', 'o', 'n', 'e', 0, 'x', 0};
    CSerialString s("old");
    EXPECT_EQ(data + 5, s.DeserializeFrom(data, data + sizeof data));
    EXPECT_STREQ("bone", s.c_str());
    EXPECT_EQ(4u, s.Length());

    // Starting on the zero itself succeeds with an empty string and still moves on by one byte.
    EXPECT_EQ(data + 5, s.DeserializeFrom(data + 4, data + sizeof data));
    EXPECT_STREQ("", s.c_str());
}

// Null reports that no zero lies before the exclusive end, an empty range included. The string may
// be replaced only once a zero is found.
TEST(CSerialString, DeserializeFromWithoutZeroKeepsString) {
    const uint8_t data[] = {'a', 'b', 'c', 0};
    CSerialString s("old");
    EXPECT_EQ(nullptr, s.DeserializeFrom(data, data + 3)); // the zero lies outside
    EXPECT_EQ(nullptr, s.DeserializeFrom(data, data));
    EXPECT_STREQ("old", s.c_str());
}

TEST(CFilePacker, AppendStringHasNoTerminator) {
    CFilePacker packer;
    packer.AppendString("abc");
    packer.AppendString("");
    EXPECT_BYTES_EQ(ByteBuilder().Raw({3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0}), packer.Body());
}

TEST(CFilePacker, AppendsLittleEndian) {
    CFilePacker packer;
    packer.AppendUInt32(0x01020304u);
    packer.AppendUInt16(0xABCD);
    packer.AppendUInt8(0x7F);
    // -2.5f is 0xC0200000, stored as 00 00 20 C0. It starts at offset 7, since no padding is put
    // in to align it.
    packer.AppendFloat(-2.5f);
    // A null pointer is accepted with length 0 and adds nothing.
    packer.AppendBytes(nullptr, 0);
    packer.AppendBytes("xy", 2);
    EXPECT_BYTES_EQ(ByteBuilder().Raw({0x04, 0x03, 0x02, 0x01, 0xCD, 0xAB, 0x7F, 0x00, 0x00, 0x20,
                                       0xC0, 'x', 'y'}),
                    packer.Body());
}

TEST(CFilePacker, BoneTransformIsTranslationThenRotation) {
    BoneTransform t;
    t.translation = Vector3(1, 2, 3);
    t.rotation = Quaternion(0, 0, 0, 1);
    CFilePacker packer;
    packer.AppendBoneTransform(t);
    // 1, 2, 3, 0, 0, 0, 1 as float32, spelled out.
    EXPECT_BYTES_EQ(
        ByteBuilder()
            .Raw({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40})
            .Fill(12, 0)
            .Raw({0x00, 0x00, 0x80, 0x3F}),
        packer.Body());
}

} // namespace
