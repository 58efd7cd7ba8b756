// Internal: message formatting.
#pragma once

#include <cstdint>
#include <string>

#include "read/Common.h"

namespace vgfread::detail {

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes as a quoted C-style literal: printable ASCII as is, the rest as \xNN.
std::string Quote(const std::string& bytes);

// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(const std::string& bytes);

// A float as %g, or "nan", "inf", "-inf".
std::string FloatText(double value);

// "(x, y, z)" and "(x, y, z, w)".
std::string VecText(const Vec3& v);
std::string QuatText(const Quat& q);

// %llu takes unsigned long long, which std::uint64_t need not be.
inline unsigned long long U(std::uint64_t value) {
    return value;
}

} // namespace vgfread::detail
