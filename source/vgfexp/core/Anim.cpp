#include "Anim.h"

#include <limits>
#include <new>

#include "FilePacker.h"
#include "Limits.h"

SkeletonAnim::~SkeletonAnim() {
    delete[] keys;
}

namespace {

using vgflimits::kAnimationKeyBytes;

} // namespace

uint64_t AnimBodyBytes(uint64_t nameLength, uint64_t keyCount) {
    // The name with its length; frame length, bone count, frame count; the
    // keys.
    return 4u + nameLength + 12u + kAnimationKeyBytes * keyCount;
}

uint64_t AnimFileBytes(uint64_t nameLength, uint64_t keyCount) {
    return kFileHeaderBytes + AnimBodyBytes(nameLength, keyCount);
}

void PackAnim(const SkeletonAnim& anim, CFilePacker& packer) {
    const uint64_t keyCount = static_cast<uint64_t>(anim.frameCount) * anim.boneCount;
    const uint64_t size = packer.Body().size() + AnimBodyBytes(anim.name.Length(), keyCount);
    // A body beyond the address space cannot be built (a 32-bit host); the
    // writer reports it as any failed write.
    if (size > std::numeric_limits<size_t>::max())
        throw std::bad_alloc();
    packer.Reserve(static_cast<size_t>(size));

    packer.AppendString(anim.name);
    packer.AppendFloat(anim.frameLength);
    packer.AppendUInt32(anim.boneCount);
    packer.AppendUInt32(anim.frameCount);
    // The keys in one run of space: 28 bytes each, translation then rotation.
    uint8_t* p = packer.AppendSpace(static_cast<size_t>(kAnimationKeyBytes * keyCount));
    for (uint64_t k = 0; k < keyCount; ++k) {
        const BoneTransform key = anim.keys[k]; // read before the stores, which may alias anything
        p = StoreFloatLE(p, key.translation.x);
        p = StoreFloatLE(p, key.translation.y);
        p = StoreFloatLE(p, key.translation.z);
        p = StoreFloatLE(p, key.rotation.x);
        p = StoreFloatLE(p, key.rotation.y);
        p = StoreFloatLE(p, key.rotation.z);
        p = StoreFloatLE(p, key.rotation.w);
    }
}

void WriteAnim(const char* fileName, const SkeletonAnim& anim) {
    CFilePacker packer;
    PackAnim(anim, packer);
    packer.WriteToFile(fileName, 1, "VNAK");
}
