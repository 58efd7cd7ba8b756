// Valid files parse into the expected records; every truncated file is
// rejected without reading past the bytes it was given.
#include <gtest/gtest.h>

#include <stdexcept>

#include <memory>

#include "Fixtures.h"
#include "read/Animation.h"
#include "read/Model.h"
#include "read/Report.h"

using namespace readtest;
using vgfread::Result;

TEST(ReadModel, ParsesEveryField) {
    const Bytes bytes = Encode(ValidModel());
    ASSERT_EQ(bytes.size(), vm::kSize);

    vgfread::Model model;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::ParseModel(bytes.data(), bytes.size(), model, diagnostics), Result::Success);
    ASSERT_EQ(vgfread::ValidateModel(model, diagnostics), Result::Success);
    EXPECT_TRUE(diagnostics.Items().empty()) << diagnostics.Items()[0].message;

    EXPECT_EQ(model.version, 2u);
    ASSERT_EQ(model.vertices.size(), 3u);
    const vgfread::Vertex& v1 = model.vertices[1];
    EXPECT_EQ(v1.position.x, 1.0f);
    EXPECT_EQ(v1.normal.y, 1.0f);
    EXPECT_EQ(v1.u, 1.0f);
    EXPECT_EQ(v1.boneIndices, (std::array<uint8_t, 4>{{1, 0, 255, 255}}));
    EXPECT_EQ(v1.weights, (std::array<float, 4>{{0.75f, 0.25f, 0.0f, 0.0f}}));
    EXPECT_EQ(model.vertices[2].position.z, -1.0f);
    EXPECT_EQ(model.vertices[2].v, 1.0f);

    ASSERT_EQ(model.faces.size(), 1u);
    EXPECT_EQ(model.faces[0].indices, (std::array<uint16_t, 3>{{0, 1, 2}}));

    ASSERT_EQ(model.bones.size(), 2u);
    EXPECT_EQ(model.bones[1].translation.y, 1.0f);
    EXPECT_EQ(model.bones[1].rotation.y, kHalfSqrt2);
    EXPECT_EQ(model.bones[1].rotation.w, kHalfSqrt2);

    ASSERT_EQ(model.propPoints.size(), 2u);
    EXPECT_EQ(model.propPoints[0].name, "abc");
    EXPECT_EQ(model.propPoints[0].position.y, 5.0f);
    EXPECT_EQ(model.propPoints[0].bone, 1);
    EXPECT_EQ(model.propPoints[0].offset, vm::kProp0);
    EXPECT_EQ(model.propPoints[1].name, "");
    EXPECT_EQ(model.propPoints[1].position.z, 3.0f);
    EXPECT_EQ(model.propPoints[1].rotation.w, 1.0f);
    EXPECT_EQ(model.propPoints[1].bone, vgfread::kNoBone);
    EXPECT_EQ(model.propPoints[1].offset, vm::kProp1);

    EXPECT_EQ(model.layout.faces, vm::kFaceCount);
    EXPECT_EQ(model.layout.bones, vm::kBoneCount);
    EXPECT_EQ(model.layout.propPoints, vm::kPropCount);
    EXPECT_EQ(model.layout.end, vm::kSize);
}

TEST(ReadModel, SmallestModelIsTheDocumented190Bytes) {
    // One triangle, no bones, no prop points: 12 + 16 + 3 x 52 + 6 bytes.
    TModel m = ValidModel();
    m.bones.clear();
    m.props.clear();
    for (TVertex& v : m.vertices) {
        v.bones = {{255, 255, 255, 255}};
        v.weights = {};
    }
    const Bytes bytes = Encode(m);
    ASSERT_EQ(bytes.size(), 190u);
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), "small");
    EXPECT_TRUE(report.Valid());
    EXPECT_EQ(report.diagnostics.WarningCount(), 0u);
}

