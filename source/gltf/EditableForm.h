// The editable glTF form of a .vgf model and its .vak animations: what any
// glTF tool imports and edits as it is.
//
//   - Joints rest at their bones' rest placements M (in glTF axes S · M · S,
//     S = diag(1, 1, -1) the mirror between the files' axes and glTF's), in
//     the tree vgfpreview::InferParents gives, named "bone_<index>"; each
//     inverse bind matrix is the inverse of its joint's rest world matrix.
//   - The mesh rests where the game draws it at rest: x = B · p with
//     B = Σ wᵢ · Mᵢ over the vertex's filled slots, the normal the game's
//     blend of the stored one (both mirrored: S · x). Vertices on no bone sit
//     on an extra joint "vgf_unbound" that never moves, as in the playback
//     form.
//   - Prop points are nodes with the prop's name and extras
//     {"vgf_prop": true} below their bone's node with their local placement
//     as S · P · S (at the top, S · P · S, when on no bone): their axes are
//     the file's, mirrored, with no turn.
//   - Animations: one per .vak, every frame sampled (LINEAR) as each joint's
//     translation and rotation, the joint's world matrix at frame t being
//     S · Kᵢ(t) · S for the bone's key Kᵢ(t).
//
// glTF's weights are the files' made valid as in the playback form (scaled to
// sum to 1, each joint once), and so are the normals, the bones too far from
// their parents for floats, the frame times and the names (GltfFix.h).
//
// glTF's linear blend skinning then draws Σ wᵢ · Kᵢ(t) · Mᵢ⁻¹ · B · p, where
// the game draws Σ wᵢ · Kᵢ(t) · p: the same at rest, and in every frame when
// the bones blended at a vertex share one rest placement (shared bone
// frames). MeasureEditableMotion says how far apart they are otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gltf/GltfWriter.h"

namespace vgfgltf {

// Valid glTF from anything the reader accepts, with the playback form's
// changes (see BuildGlb in GltfWriter.h), each a line in `notes`; throws
// std::length_error as BuildGlb does.
std::vector<std::uint8_t> BuildEditableGlb(const vgfread::Model& model,
                                           const std::vector<NamedAnimation>& animations,
                                           std::vector<std::string>* notes = nullptr);

// How far the editable form's linear blend skinning draws a vertex from where
// the game's skinning draws it, over every frame of every animation (in model
// units; the mirror into glTF's axes changes no distance).
struct MotionDifference {
    double worst = 0.0;        // the largest distance
    double height = 0.0;       // the rest mesh's extent along y (its largest extent if flat)
    std::size_t vertex = 0;    // the vertex of the worst distance
    std::size_t animation = 0; // index into the animations given
    std::uint32_t frame = 0;   // the frame of the worst distance
    std::uint64_t frames = 0;  // frames measured, over all animations

    double Share() const { return height > 0.0 ? worst / height : worst; }
};

MotionDifference MeasureEditableMotion(const vgfread::Model& model,
                                       const std::vector<NamedAnimation>& animations);

} // namespace vgfgltf
