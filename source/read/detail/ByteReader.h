// Internal: a cursor over an untrusted byte range.
//
// The parsers check the size of every field with Has() before they read it,
// so that they can say what is missing. The reads check again themselves, in
// every build: a read that does not fit reads nothing, answers zero (an
// empty string for Chars), leaves the cursor where it is and marks the
// reader as overrun. A parser that sees Overran() after its work reports the
// fault code::kReadPastEnd rather than use what it read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "read/Common.h"
#include "read/Diagnostics.h"
#include "read/detail/Text.h"

namespace vgfread::detail {

class ByteReader {
public:
    // Reads data[begin..end); data must hold at least end bytes. A begin past
    // the end gives an empty range at the end.
    ByteReader(const std::uint8_t* data, std::uint64_t begin, std::uint64_t end)
        : data_(data), pos_(begin < end ? begin : end), end_(end) {}

    std::uint64_t Offset() const { return pos_; }
    std::uint64_t End() const { return end_; }
    std::uint64_t Remaining() const { return end_ - pos_; }
    bool Has(std::uint64_t n) const { return n <= end_ - pos_; }
    // True once a read did not fit in the bytes that remained; OverrunAt is
    // the offset of the first such read.
    bool Overran() const { return overran_; }
    std::uint64_t OverrunAt() const { return overrunAt_; }

    std::uint8_t U8() {
        if (!Take(1))
            return 0;
        return data_[pos_++];
    }
    std::uint16_t U16() {
        if (!Take(2))
            return 0;
        const std::uint8_t* p = data_ + pos_;
        pos_ += 2;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t U32() {
        if (!Take(4))
            return 0;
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
    // The composite reads take all their bytes or none.
    Vec3 ReadVec3() {
        Vec3 v;
        if (!Take(12))
            return v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }
    Quat ReadQuat() {
        Quat q;
        if (!Take(16))
            return q;
        q.x = F32();
        q.y = F32();
        q.z = F32();
        q.w = F32();
        return q;
    }
    Transform ReadTransform() {
        Transform t;
        if (!Take(28))
            return t;
        t.translation = ReadVec3();
        t.rotation = ReadQuat();
        return t;
    }
    std::string Chars(std::uint64_t n) {
        if (!Take(n))
            return std::string();
        std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(n));
        pos_ += n;
        return s;
    }

private:
    // Whether n more bytes are there; marks the overrun when they are not.
    bool Take(std::uint64_t n) {
        if (Has(n))
            return true;
        if (!overran_)
            overrunAt_ = pos_;
        overran_ = true;
        return false;
    }

    const std::uint8_t* data_;
    std::uint64_t pos_;
    std::uint64_t end_;
    bool overran_ = false;
    std::uint64_t overrunAt_ = 0;
};

// Reports code::kReadPastEnd when `r` overran; true when every read fitted.
inline bool ReadsFitted(const ByteReader& r, Diagnostics& d) {
    if (!r.Overran())
        return true;
    d.Fault(code::kReadPastEnd, r.OverrunAt(),
            Format("a read at offset %llu went past the end of the data at %llu; the "
                   "reader's own size checks missed it, so nothing read is used",
                   U(r.OverrunAt()), U(r.End())));
    return false;
}

} // namespace vgfread::detail
