// Rules of the scene format that more than one part of the library applies:
// the reader (Read.cpp) to the values of a text, the checker (Check.cpp) to
// a whole description, and CheckWritable (Writable.cpp) to a description
// before it is written. Each predicate and message is written here once, so
// that the three refuse the same things in the same words.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "scenefile/SceneFile.h"

namespace scenefile::detail {

// A number of the file: a finite value within a 32-bit float's range.
inline bool FitsFloat(double d) {
    return std::isfinite(d) && std::fabs(d) <= FLT_MAX;
}
inline constexpr const char* kNumberTooLarge = "the number is too large for a 32-bit float";

// What stands where a number should.
inline std::string ExpectedNumber(std::string_view found) {
    return "expected a number, found " + std::string(found);
}

// An integer outside the range the place allows; `token` as the text has it.
inline std::string OutOfRange(std::string_view token, std::string_view what, std::int64_t low,
                              std::int64_t high) {
    return "the value " + std::string(token) + " is out of range: expected " + std::string(what) +
           " from " + std::to_string(low) + " to " + std::to_string(high);
}

// A member that an object of its kind does not have; `expected` lists the
// ones it may have, joined by ", ".
inline std::string UnknownMember(std::string_view name, std::string_view what,
                                 std::string_view expected) {
    return "unknown member \"" + std::string(name) + "\" in " + std::string(what) +
           "; expected one of: " + std::string(expected);
}

// A member that an object of its kind must have.
inline std::string NeedsMember(std::string_view what, std::string_view key) {
    return std::string(what) + " needs the member \"" + std::string(key) + "\"";
}

inline bool IsZeroQuat(const std::array<double, 4>& q) {
    return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] < 1e-12;
}
inline constexpr const char* kZeroQuat = "the quaternion has zero length";

inline bool IsZeroAxis(double x, double y, double z) {
    return x * x + y * y + z * z < 1e-12;
}
inline constexpr const char* kZeroAxis = "the rotation axis has zero length";

// A scale factor of zero makes a transform that cannot be inverted: a node's
// own transform and its object offset must not have one (a key may).
inline constexpr const char* kZeroScale = "a scale factor must not be zero";

// Whether the first three rows (the images of the axes) fail to span space.
inline bool IsSingular(const std::array<Vec3, 4>& rows) {
    const double det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                       rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                       rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
    return std::fabs(det) < 1e-12;
}
inline constexpr const char* kSingular =
    "the matrix is singular: its first three rows do not span space";

inline bool IsNegativeWeight(double w) {
    return w < 0.0;
}
inline constexpr const char* kNegativeWeight = "a weight must not be negative";

// The display size of a prop helper.
inline bool IsPropSizeOutOfRange(double size) {
    return size < 0.0 || size > 1.0e30;
}
inline constexpr const char* kPropSizeRange = "the size must lie between 0 and 1e30";

inline constexpr const char* kKeysWithMatrix =
    "a node with keys gives its transform as position, rotation and scale, not as a matrix";

// Smoothing groups for another number of faces than the mesh has, as the
// reader finds it within one mesh.
inline std::string SmoothingCount(std::size_t given, std::size_t faces) {
    return "smoothing groups are given for " + std::to_string(given) + " faces, but the mesh has " +
           std::to_string(faces) + " faces";
}

// At least the length of FormatSceneText(desc), worked out from the counts
// of the description without writing it.
std::size_t SceneTextBound(const SceneDesc& desc);

// CheckWritable for a reader of texts up to `largestText` bytes: a
// description whose bound reaches it is written and read back.
void CheckWritableWithin(SceneDesc& desc, const std::string& fileName, std::size_t largestText);

// CheckScene of the description as FormatSceneText writes it: what the
// writer leaves out is not checked (texture faces of a mesh without texture
// vertices, the object of a node whose object is of no kind, the node of a
// Physique vertex that is not rigid, the influences of one that is not
// blended). Resolves the references it checks, as CheckScene does.
void CheckWrittenScene(SceneDesc& desc, const std::string& fileName);

} // namespace scenefile::detail
