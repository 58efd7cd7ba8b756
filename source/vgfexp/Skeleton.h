// Skeleton discovery and the bone tree.
//
// A Biped rig is recognised only by its nodes' transform controllers: the
// body controller marks the root, the slave controller every other bone.
// A Skeleton is the flat pre-order list of its bones; a bone's position in it
// is its bone index, stored as one byte in the files (255 = no bone).
#pragma once

#include <cstdint>
#include <vector>

#include "max.h"
#include "vgfexp/ClassIds.h" // BIPBODY_CONTROL_CLASS_ID, BIPSLAVE_CONTROL_CLASS_ID, FOOTPRINT_CLASS_ID
#include "vgfexp/core/Anim.h"
#include "vgfexp/core/Math.h"
#include "vgfexp/core/Model.h"

struct BoneNode {
    INode* node = nullptr; // not owned
    Matrix4 matrix;        // rest matrix [R(rotation) | translation], file axes
    BoneTransform transform;
    BoneNode* parent = nullptr;      // not owned; null for the root
    std::vector<BoneNode*> children; // not owned
};

bool IsFootprint(INode* node);
bool IsBipedBone(INode* node);
bool IsSkeletonRoot(INode* node);

// The node's world placement at `time` with its scale removed, in file axes.
void GetBoneTransform(INode* node, TimeValue time, Vector3& translation, Quaternion& rotation);

class Skeleton {
public:
    Skeleton() = default;
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;
    ~Skeleton();

    // Adds `node` and its Biped descendants below `parent` (null for the root).
    void AddNode(INode* node, BoneNode* parent);
    // Bone index of `node`; 255 for null or a node that is no bone here.
    uint8_t FindBone(INode* node) const;
    size_t BoneCount() const { return bones_.size(); }
    const BoneNode& Bone(size_t index) const { return *bones_[index]; }
    // Samples every bone from `start` to `end` every `frameLength` time units.
    // Null when the range holds no frame (end before start) or more keys than
    // vgflimits::kMaxAnimationKeys; the caller owns the result. The world
    // transforms come from `host` in batches where it has them (the same
    // bits as each bone's GetNodeTM, which is asked without a host).
    SkeletonAnim* BuildAnimation(TimeValue start, TimeValue end, float frameLength,
                                 Interface* host = nullptr) const;

private:
    // Adds `node` alone below `parent` when it is a bone; null when it is none.
    BoneNode* AddBone(INode* node, BoneNode* parent);

    std::vector<BoneNode*> bones_;
};

// Frames that BuildAnimation samples over the range: 0 when it holds none
// (end before start) or more than a uint32 counts.
uint32_t AnimationFrameCount(TimeValue start, TimeValue end, float frameLength);
// Bytes of the animation file of `frameCount` frames of `boneCount` bones.
uint64_t AnimationFileSize(uint32_t frameCount, size_t boneCount);

// Appends one Skeleton for every skeleton root found at or below `node`.
void FindSkeletons(INode* node, std::vector<Skeleton*>& skeletons);
