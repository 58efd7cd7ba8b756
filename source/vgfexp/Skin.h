// Skin weights: the Physique influences of each host vertex, as the file
// keeps them.
//
// ReadSkinWeights gives every host vertex a SkinWeights entry:
//   - A rigid vertex: its node's bone in slot 0 with weight 1 (a node that is
//     no bone gives kNoBone there, still with weight 1; a null node leaves
//     the entry empty).
//   - A blended vertex: the influences whose node is a bone of the skeleton,
//     kept by the rule of core/Influences.h (above kInfluenceFloor, the
//     kInfluencesKept heaviest, of equal weights the later listed first;
//     when none is above the floor, every bone with weight 1; the kept
//     weights divided by their sum).
//   - A vertex the context cannot give, or every vertex when the context's
//     vertex count is not the mesh's: no bone.
// Bones are numbered as Skeleton::FindBone numbers them: the first bone in
// list order a node is; nodes that are no bone, and bones beyond index 254,
// are kNoBone and drop out.
#pragma once

#include <vector>

#include "max.h"
#include "vgfexp/core/Influences.h"
#include "vgfexp/core/Model.h"

class Skeleton;

using vgfinfluences::kInfluencesKept;
using vgflimits::kInfluenceFloor;

static_assert(sizeof(SkinWeights::boneIndices) == kInfluencesKept,
              "a vertex's skin entry holds the influences kept");

// The node's Physique modifier, or null.
Modifier* FindPhysiqueModifier(INode* node);

// One entry per host vertex of `mesh` (the node's mesh) into `skinWeights`,
// from the node's Physique modifier; entries without bones where the node
// has none.
void ReadSkinWeights(INode* node, const Skeleton& skeleton, Mesh& mesh,
                     std::vector<SkinWeights>& skinWeights);
