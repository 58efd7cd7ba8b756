/*
 * Tests numbers read from a file and turns each failure into a diagnostic with a byte offset.
 * Scalars, vectors and quaternions are first tested for NaN and infinity, which are faults; a
 * quaternion that passes is then measured, and a length too far from 1 is only a warning. Messages
 * open with the text built from a Where, so callers give the place once and the field name
 * separately.
 */
#include "read/detail/Checks.h"

#include <cmath>

#include "read/detail/Text.h"

namespace vgfread::detail {

std::string Name(const Where& where) {
    if (where.extra == Where::kNoExtra)
        return Format("%s %llu", where.kind, U(where.index));
    return Format("%s frame %llu bone %llu", where.kind, U(where.index), U(where.extra));
}

bool CheckFloat(Diagnostics& d, std::uint64_t offset, const Where& where, const char* field,
                float value) {
    if (std::isfinite(value))
        return true;
    d.Fault(code::kNonFinite, offset,
            Format("%s: %s is %s", Name(where).c_str(), field, FloatText(value).c_str()));
    return false;
}

namespace {

bool CheckComponents(Diagnostics& d, std::uint64_t offset, const Where& where, const char* field,
                     const float* values, int count) {
    static const char* const kAxes[] = {"x", "y", "z", "w"};
    bool finite = true;
    for (int k = 0; k < count; ++k) {
        if (std::isfinite(values[k]))
            continue;
        finite = false;
        // Components are consecutive 4-byte floats, so z of a vector at offset 100 is reported at
        // 108. The loop goes on after a bad one, so each gets its own fault.
        d.Fault(code::kNonFinite, offset + 4 * static_cast<std::uint64_t>(k),
                Format("%s: %s.%s is %s", Name(where).c_str(), field, kAxes[k],
                       FloatText(values[k]).c_str()));
    }
    return finite;
}

} // namespace

bool CheckVec3(Diagnostics& d, std::uint64_t offset, const Where& where, const char* field,
               const Vec3& v) {
    const float values[] = {v.x, v.y, v.z};
    return CheckComponents(d, offset, where, field, values, 3);
}

void CheckRotation(Diagnostics& d, std::uint64_t offset, const Where& where, const char* field,
                   const Quat& q) {
    const float values[] = {q.x, q.y, q.z, q.w};
    // A NaN length would compare false against the tolerance and an infinite one would add a
    // second message, so non-finite input stops here.
    if (!CheckComponents(d, offset, where, field, values, 4))
        return;
    const double length = Length(q);
    if (std::fabs(length - 1.0) > kUnitTolerance) {
        d.Warn(code::kQuaternionNotUnit, offset,
               Format("%s: %s %s has length %s", Name(where).c_str(), field, QuatText(q).c_str(),
                      FloatText(length).c_str()));
    }
}

double Length(const Vec3& v) {
    // Squaring in double keeps large floats finite: 1e30 squared overflows a float.
    const double x = v.x, y = v.y, z = v.z;
    return std::sqrt(x * x + y * y + z * z);
}

double Length(const Quat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return std::sqrt(x * x + y * y + z * z + w * w);
}

} // namespace vgfread::detail
