/*
 * Holds what both file formats share: reading a file into memory, telling its kind from the magic,
 * checking the 12-byte header and formatting text for messages. A load goes through ReadForLoad
 * and then ParseContainer, which hands the version and the end of the body to the record parser.
 * The text helpers turn raw bytes and numbers into printable text for those diagnostics.
 */
#include "read/Common.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "read/detail/ByteReader.h"
#include "read/detail/Container.h"
#include "read/detail/Text.h"

namespace vgfread {

const char* ResultName(Result result) {
    switch (result) {
    case Result::Success:
        return "success";
    case Result::FileNotFound:
        return "file-not-found";
    case Result::IoError:
        return "io-error";
    case Result::UnknownFormat:
        return "unknown-format";
    case Result::UnsupportedVersion:
        return "unsupported-version";
    case Result::Malformed:
        return "malformed";
    case Result::InvalidData:
        return "invalid-data";
    }
    return "unknown";
}

const char* FileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Model:
        return "model";
    case FileKind::Animation:
        return "animation";
    case FileKind::Unknown:
        break;
    }
    return "unknown";
}

FileKind DetectKind(const void* data, std::size_t size) {
    if (data == nullptr || size < 4)
        return FileKind::Unknown;
    // Comparing exactly 4 bytes leaves out the terminating zero that the magic arrays also hold.
    if (std::memcmp(data, kModelMagic, 4) == 0)
        return FileKind::Model;
    if (std::memcmp(data, kAnimationMagic, 4) == 0)
        return FileKind::Animation;
    return FileKind::Unknown;
}

Result ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return Result::FileNotFound;
    // Read in chunks rather than trusting a size asked for beforehand: the
    // file may change, or be something whose size is not known.
    std::uint8_t chunk[65536];
    for (;;) {
        // A short count means end of file or a read error; both end the loop, and ferror below
        // tells them apart. The bytes that did arrive are appended first, so a 70000-byte file
        // takes one full chunk and one of 4464.
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk)
            break;
    }
    // The error flag belongs to the stream, so it has to be read before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        // A partly read file is dropped, so a caller gets the whole content or nothing.
        bytes.clear();
        return Result::IoError;
    }
    return Result::Success;
}

namespace detail {

using vgfread::code::kBadMagic;
using vgfread::code::kBadVersion;
using vgfread::code::kBodySizeMismatch;
using vgfread::code::kTruncated;

// Runs vsnprintf twice: once without a buffer to learn the length, then into a string of that
// size. An empty result or an encoding error (n zero or negative) gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass consumes its argument list, so it works on a copy and args stays fresh
    // for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // One extra byte for the terminating zero that vsnprintf writes; the last resize cuts it
        // off again.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return text;
}

std::string Quote(const std::string& bytes) {
    std::string text = "\"";
    for (const char ch : bytes) {
        // Where char is signed, a byte such as 0xe9 would be negative and print as ffffffe9 with
        // %x, so it is made unsigned first.
        const unsigned char c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, so one in the input cannot be mistaken for the start of a
        // hex escape.
        if (c == '"' || c == '\\') {
            text += '\\';
            text += ch;
        } else if (c >= 0x20 && c < 0x7f) {
            text += ch;
        } else {
            text += Format("\\x%02x", c);
        }
    }
    text += '"';
    return text;
}

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            text += ch;
        } else {
            // Values 0x80 to 0xff need two UTF-8 bytes: the top two bits go into the first, the
            // low six into the second. 0xe9 becomes 0xc3 0xa9.
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return text;
}

std::string FloatText(double value) {
    // Spelled out here because the text printf gives for NaN and infinity differs between C
    // libraries.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    return Format("%g", value);
}

std::string VecText(const Vec3& v) {
    return "(" + FloatText(v.x) + ", " + FloatText(v.y) + ", " + FloatText(v.z) + ")";
}

std::string QuatText(const Quat& q) {
    return "(" + FloatText(q.x) + ", " + FloatText(q.y) + ", " + FloatText(q.z) + ", " +
           FloatText(q.w) + ")";
}

// Checks the fields in file order and stops at the first fault, except for a wrong body size: that
// sets sizeMismatch and still returns Success, so the body can be parsed and its own faults
// reported. The caller has to turn the flag into a failure.
Result ParseContainer(const std::uint8_t* data, std::size_t size, const char* magic,
                      std::uint32_t version, Diagnostics& diagnostics, Container& container) {
    container = Container{};
    if (size < 4) {
        diagnostics.Fault(kTruncated, size,
                          Format("the file is %llu bytes long, shorter than the %llu-byte header",
                                 U(size), U(kHeaderSize)));
        return Result::Malformed;
    }
    if (std::memcmp(data, magic, 4) != 0) {
        diagnostics.Fault(kBadMagic, 0,
                          Format("the magic is %s, expected %s",
                                 Quote(std::string(reinterpret_cast<const char*>(data), 4)).c_str(),
                                 Quote(magic).c_str()));
        return Result::UnknownFormat;
    }
    ByteReader header(data, 4, size);
    if (!header.Has(4)) {
        diagnostics.Fault(kTruncated, size, "the file ends inside the version field");
        return Result::Malformed;
    }
    container.version = header.U32();
    if (container.version != version) {
        diagnostics.Fault(
            kBadVersion, 4,
            Format("version %u is not supported, expected %u", container.version, version));
        return Result::UnsupportedVersion;
    }
    if (!header.Has(4)) {
        diagnostics.Fault(kTruncated, size, "the file ends inside the body size field");
        return Result::Malformed;
    }
    const std::uint64_t bodySize = header.U32();
    if (!ReadsFitted(header, diagnostics))
        return Result::Malformed;
    // Cannot wrap below zero: the magic, version and body size have been read by now, so size is
    // at least 12.
    const std::uint64_t present = size - kHeaderSize;
    if (bodySize != present) {
        container.sizeMismatch = true;
        diagnostics.Fault(kBodySizeMismatch, 8,
                          Format("the body size field says %llu bytes, but %llu bytes follow the "
                                 "header",
                                 U(bodySize), U(present)));
    }
    // The smaller of the two sizes counts, so the body ends within both the buffer and its
    // declared length. With 100 bytes declared and 80 present it ends at 92.
    container.bodyEnd = kHeaderSize + (bodySize < present ? bodySize : present);
    return Result::Success;
}

// ReadFileBytes has no access to the diagnostics, so this wrapper adds the fault that names the
// path.
Result ReadForLoad(const std::string& path, std::vector<std::uint8_t>& bytes,
                   Diagnostics& diagnostics) {
    const Result read = ReadFileBytes(path, bytes);
    if (read != Result::Success)
        diagnostics.Fault(read == Result::FileNotFound ? code::kFileNotFound : code::kIoError, 0,
                          Format("cannot read %s", path.c_str()));
    return read;
}

} // namespace detail
} // namespace vgfread
