// Each fault and each warning, on a small damaged copy of a valid file: the
// result, the code and the byte offset the diagnostic points at.
#include <gtest/gtest.h>

#include <functional>

#include "Fixtures.h"
#include "read/Report.h"

using namespace readtest;
using vgfread::Result;
namespace code = vgfread::code;

namespace {

// Runs tables of damaged files through InspectBytes with one shared test body. A row holds a
// function that builds its bytes: helpers take a fresh valid model or animation and change either
// its records before encoding or its bytes afterwards. Model faults, animation faults and warnings
// have separate tables, all fed to the same fixture. The tests after the tables check what one row
// cannot: deviations too small to report, one warning per kind for a vertex, and the cap on stored
// repeats.
struct Case {
    const char* name;
    // Called by the test body, not when the table is built, so a large file such as the
    // 65537-vertex model exists only while its own case runs.
    std::function<Bytes()> make;
    // Also decides the expected severity: Success means the diagnostic must be a warning, any
    // other result means a fault.
    Result result;
    const char* code;
    // Counted from the start of the file, so the 12-byte header is included.
    size_t offset;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it, failures would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest needs these names to be unique within one instantiation and made of letters, digits
// and underscores, which limits what a row may be called.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The valid model with one change made to its records.
Bytes Model(const std::function<void(TModel&)>& change) {
    // The change is made before encoding, so counts and body size are written to match the
    // records. The file then parses, and the bad value itself is what gets reported.
    TModel m = ValidModel();
    change(m);
    return Encode(m);
}

// The valid model's bytes with one change made to them.
Bytes ModelBytes(const std::function<void(Bytes&)>& change) {
    // The change is made after encoding, so nothing is recomputed. A change of length must call
    // FixBodySize itself, or the stale body size is reported instead of the intended fault.
    Bytes bytes = Encode(ValidModel());
    change(bytes);
    return bytes;
}

// The animation counterpart of Model. Encode writes boneCount and frameCount as stored and does
// not derive them from keys, so a change to one may need a change to the other.
Bytes Anim(const std::function<void(TAnim&)>& change) {
    TAnim a = ValidAnim();
    change(a);
    return Encode(a);
}

Bytes AnimBytes(const std::function<void(Bytes&)>& change) {
    Bytes bytes = Encode(ValidAnim());
    change(bytes);
    return bytes;
}

class Diagnosed : public testing::TestWithParam<Case> {};

TEST_P(Diagnosed, AtItsOffset) {
    const Case& c = GetParam();
    const Bytes bytes = c.make();
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), c.name);
    EXPECT_EQ(report.result, c.result) << vgfread::FormatSummary(report);
    // Looks the diagnostic up by code, so a row may cause other diagnostics as well without
    // failing here.
    const vgfread::Diagnostic* d = report.diagnostics.Find(c.code);
    // Must be an ASSERT, because the checks below dereference d.
    ASSERT_NE(d, nullptr) << vgfread::FormatSummary(report);
    EXPECT_EQ(d->offset, c.offset) << d->message;
    EXPECT_FALSE(d->message.empty());
    if (c.result == Result::Success) {
        EXPECT_EQ(d->severity, vgfread::Severity::Warning);
        // Other warnings are tolerated in a warning row, but a single fault of any code is not.
        EXPECT_EQ(report.diagnostics.FaultCount(), 0u) << vgfread::FormatSummary(report);
    } else {
        EXPECT_EQ(d->severity, vgfread::Severity::Fault);
    }
}

