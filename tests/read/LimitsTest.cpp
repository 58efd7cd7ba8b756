// Counts near the top of their range are checked against the bytes present
// before anything is allocated from them, with no overflow on the way.
//
// AllocationProbe records the largest single allocation made while a file is
// inspected.
#include <gtest/gtest.h>

#include "AllocationProbe.h"
#include "Fixtures.h"
#include "read/Report.h"

using namespace readtest;
using vgfread::Result;
namespace code = vgfread::code;

namespace {

struct Huge {
    const char* name;
    Bytes bytes;
    const char* code;
    size_t offset;
};

void PrintTo(const Huge& h, std::ostream* os) {
    *os << h.name;
}

Bytes WithU32(Bytes bytes, size_t at, uint32_t value) {
    PutU32(bytes, at, value);
    return bytes;
}

std::vector<Huge> HugeCases() {
    const Bytes model = Encode(ValidModel());
    const Bytes anim = Encode(ValidAnim());
    // 82595525 x 52 = 2^32 + 4: a 32-bit product would wrap to 4 bytes.
    const uint32_t wraps32 = 82595525u;
    return {
        {"VertexCountMax", WithU32(model, vm::kVertexCount, 0xffffffffu), code::kCountOverrun,
         vm::kVertexCount},
        {"VertexCountWrapping32", WithU32(model, vm::kVertexCount, wraps32), code::kCountOverrun,
         vm::kVertexCount},
        {"FaceCountMax", WithU32(model, vm::kFaceCount, 0xffffffffu), code::kCountOverrun,
         vm::kFaceCount},
        {"BoneCountMax", WithU32(model, vm::kBoneCount, 0xffffffffu), code::kCountOverrun,
         vm::kBoneCount},
        {"PropCountMax", WithU32(model, vm::kPropCount, 0xffffffffu), code::kCountOverrun,
         vm::kPropCount},
        {"PropNameLengthMax", WithU32(model, vm::kProp1, 0xffffffffu), code::kPropOverrun,
         vm::kProp1},
        {"AnimNameLengthMax", WithU32(anim, va::kNameLength, 0xffffffffu), code::kNameOverrun,
         va::kNameLength},
        {"AnimBoneCountMax", WithU32(anim, va::kBoneCount, 0xffffffffu), code::kCountOverrun,
         va::kBoneCount},
        // (2^32 - 1)^2 keys: the key count fits in 64 bits, its byte count does not.
        {"AnimBothCountsMax",
         WithU32(WithU32(anim, va::kBoneCount, 0xffffffffu), va::kFrameCount, 0xffffffffu),
         code::kCountOverrun, va::kBoneCount},
        // 2^16 x 2^16 = 2^32 keys: a 32-bit key count would wrap to 0.
        {"AnimKeyCount2Pow32",
         WithU32(WithU32(anim, va::kBoneCount, 0x10000u), va::kFrameCount, 0x10000u),
         code::kCountOverrun, va::kBoneCount},
    };
}

class HugeCount : public testing::TestWithParam<Huge> {};

TEST_P(HugeCount, IsRejectedWithoutAllocatingFromIt) {
    const Huge& h = GetParam();
    allocprobe::Start();
    const vgfread::Report report = vgfread::InspectBytes(h.bytes.data(), h.bytes.size(), h.name);
    const std::size_t largest = allocprobe::Stop();
    EXPECT_EQ(report.result, Result::Malformed);
    const vgfread::Diagnostic* d = report.diagnostics.Find(h.code);
    ASSERT_NE(d, nullptr) << vgfread::FormatSummary(report);
    EXPECT_EQ(d->offset, h.offset);
    // Nothing bigger than the file itself and a few messages.
    EXPECT_LT(largest, 4096u);
}

std::string HugeName(const testing::TestParamInfo<Huge>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Read, HugeCount, testing::ValuesIn(HugeCases()), HugeName);

TEST(ReadLimits, ProbeSeesLargeAllocations) {
    // The probe works: a parse that really holds 65537 vertices allocates
    // their records.
    TModel m = ValidModel();
    m.vertices.resize(65537, m.vertices[0]);
    const Bytes bytes = Encode(m);
    allocprobe::Start();
    const vgfread::Report report = vgfread::InspectBytes(bytes.data(), bytes.size(), "big");
    const std::size_t largest = allocprobe::Stop();
    EXPECT_TRUE(report.Valid());
    EXPECT_GE(largest, 65537u * sizeof(vgfread::Vertex));
}

} // namespace
