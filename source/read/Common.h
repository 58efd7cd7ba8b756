// vgfexp_read: a reader for .vgf model files and .vak animation files that
// treats every file as untrusted input.
//
// The library works in two steps, as cgltf does:
//   1. Parse (ParseModel, ParseAnimation): checks the container and the
//      structure of the bytes (magic, version, body size, every count against
//      the bytes present, no trailing bytes) and copies the records into plain
//      structs. Nothing is allocated from a count before that count has been
//      checked against the bytes that are really there.
//   2. Validate (ValidateModel, ValidateAnimation): checks the values of a
//      parsed file (indices in range, finite floats, unit normals and
//      quaternions, well-formed skin weights).
// Both steps append Diagnostics (see Diagnostics.h) and return a Result.
// InspectFile (Report.h) does both for a file of either kind.
//
// All numbers in both files are little-endian; floats are IEEE 754 float32.
// The reader assembles every value byte by byte, so it works on any host and
// needs no alignment of the input buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vgfread {

// Outcome of a parse, a validation or a load. Only Success means the data can
// be used; the Diagnostics say what is wrong and where.
enum class Result {
    Success,
    FileNotFound,       // the file could not be opened
    IoError,            // the file could not be read completely
    UnknownFormat,      // the magic is not the one expected
    UnsupportedVersion, // the magic is right, the version is not one this reader knows
    Malformed,          // the bytes do not form a file of this kind: sizes, counts, overruns
    InvalidData,        // the structure is sound but a value is not allowed (validation)
};

// Stable lower-case name of a result, e.g. "malformed".
const char* ResultName(Result result);

enum class FileKind { Unknown, Model, Animation };

// Stable lower-case name of a kind: "model", "animation" or "unknown".
const char* FileKindName(FileKind kind);

// The kind named by the first four bytes ("VNGF" or "VNAK"); Unknown when the
// buffer is shorter than four bytes or holds another magic.
FileKind DetectKind(const void* data, std::size_t size);

// Magic and version of the two kinds.
inline constexpr char kModelMagic[] = "VNGF";
inline constexpr std::uint32_t kModelVersion = 2;
inline constexpr char kAnimationMagic[] = "VNAK";
inline constexpr std::uint32_t kAnimationVersion = 1;

// Size of the container header: magic, version, body size.
inline constexpr std::size_t kHeaderSize = 12;

// Bone index meaning "no bone" in skin weights and prop points.
inline constexpr std::uint8_t kNoBone = 255;

// Tolerances of the validation warnings.
inline constexpr double kWeightSumTolerance = 1e-3; // filled skin weights sum to 1
inline constexpr double kUnitTolerance = 1e-3;      // normals and quaternions have length 1

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Rotation quaternion: vector part x, y, z, scalar part w.
struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// A placement: rotate by rotation, then translate by translation. 28 bytes on
// disk: translation x, y, z, then rotation x, y, z, w.
struct Transform {
    Vec3 translation;
    Quat rotation;
};

// Reads a whole file into bytes. Returns Success, FileNotFound or IoError.
Result ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);

} // namespace vgfread