// Rows that break the structure edit bytes; rows expecting InvalidData edit records. The overrun
// counts are just too large: 299 bytes follow the vertex count, so 5 x 52 = 260 would fit and 6 x
// 52 = 312 does not; 129 follow the bone count, so 4 x 28 = 112 would fit and 5 x 28 = 140 does
// not.
const Case kModelFaults[] = {
    {"BadMagic", [] { return ModelBytes([](Bytes& b) { b[3] = 'X'; }); }, Result::UnknownFormat,
     code::kBadMagic, 0},
    {"BadVersion", [] { return ModelBytes([](Bytes& b) { PutU32(b, 4, 1); }); },
     Result::UnsupportedVersion, code::kBadVersion, 4},
    {"HeaderCut", [] { return ModelBytes([](Bytes& b) { b.resize(10); }); }, Result::Malformed,
     code::kTruncated, 10},
    {"EmptyBody",
     [] {
         return ModelBytes([](Bytes& b) {
             b.resize(12);
             // Stores a body size of 0, which agrees with the bytes left. The first thing missing
             // is then the vertex count at offset 12.
             FixBodySize(b);
         });
     },
     Result::Malformed, code::kTruncated, vm::kVertexCount},
    {"BodySizeTooLarge", [] { return ModelBytes([](Bytes& b) { PutU32(b, 8, vm::kSize - 11); }); },
     Result::Malformed, code::kBodySizeMismatch, 8},
    {"BodySizeTooSmall", [] { return ModelBytes([](Bytes& b) { PutU32(b, 8, vm::kSize - 13); }); },
     Result::Malformed, code::kBodySizeMismatch, 8},
    {"TrailingBytes",
     [] {
         return ModelBytes([](Bytes& b) {
             b.push_back(0);
             b.push_back(0);
             // Raises the stored size from 303 to 305. Otherwise the file would fail as a body
             // size mismatch at offset 8 before the two extra bytes were noticed.
             FixBodySize(b);
         });
     },
     Result::Malformed, code::kTrailingBytes, vm::kSize},
    {"VertexCountOverrun",
     [] { return ModelBytes([](Bytes& b) { PutU32(b, vm::kVertexCount, 6); }); }, Result::Malformed,
     code::kCountOverrun, vm::kVertexCount},
    {"FaceCountOverrun",
     [] { return ModelBytes([](Bytes& b) { PutU32(b, vm::kFaceCount, 1000); }); },
     Result::Malformed, code::kCountOverrun, vm::kFaceCount},
    {"BoneCountOverrun", [] { return ModelBytes([](Bytes& b) { PutU32(b, vm::kBoneCount, 5); }); },
     Result::Malformed, code::kCountOverrun, vm::kBoneCount},
    // Three records need at least 99 bytes; 69 remain.
    {"PropCountOverrun", [] { return ModelBytes([](Bytes& b) { PutU32(b, vm::kPropCount, 3); }); },
     Result::Malformed, code::kCountOverrun, vm::kPropCount},
    {"PropNameOverrun",
     [] { return ModelBytes([](Bytes& b) { PutU32(b, vm::kProp0, 0xffffffffu); }); },
     Result::Malformed, code::kPropOverrun, vm::kProp0},
    // The last record's name takes one byte of its placement.
    {"PropPlacementOverrun", [] { return ModelBytes([](Bytes& b) { PutU32(b, vm::kProp1, 1); }); },
     Result::Malformed, code::kPropOverrun, vm::kProp1},
    {"FaceIndexOutOfRange", [] { return Model([](TModel& m) { m.faces[0][2] = 3; }); },
     Result::InvalidData, code::kFaceIndexRange, vm::kFace0 + 4},
    {"VertexBoneOutOfRange", [] { return Model([](TModel& m) { m.vertices[1].bones[1] = 2; }); },
     Result::InvalidData, code::kBoneIndexRange, vm::Vertex(1) + 33},
    {"VertexBoneWithoutSkeleton",
     [] {
         return Model([](TModel& m) {
             m.bones.clear();
             // Prop 0 sits on bone 1, which would now be out of range too. Detaching it leaves
             // only vertices to raise this code, the first at bone slot 0 of vertex 0.
             m.props[0].bone = 255;
         });
     },
     Result::InvalidData, code::kBoneIndexRange, vm::Vertex(0) + 32},
    {"PropBoneOutOfRange", [] { return Model([](TModel& m) { m.props[0].bone = 7; }); },
     Result::InvalidData, code::kBoneIndexRange, vm::kProp0 + 4 + 3 + 28},
    {"NaNPosition", [] { return Model([](TModel& m) { m.vertices[2].position[1] = kNaN; }); },
     Result::InvalidData, code::kNonFinite, vm::Vertex(2) + 4},
    {"NaNNormal", [] { return Model([](TModel& m) { m.vertices[2].normal[1] = kNaN; }); },
     Result::InvalidData, code::kNonFinite, vm::Vertex(2) + 16},
    {"InfiniteU", [] { return Model([](TModel& m) { m.vertices[0].u = kInf; }); },
     Result::InvalidData, code::kNonFinite, vm::Vertex(0) + 24},
    {"InfiniteV", [] { return Model([](TModel& m) { m.vertices[0].v = -kInf; }); },
     Result::InvalidData, code::kNonFinite, vm::Vertex(0) + 28},
    {"NaNWeight", [] { return Model([](TModel& m) { m.vertices[1].weights[0] = kNaN; }); },
     Result::InvalidData, code::kNonFinite, vm::Vertex(1) + 36},
    {"InfiniteBoneTranslation", [] { return Model([](TModel& m) { m.bones[0][2] = kInf; }); },
     Result::InvalidData, code::kNonFinite, vm::Bone(0) + 8},
    {"InfiniteBoneRotation", [] { return Model([](TModel& m) { m.bones[1][6] = -kInf; }); },
     Result::InvalidData, code::kNonFinite, vm::Bone(1) + 24},
    {"NaNPropPosition", [] { return Model([](TModel& m) { m.props[1].position[2] = kNaN; }); },
     Result::InvalidData, code::kNonFinite, vm::kProp1 + 4 + 8},
    {"NaNPropRotation", [] { return Model([](TModel& m) { m.props[0].rotation[0] = kNaN; }); },
     Result::InvalidData, code::kNonFinite, vm::kProp0 + 4 + 3 + 12},
};

