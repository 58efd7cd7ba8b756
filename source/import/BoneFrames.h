// The bones' frames: the step that lets the game's skinning be the file's.
//
// The game draws a vertex at sum w_i * M_i(t) * p, with p = B^-1 * x stored
// in the model and B = sum w_i * B_i the blend of the rest placements of the
// vertex's bones (M_i(t) the placements of the animation). The file's own
// skinning (linear blend skinning, as every tool draws it) is
// sum w_i * M_i(t) * B_i^-1 * x. The two agree for every motion only where
// the blended bones share their whole rest placement.
//
// The importer is free to choose each bone's frame: a bone whose rest
// placement B_i becomes F_i, with its placement at time t M_i(t) * B_i^-1 *
// F_i, shows props and vertices on that one bone exactly as before. With
// every bone at one common rest placement G, B = G for every vertex,
// p = G^-1 * x, and the game's rule is linear blend skinning, for any motion
// and any blend. G is the rest placement of the skeleton's root: the root
// keeps its own placement and motion (root motion and what hangs on the
// root read as before), and the stored positions are those relative to the
// root, as a vertex bound to the root alone had them.
//
// Rules of ShareBoneFrames:
//   - M_i(t) is the bone's placement as the exporter reads it: the host's
//     world transform with its scale removed (the files carry none). It is
//     evaluated by the host itself, from the description as it stands.
//   - Every bone is described in world space, keyed at time 0 and at every
//     time the animation exporter samples over the range
//     (AnimationSampleTimes), so that the sampled placements are exact (the
//     host interpolates between keys, which would not reproduce products of
//     placements); without a clip it has one fixed placement, G.
//   - A prop point on a bone keeps its placement relative to the bone's
//     unscaled placement (what the exporter writes, and the game shows on
//     the bone in motion): at rest it stands at B_p * L, L being its
//     transform relative to its bone as described.
//   - Every other node below the skeleton's root keeps its world placement
//     at time 0 (meshes hung on bones keep their vertices); an animated one
//     is keyed in world space at the same times.
//   - Nodes outside the skeleton's branch are left as they are.
//   - When the range holds more samples than kMaxSharedFrameKeys over the
//     branch's nodes, nothing is changed and "bone-frames-kept" is reported.
// Returns whether the frames were changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/Xform.h"
#include "max.h"
#include "scenefile/SceneFile.h"

namespace vgfimport {

class Warnings;

// The most keys the step writes over all nodes of the skeleton's branch.
constexpr std::size_t kMaxSharedFrameKeys = 1u << 20;

// The description without objects: names, parents, spaces, transforms, keys
// and object offsets, enough for the host to place every node at any time
// (BuildScene of it, then GetNodeTM and GetObjectTM). Node i is node i of
// `desc`.
scenefile::SceneDesc NodePlacements(const scenefile::SceneDesc& desc);

// The host times at which the animation exporter samples the range
// (AnimationSampleTimes with its frame length); empty when the range holds
// more than `limit` frames.
std::vector<int32_t> AnimationFrameTimes(int rangeStart, int rangeEnd, std::uint32_t limit);

// A host matrix (row vectors) as a column-vector matrix.
Mat4 FromHost(const Matrix3& tm);

bool ShareBoneFrames(scenefile::SceneDesc& desc, int root, const std::string& path,
                     Warnings& warnings);

} // namespace vgfimport