TEST(ReadAnimation, ParsesEveryField) {
    const Bytes bytes = Encode(ValidAnim());
    ASSERT_EQ(bytes.size(), va::kSize);

    vgfread::Animation anim;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::ParseAnimation(bytes.data(), bytes.size(), anim, diagnostics),
              Result::Success);
    ASSERT_EQ(vgfread::ValidateAnimation(anim, diagnostics), Result::Success);
    EXPECT_TRUE(diagnostics.Items().empty());

    EXPECT_EQ(anim.version, 1u);
    EXPECT_EQ(anim.name, "God Knows");
    EXPECT_EQ(anim.frameLength, 33.0f);
    EXPECT_EQ(anim.boneCount, 2u);
    EXPECT_EQ(anim.frameCount, 3u);
    ASSERT_EQ(anim.keys.size(), 6u);
    // Frame-major: key (f, b) was written with translation (f, b, 0).
    for (uint32_t f = 0; f < 3; ++f) {
        for (uint32_t b = 0; b < 2; ++b) {
            EXPECT_EQ(anim.Key(f, b).translation.x, static_cast<float>(f));
            EXPECT_EQ(anim.Key(f, b).translation.y, static_cast<float>(b));
            EXPECT_EQ(vgfread::KeyOffset(anim, f, b), va::Key(f, b));
        }
    }
    EXPECT_EQ(anim.Duration(), 66.0);
}

TEST(ReadAnimation, KeyOutsideTheCountsIsRefusedNotAnotherKey) {
    const Bytes bytes = Encode(ValidAnim()); // 3 frames of 2 bones
    vgfread::Animation anim;
    vgfread::Diagnostics diagnostics;
    ASSERT_EQ(vgfread::ParseAnimation(bytes.data(), bytes.size(), anim, diagnostics),
              Result::Success);
    const struct {
        uint32_t frame, bone;
    } outside[] = {
        {0, 2}, // flat index 2 is frame 1, bone 0
        {1, 5}, // flat index 7: past the keys
        {3, 0},
        {0xffffffffu, 0xffffffffu},
    };
    for (const auto& c : outside)
        EXPECT_THROW(anim.Key(c.frame, c.bone), std::out_of_range) << c.frame << ", " << c.bone;
    EXPECT_EQ(anim.Key(2, 1).translation.x, 2.0f);

    // A hand-made animation whose counts promise more keys than it holds.
    anim.keys.resize(3);
    EXPECT_EQ(anim.Key(1, 0).translation.x, 1.0f);
    EXPECT_THROW(anim.Key(1, 1), std::out_of_range);
}

namespace {

bool IsEmpty(const vgfread::Model& m) {
    return m.vertices.empty() && m.faces.empty() && m.bones.empty() && m.propPoints.empty();
}

bool IsEmpty(const vgfread::Animation& a) {
    return a.keys.empty() && a.name.empty();
}

// Every prefix of a valid file, shorter than the file, is rejected: once as
// cut (the body size field then disagrees) and once with the body size field
// set to match, so that the counts alone must catch it. Each prefix is
// parsed from a heap block of exactly its size, so that a sanitizer build
// catches any read past it.
template <typename Record, typename Parse>
void ExpectEveryTruncationRejected(const Bytes& bytes, Parse parse) {
    for (size_t length = 0; length < bytes.size(); ++length) {
        for (const bool fixSize : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "length " << length << (fixSize ? ", body size fixed" : ""));
            Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            if (fixSize && length >= 12)
                FixBodySize(prefix);
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
            std::copy(prefix.begin(), prefix.end(), exact.get());

            vgfread::Diagnostics diagnostics;
            Record record;
            EXPECT_EQ(parse(exact.get(), length, record, diagnostics), Result::Malformed);
            ASSERT_TRUE(diagnostics.HasFaults());
            EXPECT_TRUE(IsEmpty(record));
            if (fixSize && length >= 12) {
                const vgfread::Diagnostic& first = diagnostics.Items().front();
                EXPECT_NE(first.code, vgfread::code::kBodySizeMismatch);
                EXPECT_LE(first.offset, length);
            }
        }
    }
}

} // namespace

TEST(ReadModel, EveryTruncationIsRejected) {
    ExpectEveryTruncationRejected<vgfread::Model>(Encode(ValidModel()), vgfread::ParseModel);
}

TEST(ReadAnimation, EveryTruncationIsRejected) {
    ExpectEveryTruncationRejected<vgfread::Animation>(Encode(ValidAnim()), vgfread::ParseAnimation);
}

TEST(ReadInspect, EveryTruncationIsRejected) {
    // The kind detection in front of the parsers must cope with short input too.
    for (const Bytes& bytes : {Encode(ValidModel()), Encode(ValidAnim())}) {
        for (size_t length = 0; length < bytes.size(); ++length) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
            std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length),
                      exact.get());
            const vgfread::Report report = vgfread::InspectBytes(exact.get(), length, "cut");
            EXPECT_FALSE(report.Valid()) << "length " << length;
            EXPECT_FALSE(report.model || report.animation) << "length " << length;
        }
    }
}