// The prefix becomes part of the test name, so BadMagic and other row names can appear again in
// the animation table.
INSTANTIATE_TEST_SUITE_P(ModelFault, Diagnosed, testing::ValuesIn(kModelFaults), CaseName);

// A key is 28 bytes, and 6 of them (168 bytes) end the file. Four frames of 2 bones would need
// 224, an overrun reported at the bone count, the first of the two factors. Two frames use only
// 112, so the trailing bytes start where key (2, 0) was. Flat key index 5 is frame 2, bone 1.
const Case kAnimFaults[] = {
    {"BadMagic", [] { return AnimBytes([](Bytes& b) { b[0] = 'v'; }); }, Result::UnknownFormat,
     code::kBadMagic, 0},
    {"BadVersion", [] { return AnimBytes([](Bytes& b) { PutU32(b, 4, 2); }); },
     Result::UnsupportedVersion, code::kBadVersion, 4},
    {"BodySizeMismatch", [] { return AnimBytes([](Bytes& b) { PutU32(b, 8, 0); }); },
     Result::Malformed, code::kBodySizeMismatch, 8},
    {"NameOverrun", [] { return AnimBytes([](Bytes& b) { PutU32(b, va::kNameLength, 200); }); },
     Result::Malformed, code::kNameOverrun, va::kNameLength},
    {"CountsCut",
     [] {
         return AnimBytes([](Bytes& b) {
             // Keeps the frame length and bone count but cuts the frame count. The expected offset
             // is the start of these three fields, not of the missing one.
             b.resize(va::kFrameLength + 8);
             FixBodySize(b);
         });
     },
     Result::Malformed, code::kTruncated, va::kFrameLength},
    {"KeyCountOverrun", [] { return AnimBytes([](Bytes& b) { PutU32(b, va::kFrameCount, 4); }); },
     Result::Malformed, code::kCountOverrun, va::kBoneCount},
    {"TrailingBytes", [] { return AnimBytes([](Bytes& b) { PutU32(b, va::kFrameCount, 2); }); },
     Result::Malformed, code::kTrailingBytes, va::Key(2, 0)},
    {"NaNFrameLength", [] { return Anim([](TAnim& a) { a.frameLength = kNaN; }); },
     Result::InvalidData, code::kNonFinite, va::kFrameLength},
    {"InfiniteKeyTranslation", [] { return Anim([](TAnim& a) { a.keys[5][0] = kInf; }); },
     Result::InvalidData, code::kNonFinite, va::Key(2, 1)},
    {"NaNKeyRotation", [] { return Anim([](TAnim& a) { a.keys[1][5] = kNaN; }); },
     Result::InvalidData, code::kNonFinite, va::Key(0, 1) + 20},
};

INSTANTIATE_TEST_SUITE_P(AnimFault, Diagnosed, testing::ValuesIn(kAnimFaults), CaseName);

