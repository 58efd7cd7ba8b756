// Internal: a cursor over an untrusted byte range. Every read must be
// preceded by a Has() check of its size; the reads themselves only assert.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "read/Common.h"

namespace vgfread::detail {

class ByteReader {
public:
    // Reads data[begin..end); data must hold at least end bytes.
    ByteReader(const std::uint8_t* data, std::uint64_t begin, std::uint64_t end)
        : data_(data), pos_(begin), end_(end) {}

    std::uint64_t Offset() const { return pos_; }
    std::uint64_t End() const { return end_; }
    std::uint64_t Remaining() const { return end_ - pos_; }
    bool Has(std::uint64_t n) const { return n <= end_ - pos_; }

    std::uint8_t U8() {
        assert(Has(1));
        return data_[pos_++];
    }
    std::uint16_t U16() {
        assert(Has(2));
        const std::uint8_t* p = data_ + pos_;
        pos_ += 2;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t U32() {
        assert(Has(4));
        const std::uint8_t* p = data_ + pos_;
        pos_ += 4;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    float F32() {
        const std::uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    Vec3 ReadVec3() {
        Vec3 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    Quat ReadQuat() {
        Quat q;
        q.x = F32();
        q.y = F32();
        q.z = F32();
        q.w = F32();
        return q;
    }
    Transform ReadTransform() {
        Transform t;
        t.translation = ReadVec3();
        t.rotation = ReadQuat();
        return t;
    }
    std::string Chars(std::uint64_t n) {
        assert(Has(n));
        std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(n));
        pos_ += n;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::uint64_t pos_;
    std::uint64_t end_;
};

} // namespace vgfread::detail
