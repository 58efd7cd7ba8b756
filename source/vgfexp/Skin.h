// Skin weights: the Physique influences of each host vertex, as the file
// keeps them.
//
// ReadSkinWeights gives every host vertex a SkinWeights entry:
//   - A rigid vertex: its node's bone in slot 0 with weight 1 (a node that is
//     no bone gives kNoBone there, still with weight 1; a null node leaves
//     the entry empty).
//   - A blended vertex: every influence heavier than kInfluenceFloor whose
//     node is a bone of the skeleton, in descending weight order, keeping
//     the kInfluencesKept heaviest (InsertFilled in Skin.cpp; of equal
//     weights the later listed comes first). When no influence qualifies,
//     every influence whose node is a bone counts instead, each weight 1.
//     The kept weights are then divided by their sum.
//   - A vertex the context cannot give, or every vertex when the context's
//     vertex count is not the mesh's: no bone.
// Bones are numbered as Skeleton::FindBone numbers them: the first bone in
// list order a node is; nodes that are no bone, and bones beyond index 254,
// are kNoBone and drop out.
#pragma once

#include <vector>

#include "max.h"
#include "vgfexp/core/Limits.h"
#include "vgfexp/core/Model.h"

class Skeleton;

// The influences a vertex keeps, heaviest first (the file's limit).
constexpr int kInfluencesKept = static_cast<int>(vgflimits::kMaxInfluences);
static_assert(sizeof(SkinWeights::boneIndices) == kInfluencesKept,
              "a vertex's skin entry holds the influences kept");

// Influences this heavy or lighter are dropped.
constexpr float kInfluenceFloor = 0.001f;

// The node's Physique modifier, or null.
Modifier* FindPhysiqueModifier(INode* node);

// One entry per host vertex of `mesh` (the node's mesh) into `skinWeights`,
// from the node's Physique modifier; entries without bones where the node
// has none.
void ReadSkinWeights(INode* node, const Skeleton& skeleton, Mesh& mesh,
                     std::vector<SkinWeights>& skinWeights);