// 65537 vertices are one more than a 16-bit face index can address, and 256 bones reach index 255,
// which a bone byte uses for no bone. Both files still read successfully, with the warning placed
// on the count field.
const Case kWarnings[] = {
    {"WeightsNotContiguous",
     [] {
         return Model([](TModel& m) {
             // Slot 0 is empty while slot 1 is used. The warning points at the bone index after
             // the gap, 32 + 1 bytes into the vertex.
             m.vertices[0].bones = {{255, 0, 255, 255}};
             m.vertices[0].weights = {{0.0f, 1.0f, 0.0f, 0.0f}};
         });
     },
     Result::Success, code::kWeightsNotContiguous, vm::Vertex(0) + 33},
    {"WeightsNotSorted",
     [] { return Model([](TModel& m) {
              // Still adds up to 1, so only the order is wrong. The offset is that of the second
              // weight, the one larger than its predecessor.
              m.vertices[1].weights = {{0.25f, 0.75f, 0, 0}};
          }); },
     Result::Success, code::kWeightsNotSorted, vm::Vertex(1) + 40},
    {"WeightsNotNormalised",
     [] { return Model([](TModel& m) {
              // In descending order but adding up to 0.95. The offset is that of the first weight,
              // since the sum belongs to no single slot.
              m.vertices[1].weights = {{0.75f, 0.2f, 0, 0}};
          }); },
     Result::Success, code::kWeightsNotNormalised, vm::Vertex(1) + 36},
    // A vertex bound to a node outside the skeleton: slot 0 has no bone, weight 1.
    {"WeightOnNoBone",
     [] { return Model([](TModel& m) {
              m.vertices[0].bones = {{255, 255, 255, 255}};
          }); },
     Result::Success, code::kWeightOnNoBone, vm::Vertex(0) + 36},
    {"NormalNotUnit", [] { return Model([](TModel& m) {
                               m.vertices[2].normal = {{0, 0, 2}};
                           }); },
     Result::Success, code::kNormalNotUnit, vm::Vertex(2) + 12},
    {"ZeroNormal", [] { return Model([](TModel& m) {
                            // A zero normal shares its code with other wrong lengths and is a
                            // warning, not a fault.
                            m.vertices[1].normal = {{0, 0, 0}};
                        }); },
     Result::Success, code::kNormalNotUnit, vm::Vertex(1) + 12},
    // The default quaternion of the exporter's records is all zeros.
    {"BoneRotationZero",
     [] { return Model([](TModel& m) {
              m.bones[0] = TTransform{{0, 0, 0, 0, 0, 0, 0}};
          }); },
     Result::Success, code::kQuaternionNotUnit, vm::Bone(0) + 12},
    {"PropRotationNotUnit",
     [] { return Model([](TModel& m) {
              // This prop has no name, so its rotation starts right after the 4-byte name length
              // and the 12-byte position.
              m.props[1].rotation = {{0, 0, 0, 2}};
          }); }, Result::Success,
     code::kQuaternionNotUnit, vm::kProp1 + 4 + 12},
    {"TooManyVertices",
     [] { return Model([](TModel& m) { m.vertices.resize(65537, m.vertices[0]); }); },
     Result::Success, code::kVertexCountOverIndexRange, vm::kVertexCount},
    {"TooManyBones", [] { return Model([](TModel& m) { m.bones.resize(256, m.bones[0]); }); },
     Result::Success, code::kBoneCountOverIndexRange, vm::kBoneCount},
    {"KeyRotationNotUnit", [] { return Anim([](TAnim& a) { a.keys[4][6] = 0.5f; }); },
     Result::Success, code::kQuaternionNotUnit, va::Key(2, 0) + 12},
    {"FrameLengthZero", [] { return Anim([](TAnim& a) { a.frameLength = 0.0f; }); },
     Result::Success, code::kFrameLengthNotPositive, va::kFrameLength},
    {"NoFrames",
     [] {
         return Anim([](TAnim& a) {
             a.frameCount = 0;
             // Needed along with the zero count: the 168 bytes of keys would otherwise be left
             // over as trailing bytes.
             a.keys.clear();
         });
     },
     Result::Success, code::kNoFrames, va::kFrameCount},
};

