/*
 * Converts a string to and from zero-terminated bytes in a caller's buffer. Writing and reading
 * both return the position after the zero, so calls can be chained through one buffer.
 */
#include "SerialString.h"

#include <cstring>

CSerialString::CSerialString(const char* text) : text_(text ? text : "") {}

CSerialString& CSerialString::operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
}

size_t CSerialString::SerializedSize() const {
    return text_.size() + 1;
}

// The caller must provide SerializedSize() bytes at dest.
uint8_t* CSerialString::SerializeTo(uint8_t* dest) const {
    // c_str() guarantees the zero after the last character.
    std::memcpy(dest, text_.c_str(), text_.size() + 1);
    return dest + text_.size() + 1;
}

const uint8_t* CSerialString::DeserializeFrom(const uint8_t* start, const uint8_t* end) {
    if (start == nullptr || end <= start)
        return nullptr;
    const void* zero = std::memchr(start, 0, static_cast<size_t>(end - start));
    if (zero == nullptr)
        return nullptr;
    const uint8_t* past = static_cast<const uint8_t*>(zero);
    // The zero itself is left out: bytes 'a', 'b', 0 give "ab" and return start + 3.
    text_.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(past - start));
    return past + 1;
}
