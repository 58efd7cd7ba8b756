// The model file (.vgf): vertices, triangles, the rest pose of the skeleton
// and the prop points (named attachment points).
//
// Typical use:
//
//     std::vector<std::uint8_t> bytes;   // the whole file
//     vgfread::Model model;
//     vgfread::Diagnostics diagnostics;
//     if (vgfread::ParseModel(bytes.data(), bytes.size(), model, diagnostics) ==
//             vgfread::Result::Success &&
//         vgfread::ValidateModel(model, diagnostics) == vgfread::Result::Success) {
//         // use model; diagnostics may still hold warnings
//     }
//
// or, from a file, LoadModel(path, model, diagnostics), which does all three.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "read/Common.h"
#include "read/Diagnostics.h"

namespace vgfread {

// One vertex, 52 bytes on disk.
struct Vertex {
    Vec3 position;
    Vec3 normal;
    float u = 0.0f;
    float v = 0.0f;
    // Up to four bone influences, largest weight first; kNoBone marks an
    // empty slot (its weight is 0).
    std::array<std::uint8_t, 4> boneIndices{{kNoBone, kNoBone, kNoBone, kNoBone}};
    std::array<float, 4> weights{{0.0f, 0.0f, 0.0f, 0.0f}};
};

// One triangle, 6 bytes on disk: three indices into Model::vertices, in
// winding order.
struct Face {
    std::array<std::uint16_t, 3> indices{{0, 0, 0}};
};

// One attachment point. position and rotation are relative to the prop
// point's parent node in the modelling scene; bone is that parent's bone
// index, or kNoBone when the parent is no bone.
struct PropPoint {
    std::string name; // the bytes of the file, no terminator was stored
    Vec3 position;
    Quat rotation;
    std::uint8_t bone = kNoBone;
    std::uint64_t offset = 0; // file offset of the record (its name length)
};

// Where each part of a parsed model starts in its file, for diagnostics.
// Every offset is that of the count field that opens the part.
struct ModelLayout {
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    std::uint64_t bones = 0;
    std::uint64_t propPoints = 0;
    std::uint64_t end = 0; // just past the last record
};

// File offset of the first byte of vertex i, face i, bone i.
std::uint64_t VertexOffset(const ModelLayout& layout, std::uint64_t i);
std::uint64_t FaceOffset(const ModelLayout& layout, std::uint64_t i);
std::uint64_t BoneOffset(const ModelLayout& layout, std::uint64_t i);

struct Model {
    std::uint32_t version = 0;
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<Transform> bones; // rest pose, in the skeleton's bone order
    std::vector<PropPoint> propPoints;
    ModelLayout layout;
};

// Sizes of the fixed records on disk.
inline constexpr std::size_t kVertexSize = 52;
inline constexpr std::size_t kFaceSize = 6;
inline constexpr std::size_t kTransformSize = 28;
// A prop point record without its name characters.
inline constexpr std::size_t kPropPointFixedSize = 33;

// Parses a whole model file held in data[0..size). On Success, model holds
// the file's contents; otherwise model is empty and diagnostics hold at
// least one fault. Returns Success, UnknownFormat, UnsupportedVersion or
// Malformed. The buffer needs no alignment and is only read within its size.
Result ParseModel(const void* data, std::size_t size, Model& model, Diagnostics& diagnostics);

// Checks the values of a parsed model; appends faults and warnings.
// Returns InvalidData when it found a fault, else Success.
//
// Faults: a face index >= the vertex count; a bone index (of a vertex or a
// prop point) that is neither < the bone count nor kNoBone; a NaN or infinite
// float anywhere.
// Warnings: skin weights whose filled slots (bone index != kNoBone) are not
// contiguous from slot 0, not sorted by weight from largest down, or do not
// sum to 1 within kWeightSumTolerance; a nonzero weight in a kNoBone slot; a
// normal or a quaternion whose length is not 1 within kUnitTolerance; more
// vertices than 16-bit face indices reach; more bones than 8-bit bone
// indices reach.
Result ValidateModel(const Model& model, Diagnostics& diagnostics);

// Reads the file, parses and validates it. Returns the first result that is
// not Success, or Success.
Result LoadModel(const std::string& path, Model& model, Diagnostics& diagnostics);

// Whether the model has more than one bone and every bone rests at the very
// same placement (translation and rotation equal): the bones' frames are
// shared, as the importer makes them by default, so that the game's skinning
// is linear blend skinning; their origins are then no joints.
bool BonesShareRestPlacement(const Model& model);

} // namespace vgfread
