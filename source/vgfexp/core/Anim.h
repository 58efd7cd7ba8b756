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

void PackAnim(const SkeletonAnim& anim, class CFilePacker& packer);
// Writes the animation file. Throws CFilePacker::CFileOpenError or
// CFilePacker::CFileWriteError.
void WriteAnim(const char* fileName, const SkeletonAnim& anim);
