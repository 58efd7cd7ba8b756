// What both glTF forms change so that any file the reader accepts gives
// valid glTF: weights that sum to 1 with each joint once, normals of unit
// length, bones whose placements relative to their parents overflow 32-bit
// floats hung at the top of the tree, increasing frame times, names as
// UTF-8, and one root above every joint. Each change is a line of notes.
// Internal to vgfexp_gltf.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "gltf/GlbParts.h"
#include "gltf/GltfWriter.h"
#include "read/Model.h"
#include "skinning/Pose.h"

namespace vgfgltf::detail {

// A name as glTF's UTF-8: the bytes themselves when they are UTF-8 (as the
// exporter writes a scene's names), else each byte as a Latin-1 character
// (as the reader's JSON shows names).
std::string TextOf(const std::string& bytes);

// "1 vertex has", "2 vertices have".
std::string Count(std::size_t n, const char* one, const char* many);

// Whether every entry of the placement is a finite 32-bit float: glTF holds
// nothing else (an overflow would be written as null).
bool FitsFloats(const Placement& p);

// A vertex's glTF weights, slot by slot: the filled slots with a positive
// weight, scaled to sum to 1, a bone in two slots added up in its first
// (glTF forbids a joint twice in a vertex). `bound` is false when no slot
// counts: the vertex stays where it is stored, as one on no bone. `changed`
// says whether glTF's blend differs from the file's beyond float rounding: a
// negative weight left out, or a sum off 1 by more than the reader allows
// (a bone in two slots blends the same either way).
struct VertexWeights {
    bool bound = false;
    bool changed = false;
    std::array<float, 4> weight{};
};

// The vertex fixes of one mesh, counted for the notes.
class MeshFixes {
public:
    VertexWeights Weights(const vgfread::Model& model, const vgfread::Vertex& v);
    // The normal scaled to unit length where it is not (within a millionth),
    // (0, 1, 0) where it has no length.
    std::array<float, 3> UnitNormal(std::array<double, 3> n);
    void Notes(std::vector<std::string>& notes) const;

private:
    std::size_t rescaled_ = 0, unitNormals_ = 0, zeroNormals_ = 0;
};

// Each bone's placement relative to its parent, in the form's glTF axes.
using LocalsOf =
    std::function<std::vector<Placement>(const vgfpreview::Pose&, const std::vector<int>&)>;

// The bones whose placement relative to their inferred parent leaves the
// 32-bit floats in the rest pose or in any frame (a child thousands of
// floats' ranges away, as no real skeleton has) hang at the top of the tree
// instead, where their placements are the files' own floats.
void DetachOverflowingBones(const vgfread::Model& model,
                            const std::vector<NamedAnimation>& animations, const LocalsOf& locals,
                            std::vector<int>& parents, std::vector<std::string>& notes);

// The mesh's one triangle primitive: its vertex attributes (positions,
// normals, texture coordinates, and with a skeleton joints and weights, four
// a vertex) and its indices, 16-bit while the vertices allow, else 32-bit.
json MeshPrimitive(const vgfread::Model& model, const std::vector<float>& positions,
                   const std::vector<float>& normals, const std::vector<float>& uvs,
                   const std::vector<std::uint8_t>& joints, const std::vector<float>& weights,
                   bool skinned, Buffer& buffer);

// One glTF animation per animation of the model's bones: each joint's
// placement relative to its parent (`locals`, in the form's axes) at every
// frame as LINEAR translation and rotation keys, each rotation the shorter
// way from the frame before. The joints are the nodes from `firstBoneNode` on,
// in bone order; an animation of another bone count is left out.
json AnimationsOf(const vgfread::Model& model, const std::vector<NamedAnimation>& animations,
                  const LocalsOf& localsOf, const std::vector<int>& parents, int firstBoneNode,
                  Buffer& buffer, std::vector<std::string>& notes);

// The times of an animation's frames in seconds: frame × frame length / 4800,
// which glTF wants finite and increasing as 32-bit floats. A frame length
// that gives no such times (0, negative, or so large or small that the floats
// overflow or repeat) is replaced by the exporter's 33 units, and the note
// says so. Throws std::length_error when even those repeat (more frames than
// floats can tell apart).
std::vector<float> FrameTimes(const NamedAnimation& named, std::vector<std::string>& notes);

// glTF wants a common root of all joints. With more than one bone at the top
// of the tree, or vertices on no bone, a plain node "skeleton" holds the top
// bones and the joint "vgf_unbound" of the vertices on no bone (never moved,
// marked so that the importer makes neither a bone nor weights of it), added
// to `joints` here. Returns the skin's skeleton root.
int JoinSkeletonRoots(json& nodes, json& sceneNodes, json& joints, const std::vector<int>& parents,
                      int firstBoneNode, bool anyUnbound);

} // namespace vgfgltf::detail
