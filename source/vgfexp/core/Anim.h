// SkeletonAnim, one sampled animation, and WriteAnim, which writes it as an
// animation file: magic "VNAK", version 1.
//
// Body: name (uint32 length, characters), frame length (float32), bone count,
// frame count, then frameCount x boneCount keys of 28 bytes, frame-major.
#pragma once

#include <cstdint>

#include "Math.h"
#include "SerialString.h"

class SkeletonAnim {
public:
    SkeletonAnim() = default;
    SkeletonAnim(const SkeletonAnim&) = delete;
    SkeletonAnim& operator=(const SkeletonAnim&) = delete;
    virtual ~SkeletonAnim();

    CSerialString name;
    float frameLength = 0.0f;
    uint32_t boneCount = 0;
    uint32_t frameCount = 0;
    BoneTransform* keys = nullptr; // key of frame f, bone b at f * boneCount + b
};

// Bytes of the body of an animation whose name has `nameLength` characters
// and which holds `keyCount` keys, and of its file (the body and the
// container's header): what PackAnim and WriteAnim make of it.
uint64_t AnimBodyBytes(uint64_t nameLength, uint64_t keyCount);
uint64_t AnimFileBytes(uint64_t nameLength, uint64_t keyCount);

void PackAnim(const SkeletonAnim& anim, class CFilePacker& packer);
// Writes the animation file. Throws CFilePacker::CFileOpenError or
// CFilePacker::CFileWriteError.
void WriteAnim(const char* fileName, const SkeletonAnim& anim);
