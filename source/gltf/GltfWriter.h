// A .vgf model and its .vak animations as one glTF 2.0 binary (.glb), in
// the playback form (the editable form is in EditableForm.h).
//
// glTF skins a vertex with Σ wᵢ · Jᵢ · IBMᵢ · p. With every inverse bind
// matrix the identity and every joint's world matrix at its bone's
// placement, that is Σ wᵢ · Mᵢ · p, the model file's own rule; so a glTF
// viewer shows what the game shows, at rest and in every frame.
//
//   - Axes: the files' axes are glTF's with z mirrored (the importer maps a
//     glTF point (x, y, z) to (x, y, -z)). A bone's placement M becomes the
//     joint's world matrix S · M · C, with S = diag(1, 1, -1) and C the
//     exchange of y and z, and a skinned vertex p (in its bones' space) is
//     written C · p; so glTF skins it to S · Σ wᵢ · Mᵢ · p, the game's vertex
//     mirrored. C is how the importer carries a node's own axes through the
//     host's, so importing the file gives the same bones back. A static
//     model's vertices are S · p. Faces keep their index order: the mirror
//     makes them counter-clockwise, as glTF wants front faces.
//   - Texture coordinates: (u, 1 - v), since glTF's v runs down the image.
//   - Skeleton: one node per bone, named "bone_<index>". The files keep no
//     parent links, so each bone hangs below the parent that the preview
//     infers (vgfpreview::InferParents); its node transform is its placement
//     relative to that parent, so its world matrix is the bone's placement.
//     Children come in bone order, so the node tree's pre-order is the bone
//     order.
//   - Prop points: nodes with the prop's name and extras {"vgf_prop": true},
//     below their bone's node with their local placement P as C · P · C, or
//     at the top as S · P · C when they are on no bone.
//   - Animations: one per .vak, named after its file, sampling every frame
//     (LINEAR, at frame × frame length / 4800 seconds), a translation and a
//     rotation channel per bone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "read/Animation.h"
#include "read/Model.h"

namespace vgfgltf {

struct NamedAnimation {
    std::string name;
    vgfread::Animation animation; // the model's bone count, at least one frame
};

// The file name without its folder and extension: "out/walk.vak" -> "walk".
std::string AnimationNameFromPath(const std::string& path);

// Which glTF to write: the form glTF tools edit (joints at their rest
// placements with real inverse bind matrices, see EditableForm.h) or the one
// that plays exactly as the game (described above).
enum class Form { Editable, Playback };

struct WriteSummary {
    std::uint64_t bytes = 0; // size of the file written
    // What the glTF could not hold as the files have it, one line each.
    std::vector<std::string> notes;
};

// The whole .glb in memory, in the playback form.
//
// Valid glTF from anything the reader accepts (both forms do the same, see
// GltfFix.h): every vertex's weights are scaled to sum to 1 as glTF wants
// (negative ones left out, a bone in two slots one joint; a vertex with no
// positive weight stays where it is stored, as one on no bone); normals are
// of unit length; a bone whose placement relative to its parent leaves the
// 32-bit floats hangs at the top of the tree; an animation whose frame length
// gives no increasing times gets 33 host units a frame; names that are not
// UTF-8 are read as Latin-1. Each such change is a line in `notes`. Throws
// std::length_error for an animation of more frames than 32-bit times tell
// apart.
std::vector<std::uint8_t> BuildGlb(const vgfread::Model& model,
                                   const std::vector<NamedAnimation>& animations,
                                   std::vector<std::string>* notes = nullptr);

// Writes the .glb through a temporary file beside `path`, renamed when
// complete; false with `error` set (naming the file) on failure.
bool WriteGlb(const vgfread::Model& model, const std::vector<NamedAnimation>& animations,
              const std::string& path, WriteSummary& summary, std::string& error,
              Form form = Form::Playback);

} // namespace vgfgltf
