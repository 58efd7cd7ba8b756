/*
 * Builds small models, packs them with PackModel or writes them with WriteModel, and compares the
 * bytes with a sequence put together by hand. The body has four blocks in a fixed order: vertices,
 * faces, bones and prop points. Each block is a 32-bit count followed by its records, and an empty
 * block still writes its count. WriteModel puts a 12-byte header before the body. ModelBodySize
 * must agree with the length of what was really packed, so a change to a record has to be made in
 * both.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/Bytes.h"
#include "support/Scratch.h"
#include "vgfexp/core/FilePacker.h"
#include "vgfexp/core/Model.h"

namespace {

using testsupport::ScratchDir;

using testbytes::ByteBuilder;
using testbytes::ReadFileBytes;

// Three vertices with distinct values in every field, one face, nothing else.
void FillTriangle(ExportModel& model) {
    model.vertexCount = 3;
    model.vertices = new ModelVertex[3];
    for (int i = 0; i < 3; ++i) {
        ModelVertex& v = model.vertices[i];
        // The values derived from f are multiples of 1/8, which a float holds exactly, so the
        // bytes can be compared.
        const float f = static_cast<float>(i);
        v.position = Vector3(f, f + 0.5f, f + 0.25f);
        v.normal = Vector3(0, 0, 1);
        v.u = 0.125f * f;
        v.v = 1.0f - 0.125f * f;
        // Only the first slot is set. The other three keep their defaults, index 255 and weight 0,
        // which AppendTriangleBody expects.
        v.skin.boneIndices[0] = static_cast<uint8_t>(i);
        v.skin.weights[0] = 1.0f;
    }
    model.faceCount = 1;
    // The order 0, 2, 1 catches a writer that sorts or renumbers the indices.
    model.faces = new ModelFace[1]{{{0, 2, 1}}};
}

// Spells out the values again instead of reading them from the model, so a wrong field order
// cannot cancel out. A vertex takes 32 + 4 + 16 = 52 bytes, which makes 4 + 156 + 4 + 6 = 170 in
// all.
void AppendTriangleBody(ByteBuilder& b) {
    b.U32(3);
    for (int i = 0; i < 3; ++i) {
        const float f = static_cast<float>(i);
        b.F32s({f, f + 0.5f, f + 0.25f, 0, 0, 1, 0.125f * f, 1.0f - 0.125f * f});
        b.Raw({static_cast<uint8_t>(i), 255, 255, 255});
        b.F32s({1, 0, 0, 0});
    }
    b.U32(1).U16(0).U16(2).U16(1);
}

TEST(WriteModel, OneTriangleFileIsExact) {
    ScratchDir dir;
    ExportModel model;
    FillTriangle(model);
    WriteModel(dir.File("tri.vgf").c_str(), model);

    ByteBuilder expected;
    // The size field counts the body alone: 170 bytes of triangle and two zero counts give 178,
    // and the header makes it 190.
    expected.Raw({'V', 'N', 'G', 'F', 2, 0, 0, 0, 178, 0, 0, 0});
    AppendTriangleBody(expected);
    expected.U32(0); // bones: the count only
    expected.U32(0); // prop points
    ASSERT_EQ(190u, expected.Size());
    EXPECT_BYTES_EQ(expected, ReadFileBytes(dir.File("tri.vgf")));
    EXPECT_EQ(178u, ModelBodySize(model));
}

TEST(PackModel, EmptyModelIsFourZeroCounts) {
    ExportModel model;
    CFilePacker packer;
    PackModel(model, packer);
    EXPECT_BYTES_EQ(ByteBuilder().Fill(16, 0), packer.Body());
    EXPECT_EQ(16u, ModelBodySize(model));
}

// A bone is stored as 28 bytes of transform, without a name or parent: 16 + 2 * 28 = 72 bytes
// here.
TEST(PackModel, BonesFollowTheirCount) {
    ExportModel model;
    model.boneCount = 2;
    model.bones = new BoneTransform[2];
    model.bones[0].translation = Vector3(1, 2, 3);
    model.bones[0].rotation = Quaternion(0, 0, 0, 1);
    model.bones[1].translation = Vector3(4, 5, 6);
    model.bones[1].rotation = Quaternion(0.5f, 0.25f, 0.125f, 0.75f);
    CFilePacker packer;
    PackModel(model, packer);
    EXPECT_BYTES_EQ(ByteBuilder()
                        .U32(0)
                        .U32(0)
                        .U32(2)
                        .F32s({1, 2, 3, 0, 0, 0, 1})
                        .F32s({4, 5, 6, 0.5f, 0.25f, 0.125f, 0.75f})
                        .U32(0),
                    packer.Body());
    EXPECT_EQ(packer.Body().size(), ModelBodySize(model));
}

struct PropCase {
    const char* name;
    uint8_t bone;
};

class PackModelProp : public ::testing::TestWithParam<PropCase> {};

// The fixed part of a record is 4 bytes of name length, 28 of placement and 1 of bone. "Bip01 R
// Hand" has 12 characters, so its record takes 45 bytes and the body 61.
TEST_P(PackModelProp, RecordIsNameThenPlacementThenBone) {
    const PropCase c = GetParam();
    ExportModel model;
    model.propPointCount = 1;
    model.propPoints = new PropPoint[1];
    model.propPoints[0].name = c.name;
    model.propPoints[0].position = Vector3(1, 2, 3);
    model.propPoints[0].rotation = Quaternion(0.1f, 0.2f, 0.3f, 0.9f);
    model.propPoints[0].bone = c.bone;

    CFilePacker packer;
    PackModel(model, packer);
    const std::string name = c.name;
    ByteBuilder record;
    record.LengthString(name).F32s({1, 2, 3, 0.1f, 0.2f, 0.3f, 0.9f}).U8(c.bone);
    EXPECT_EQ(33u + name.size(), record.Size());
    EXPECT_BYTES_EQ(ByteBuilder().U32(0).U32(0).U32(0).U32(1).Raw(record), packer.Body());
    EXPECT_EQ(packer.Body().size(), ModelBodySize(model));
}

// Covers the kNoBone marker, an empty name, which still writes its length, and bone 0, which is an
// ordinary index.
INSTANTIATE_TEST_SUITE_P(Names, PackModelProp,
                         ::testing::Values(PropCase{"abc", kNoBone}, PropCase{"", 3},
                                           PropCase{"Bip01 R Hand", 0}));

// Rotation and bone are left unset, so this also fixes their defaults in the file: four zero
// floats and 0xFF.
TEST(PackModel, AbcPropSpelledOut) {
    ExportModel model;
    model.propPointCount = 1;
    model.propPoints = new PropPoint[1];
    model.propPoints[0].name = "abc";
    model.propPoints[0].position = Vector3(0, 0, 0);
    CFilePacker packer;
    PackModel(model, packer);
    ASSERT_EQ(16u + 36u, packer.Body().size());
    const std::vector<uint8_t> record(packer.Body().end() - 36, packer.Body().end());
    EXPECT_BYTES_EQ(ByteBuilder().Raw({3, 0, 0, 0, 'a', 'b', 'c'}).Fill(28, 0).Raw({0xFF}), record);
}

// Each block has a record here, so a byte that varies from one write to the next would show in any
// of them. The body is 170 + 32 + 41 = 243 bytes, the file 255.
TEST(WriteModel, SameModelTwiceGivesIdenticalFiles) {
    ScratchDir dir;
    ExportModel model;
    FillTriangle(model);
    model.boneCount = 1;
    model.bones = new BoneTransform[1];
    model.bones[0].translation = Vector3(1, 2, 3);
    model.propPointCount = 1;
    model.propPoints = new PropPoint[1];
    model.propPoints[0].name = "hand";
    model.propPoints[0].position = Vector3(7, 8, 9);

    WriteModel(dir.File("a.vgf").c_str(), model);
    WriteModel(dir.File("b.vgf").c_str(), model);
    const std::vector<uint8_t> first = ReadFileBytes(dir.File("a.vgf"));
    EXPECT_EQ(12 + ModelBodySize(model), first.size());
    EXPECT_BYTES_EQ(first, ReadFileBytes(dir.File("b.vgf")));
}

} // namespace
