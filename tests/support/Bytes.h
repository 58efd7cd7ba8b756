// Golden-bytes helpers for tests of binary writers.
//
// ByteBuilder assembles an expected byte sequence from values packed
// little-endian, independent of the host's byte order:
//
//     const std::vector<uint8_t> expected =
//         ByteBuilder().Chars("VNGF").U32(2).U32(178).F32(1.0f).Bytes();
//
// EXPECT_BYTES_EQ / ASSERT_BYTES_EQ compare two byte sequences and, on a
// mismatch, report the sizes, the first differing offset with the expected and
// actual byte there, and a few bytes of context from both sides.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testbytes {

class ByteBuilder {
public:
    ByteBuilder& U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    ByteBuilder& U16(uint16_t v) { return Le(v, 2); }
    ByteBuilder& U32(uint32_t v) { return Le(v, 4); }
    ByteBuilder& U64(uint64_t v) { return Le(v, 8); }
    ByteBuilder& I32(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
    ByteBuilder& F32(float v) {
        static_assert(sizeof(float) == 4, "float32 expected");
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    // Several floats in order, e.g. F32s({x, y, z}).
    ByteBuilder& F32s(std::initializer_list<float> values) {
        for (float v : values)
            F32(v);
        return *this;
    }
    // Raw bytes, e.g. Raw({0x03, 0x00, 0xFF}).
    ByteBuilder& Raw(std::initializer_list<uint8_t> values) {
        bytes_.insert(bytes_.end(), values.begin(), values.end());
        return *this;
    }
    template <typename Range> ByteBuilder& Raw(const Range& values) {
        bytes_.insert(bytes_.end(), values.begin(), values.end());
        return *this;
    }
    // The characters of `text`, without a terminator.
    ByteBuilder& Chars(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // A uint32 length followed by the characters, without a terminator.
    ByteBuilder& LengthString(const std::string& text) {
        U32(static_cast<uint32_t>(text.size()));
        return Chars(text);
    }
    ByteBuilder& Fill(size_t count, uint8_t value) {
        bytes_.insert(bytes_.end(), count, value);
        return *this;
    }

    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t>::const_iterator begin() const { return bytes_.begin(); }
    std::vector<uint8_t>::const_iterator end() const { return bytes_.end(); }
    operator const std::vector<uint8_t>&() const { return bytes_; } // NOLINT: ease of use

private:
    ByteBuilder& Le(uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }

    std::vector<uint8_t> bytes_;
};

// The whole contents of a file; empty when it cannot be read (`ok` tells).
inline std::vector<uint8_t> ReadFileBytes(const std::string& path, bool* ok = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (ok)
        *ok = static_cast<bool>(in);
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

namespace detail {

inline std::string HexByte(uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// Bytes [from, to) of `bytes` in hex, the byte at `mark` in brackets.
inline std::string HexRange(const std::vector<uint8_t>& bytes, size_t from, size_t to,
                            size_t mark) {
    std::string out;
    for (size_t i = from; i < to && i < bytes.size(); ++i) {
        if (!out.empty())
            out += ' ';
        out += i == mark ? "[" + HexByte(bytes[i]) + "]" : HexByte(bytes[i]);
    }
    if (mark >= bytes.size())
        out += out.empty() ? "[end]" : " [end]";
    return out;
}

} // namespace detail

constexpr size_t kContextBytes = 8;

// Predicate formatter for EXPECT_PRED_FORMAT2.
template <typename Expected, typename Actual>
::testing::AssertionResult BytesEqual(const char* expectedExpr, const char* actualExpr,
                                      const Expected& expectedBytes, const Actual& actualBytes) {
    const std::vector<uint8_t> expected(expectedBytes.begin(), expectedBytes.end());
    const std::vector<uint8_t> actual(actualBytes.begin(), actualBytes.end());
    const size_t common = std::min(expected.size(), actual.size());
    size_t at = 0;
    while (at < common && expected[at] == actual[at])
        ++at;
    if (at == common && expected.size() == actual.size())
        return ::testing::AssertionSuccess();

    const size_t from = at > kContextBytes ? at - kContextBytes : 0;
    const size_t to = at + kContextBytes + 1;
    std::ostringstream msg;
    msg << actualExpr << " differs from " << expectedExpr << "\n  sizes: expected "
        << expected.size() << ", actual " << actual.size() << "\n  first difference at offset "
        << at << " (0x" << std::hex << at << std::dec << "): expected "
        << (at < expected.size() ? "0x" + detail::HexByte(expected[at]) : "end of data")
        << ", actual " << (at < actual.size() ? "0x" + detail::HexByte(actual[at]) : "end of data")
        << "\n  expected from offset " << from << ": " << detail::HexRange(expected, from, to, at)
        << "\n  actual   from offset " << from << ": " << detail::HexRange(actual, from, to, at);
    return ::testing::AssertionFailure() << msg.str();
}

} // namespace testbytes

#define EXPECT_BYTES_EQ(expected, actual)                                                          \
    EXPECT_PRED_FORMAT2(::testbytes::BytesEqual, expected, actual)
#define ASSERT_BYTES_EQ(expected, actual)                                                          \
    ASSERT_PRED_FORMAT2(::testbytes::BytesEqual, expected, actual)
