// The byte cursor under both parsers checks every read itself, in every
// build (these tests run with NDEBUG in the release presets): a read that
// does not fit reads nothing from past the end of its range, answers zero and
// marks the reader, and the parsers refuse what such a reader read.
//
// The bytes past the end of the range are really there (0xAA), so a read
// that goes past the end shows as a wrong value without undefined behaviour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "read/Diagnostics.h"
#include "read/detail/ByteReader.h"

namespace {

using vgfread::Diagnostics;
using vgfread::detail::ByteReader;

constexpr std::uint8_t kPastTheEnd = 0xAA;

std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return Hex(b);
}

// One kind of read, its size, and what it answers written out (floats by
// their bits, so that a stray byte shows).
struct ReadKind {
    const char* name;
    std::uint64_t size;
    std::function<std::string(ByteReader&)> read;
    std::string zero; // the answer of a read that does not fit
};

const std::vector<ReadKind>& Kinds() {
    static const std::vector<ReadKind> kinds = {
        {"U8", 1, [](ByteReader& r) { return Hex(r.U8()); }, "0"},
        {"U16", 2, [](ByteReader& r) { return Hex(r.U16()); }, "0"},
        {"U32", 4, [](ByteReader& r) { return Hex(r.U32()); }, "0"},
        {"F32", 4, [](ByteReader& r) { return Bits(r.F32()); }, "0"},
        {"Vec3", 12,
         [](ByteReader& r) {
             const vgfread::Vec3 v = r.ReadVec3();
             return Bits(v.x) + " " + Bits(v.y) + " " + Bits(v.z);
         },
         "0 0 0"},
        {"Quat", 16,
         [](ByteReader& r) {
             const vgfread::Quat q = r.ReadQuat();
             return Bits(q.x) + " " + Bits(q.y) + " " + Bits(q.z) + " " + Bits(q.w);
         },
         "0 0 0 0"},
        {"Transform", 28,
         [](ByteReader& r) {
             const vgfread::Transform t = r.ReadTransform();
             return Bits(t.translation.x) + " " + Bits(t.translation.z) + " " + Bits(t.rotation.x) +
                    " " + Bits(t.rotation.w);
         },
         "0 0 0 0"},
        {"Chars5", 5, [](ByteReader& r) { return "'" + r.Chars(5) + "'"; }, "''"},
    };
    return kinds;
}

// A buffer of `begin` header bytes, `remaining` bytes 1, 2, 3, ... in range,
// then bytes past the end of the range.
std::vector<std::uint8_t> Buffer(std::uint64_t begin, std::uint64_t remaining) {
    std::vector<std::uint8_t> bytes(begin, 0x55);
    for (std::uint64_t i = 0; i < remaining; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i + 1));
    bytes.insert(bytes.end(), 32, kPastTheEnd);
    return bytes;
}

TEST(ByteReader, AReadThatDoesNotFitReadsNothingPastTheEnd) {
    const std::uint64_t begin = 3;
    for (const ReadKind& kind : Kinds()) {
        for (std::uint64_t remaining = 0; remaining < kind.size; ++remaining) {
            SCOPED_TRACE(std::string(kind.name) + " with " + std::to_string(remaining) +
                         " bytes left");
            const std::vector<std::uint8_t> bytes = Buffer(begin, remaining);
            ByteReader r(bytes.data(), begin, begin + remaining);
            EXPECT_FALSE(r.Has(kind.size));
            EXPECT_EQ(kind.read(r), kind.zero);
            EXPECT_TRUE(r.Overran());
            EXPECT_EQ(r.OverrunAt(), begin);
            EXPECT_EQ(r.Offset(), begin); // nothing consumed
            EXPECT_EQ(r.Remaining(), remaining);
        }
    }
}

TEST(ByteReader, AReadThatFitsTakesExactlyItsBytes) {
    const std::uint64_t begin = 3;
    for (const ReadKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::vector<std::uint8_t> bytes = Buffer(begin, kind.size);
        ByteReader r(bytes.data(), begin, begin + kind.size);
        EXPECT_NE(kind.read(r), kind.zero);
        EXPECT_FALSE(r.Overran());
        EXPECT_EQ(r.Offset(), begin + kind.size);
        EXPECT_EQ(r.Remaining(), 0u);
    }
    // Little-endian, byte by byte.
    const std::vector<std::uint8_t> bytes = Buffer(0, 7);
    ByteReader r(bytes.data(), 0, 7);
    EXPECT_EQ(r.U8(), 0x01u);
    EXPECT_EQ(r.U16(), 0x0302u);
    EXPECT_EQ(r.U32(), 0x07060504u);
    EXPECT_EQ(r.U8(), 0u); // the end
    EXPECT_TRUE(r.Overran());
    EXPECT_EQ(r.OverrunAt(), 7u);
}

TEST(ByteReader, TheOverrunStaysMarkedAndTheFirstPlaceIsKept) {
    const std::vector<std::uint8_t> bytes = Buffer(0, 6);
    ByteReader r(bytes.data(), 0, 6);
    EXPECT_EQ(r.U32(), 0x04030201u);
    EXPECT_EQ(r.U32(), 0u);      // 2 bytes left
    EXPECT_EQ(r.U16(), 0x0605u); // what fits is still read
    EXPECT_EQ(r.Chars(1), "");
    EXPECT_TRUE(r.Overran());
    EXPECT_EQ(r.OverrunAt(), 4u);
    EXPECT_EQ(r.Offset(), 6u);
}

TEST(ByteReader, LengthsFromTheFileCannotWrapTheCursor) {
    const std::vector<std::uint8_t> bytes = Buffer(0, 4);
    for (std::uint64_t n :
         {std::uint64_t{5}, std::uint64_t{0xffffffff}, ~std::uint64_t{0}, ~std::uint64_t{0} - 2}) {
        SCOPED_TRACE(n);
        ByteReader r(bytes.data(), 1, 4);
        EXPECT_EQ(r.Chars(n), "");
        EXPECT_TRUE(r.Overran());
        EXPECT_EQ(r.Offset(), 1u);
    }
    // A range whose begin lies past its end is empty.
    ByteReader backwards(bytes.data(), 4, 2);
    EXPECT_EQ(backwards.Remaining(), 0u);
    EXPECT_EQ(backwards.U8(), 0u);
    EXPECT_TRUE(backwards.Overran());
}

TEST(ByteReader, AnOverrunIsReportedAsAFault) {
    const std::vector<std::uint8_t> bytes = Buffer(0, 2);
    ByteReader r(bytes.data(), 0, 2);
    Diagnostics clean;
    EXPECT_TRUE(vgfread::detail::ReadsFitted(r, clean));
    EXPECT_FALSE(clean.HasFaults());

    r.U32();
    Diagnostics d;
    EXPECT_FALSE(vgfread::detail::ReadsFitted(r, d));
    EXPECT_EQ(d.FaultCount(), 1u);
    const vgfread::Diagnostic* fault = d.Find(vgfread::code::kReadPastEnd);
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->offset, 0u);
    EXPECT_EQ(fault->severity, vgfread::Severity::Fault);
}

} // namespace
