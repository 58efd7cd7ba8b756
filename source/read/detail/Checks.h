// Internal: value checks shared by the model and animation validators. Each
// names the record as "<kind> <index>" in its message, e.g. "bone 3", and
// formats text only when it reports something.
#pragma once

#include <cstdint>
#include <string>

#include "read/Common.h"
#include "read/Diagnostics.h"

namespace vgfread::detail {

struct Where {
    const char* kind;    // "vertex", "bone", "prop point", "key"
    std::uint64_t index; // the record's index
    std::uint64_t extra; // second index (the bone of a key), or kNoExtra
    static constexpr std::uint64_t kNoExtra = ~std::uint64_t{0};
};

// "vertex 3", or "key frame 2 bone 5" for a key.
std::string Name(const Where& where);

// A non-finite value is a fault. Returns whether the value is finite.
bool CheckFloat(Diagnostics& d, std::uint64_t offset, const Where& where, const char* field,
                float value);
// Checks x, y, z (at offset, +4, +8) as "<field>.x" and so on. Returns
// whether all are finite.
bool CheckVec3(Diagnostics& d, std::uint64_t offset, const Where& where, const char* field,
               const Vec3& v);
// Checks x, y, z, w for finiteness and, when all are finite, warns when the
// length is not 1 within kUnitTolerance.
void CheckRotation(Diagnostics& d, std::uint64_t offset, const Where& where, const char* field,
                   const Quat& q);

double Length(const Vec3& v);
double Length(const Quat& q);

} // namespace vgfread::detail
