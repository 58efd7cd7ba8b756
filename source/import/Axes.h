// The file's axes to the host's: which file axis points right, up and to the
// front, and the matrix that turns file coordinates into host coordinates.
//
// Rules:
//   - glTF is y up with +z the front and +x the right; Assimp's COLLADA
//     reader turns every COLLADA file to the same axes; an FBX file names its
//     axes in its global settings (UpAxis, FrontAxis, CoordAxis and their
//     signs), and one whose settings are missing or not three different
//     axes is taken as glTF's.
//   - The host is right handed and z up: its right is +x, its up +z and its
//     front (towards the viewer of the front view) -y.
//   - Lengths become metres by the file's own unit: an FBX file's
//     UnitScaleFactor gives centimetres per file unit (Blender writes 1, so
//     its lengths are centimetres), so its lengths are multiplied by
//     UnitScaleFactor / 100; glTF is in metres, and Assimp's COLLADA reader
//     has already applied the file's <unit meter>. An FBX file without a
//     usable UnitScaleFactor keeps its numbers. An import's scale, when given,
//     replaces this factor.
//   - The mapping is a signed permutation times that scale. Only the
//     host's top-level nodes take it (ToHostLocal); everything below them
//     keeps the file's local transforms, which the parents' mapping carries.
#pragma once

#include <string>

#include "import/Xform.h"

struct aiMetadata;

namespace vgfimport {

// The file axes (0 x, 1 y, 2 z) and signs of the right, up and front.
struct FileAxes {
    int right = 0, rightSign = 1;
    int up = 1, upSign = 1;
    int front = 2, frontSign = 1;
};

// The axes of a file of `format` ("glTF", "FBX", "COLLADA") with these
// scene metadata (FBX's global settings; may be null).
FileAxes AxesOfFile(const std::string& format, const aiMetadata* meta);

// The factor that makes the file's lengths metres (1 when the file says
// nothing or is already in metres).
double UnitScaleOfFile(const std::string& format, const aiMetadata* meta);

// File coordinates to host coordinates, lengths multiplied by scale.
Mat4 HostAxes(const FileAxes& axes, double scale);

// The turn of the axes alone (hostAxes without its scale).
Mat4 AxesTurn(const Mat4& hostAxes);

// A node's local transform in the host: a top-level node's is mapped to the
// host's axes, any other's stays.
inline Mat4 ToHostLocal(const Mat4& hostAxes, bool topLevel, const Mat4& local) {
    return topLevel ? hostAxes * local : local;
}

} // namespace vgfimport
