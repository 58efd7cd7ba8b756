#include "Anim.h"

#include <limits>

#include "FilePacker.h"

SkeletonAnim::~SkeletonAnim() {
    delete[] keys;
}

void PackAnim(const SkeletonAnim& anim, CFilePacker& packer) {
    const uint64_t keyCount = static_cast<uint64_t>(anim.frameCount) * anim.boneCount;
    const uint64_t size = packer.Body().size() + 16 + anim.name.Length() + 28 * keyCount;
    if (size <= std::numeric_limits<size_t>::max())
        packer.Reserve(static_cast<size_t>(size));

    packer.AppendString(anim.name);
    packer.AppendFloat(anim.frameLength);
    packer.AppendUInt32(anim.boneCount);
    packer.AppendUInt32(anim.frameCount);
    for (uint64_t k = 0; k < keyCount; ++k)
        packer.AppendBoneTransform(anim.keys[k]);
}

void WriteAnim(const char* fileName, const SkeletonAnim& anim) {
    CFilePacker packer;
    PackAnim(anim, packer);
    packer.WriteToFile(fileName, 1, "VNAK");
}
