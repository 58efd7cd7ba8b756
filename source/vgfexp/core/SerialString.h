// CSerialString: the string type of every name. 8-bit characters, a length,
// and a zero kept after the last character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSerialString {
public:
    CSerialString() = default;
    CSerialString(const CSerialString& other) = default;
    CSerialString(const char* text); // NOLINT: implicit from a C string, as names arrive
    CSerialString& operator=(const CSerialString& other) = default;
    CSerialString& operator=(const char* text);
    virtual ~CSerialString() = default;

    const char* c_str() const { return text_.c_str(); }
    uint32_t Length() const { return static_cast<uint32_t>(text_.size()); }
    bool operator==(const CSerialString& o) const { return text_ == o.text_; }

    // Bytes SerializeTo writes: the length plus the terminating zero.
    virtual size_t SerializedSize() const;
    // Copies the characters and the zero; returns the position past the zero.
    virtual uint8_t* SerializeTo(uint8_t* dest) const;
    // Reads a zero-terminated string from [start, end). Returns the position
    // past the zero, or null (string unchanged) when there is no zero.
    virtual const uint8_t* DeserializeFrom(const uint8_t* start, const uint8_t* end);

private:
    std::string text_;
};