// This table mixes models and animations; InspectBytes tells them apart from the bytes, so the
// rows need no kind.
INSTANTIATE_TEST_SUITE_P(Warning, Diagnosed, testing::ValuesIn(kWarnings), CaseName);

TEST(ReadValidate, SmallDeviationsWithinToleranceAreNotReported) {
    const Bytes bytes = Model([](TModel& m) {
        // The sum is 1.0004. The normal below is 0.0008 too long and the bone's quaternion 0.0007
        // too short.
        m.vertices[1].weights = {{0.7504f, 0.25f, 0, 0}};
        m.vertices[2].normal = {{0, 0, 1.0008f}};
        m.bones[0][6] = 0.9993f;
    });
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), "close");
    EXPECT_TRUE(report.Valid());
    // Warnings do not make a report invalid, so this count, not Valid(), shows that the deviations
    // were accepted.
    EXPECT_EQ(report.diagnostics.WarningCount(), 0u) << vgfread::FormatSummary(report);
}

TEST(ReadValidate, EqualWeightsAndEmptyEntriesAreFine) {
    const Bytes bytes = Model([](TModel& m) {
        // Only a weight larger than the one before it breaks the order; a tie does not.
        m.vertices[1].weights = {{0.5f, 0.5f, 0, 0}};
        m.vertices[0].bones = {{255, 255, 255, 255}};
        // The weights must go with the bones: the weight of 1 left in slot 0 would be reported as
        // weight on no bone. An unskinned vertex may therefore add up to 0.
        m.vertices[0].weights = {};
    });
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), "equal");
    EXPECT_TRUE(report.Valid());
    EXPECT_EQ(report.diagnostics.WarningCount(), 0u) << vgfread::FormatSummary(report);
}

TEST(ReadValidate, OneVertexGetsOneWarningPerKind) {
    // Slots 2 and 3 are both out of order and both after a gap.
    const Bytes bytes = Model([](TModel& m) {
        m.vertices[1].bones = {{1, 255, 0, 1}};
        // Rises twice, 0.2 to 0.3 to 0.5, with slot 1 empty in between, yet adds up to 1, so the
        // last check expects no normalisation warning.
        m.vertices[1].weights = {{0.2f, 0.0f, 0.3f, 0.5f}};
    });
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), "messy");
    EXPECT_EQ(report.diagnostics.Count(code::kWeightsNotContiguous), 1u);
    EXPECT_EQ(report.diagnostics.Count(code::kWeightsNotSorted), 1u);
    EXPECT_EQ(report.diagnostics.Count(code::kWeightsNotNormalised), 0u);
}

TEST(ReadDiagnostics, RepeatsOfACodeAreCountedBeyondTheCap) {
    const Bytes bytes = Model([](TModel& m) {
        // Copies the unskinned vertex, so the new vertices bring no weight warnings into the total
        // checked below.
        m.vertices.resize(25, m.vertices[2]);
        for (TVertex& v : m.vertices)
            v.normal = {{0, 0.5f, 0}};
    });
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), "many");
    const vgfread::Diagnostics& d = report.diagnostics;
    EXPECT_EQ(d.Count(code::kNormalNotUnit), 25u);
    // Includes the repeats that were not stored, and being exactly 25 it also shows that no other
    // warning was raised.
    EXPECT_EQ(d.WarningCount(), 25u);
    size_t kept = 0;
    for (const vgfread::Diagnostic& item : d.Items())
        kept += item.code == code::kNormalNotUnit;
    EXPECT_EQ(kept, vgfread::Diagnostics::kDefaultCapPerCode);
    // Repeats past the cap share one entry per code. Must be an ASSERT, because the next lines
    // index the first entry.
    ASSERT_EQ(d.Suppressed().size(), 1u);
    EXPECT_EQ(d.Suppressed()[0].code, code::kNormalNotUnit);
    EXPECT_EQ(d.Suppressed()[0].count, 25u - vgfread::Diagnostics::kDefaultCapPerCode);
    // The text fixes the cap at 10, as 25 - 10 = 15. The checks above follow kDefaultCapPerCode if
    // it changes, but this string has to be edited by hand.
    EXPECT_NE(vgfread::FormatSummary(report).find("15 more normal-not-unit warnings"),
              std::string::npos)
        << vgfread::FormatSummary(report);
}

} // namespace
