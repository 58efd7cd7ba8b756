// Internal: the container shared by both file kinds: magic (4 bytes),
// version (uint32), body size (uint32), body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "read/Common.h"
#include "read/Diagnostics.h"

namespace vgfread::detail {

struct Container {
    std::uint32_t version = 0;
    // The body is read from kHeaderSize to bodyEnd: the declared body, or the
    // bytes present when fewer are there.
    std::uint64_t bodyEnd = 0;
    bool sizeMismatch = false; // the body size field disagrees with the bytes present
};

// Checks the header. Returns Success when the body can be parsed (a body size
// mismatch is reported as a fault but parsing goes on, to say more about the
// damage); otherwise UnknownFormat, UnsupportedVersion or Malformed.
Result ParseContainer(const std::uint8_t* data, std::size_t size, const char* magic,
                      std::uint32_t version, Diagnostics& diagnostics, Container& container);

// Reads a whole file for a Load function; a file that cannot be read is
// reported as a fault at offset 0 and its Result returned.
Result ReadForLoad(const std::string& path, std::vector<std::uint8_t>& bytes,
                   Diagnostics& diagnostics);

} // namespace vgfread::detail
