// `vgfexp import GAME.vgf [--anim A.vak ...] -o scene.json`: the game's own
// files as a scene file, so that `model` and `anim` of it write them again
// through the module (see docs/modding.md).
//
// The scene: one node per bone (named bone_0, bone_1, ... as to-gltf names
// them), parented as the preview infers (a tree whose pre-order is the file's
// bone order), resting at the file's rest placements at time 0 (bone 0 the
// Biped body, the others its slaves); one mesh at the rest positions
// x = B·p, one host vertex for the file vertices that share a bind-space
// position and weights, the faces in the file's order, texture vertices,
// smoothing groups from the stored normals (corners of one host vertex and
// group hold the very same normal) and a Physique modifier with the file's
// weights; each prop point a prop helper on its bone at its placement; an
// animation as world-space keys at every stored frame from host time 160,
// and the animation range over them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "read/Animation.h"
#include "read/Model.h"
#include "scenefile/SceneFile.h"

namespace vgfexpcli {

// The host time of an animation's frame 0 (frame 1 at 30 frames a second):
// time 0 holds the rest pose.
inline constexpr int kGameClipStart = 160;

// The scene of a model and at most one animation (null: none).
scenefile::SceneDesc DescribeGameFiles(const vgfread::Model& model,
                                       const vgfread::Animation* animation);

// True for the files `import` reads as the game's (.vgf).
bool IsGameModelPath(const std::string& path);

// Writes the scene file(s): with one animation or none, `output`; with
// several, one scene per animation, `<output stem>-<animation stem>.json`.
// Returns the exit status.
int RunGameImport(const std::string& modelPath, const std::vector<std::string>& animationPaths,
                  const std::string& output, bool quiet, std::ostream& out, std::ostream& err);

} // namespace vgfexpcli
