/*
 * Exports the scene's one skeleton as an animation, sampled at a fixed frame length over the
 * host's animation range. The node tree is searched for skeletons, the range is turned into a
 * frame count and a file size, and only then are the samples built and written under the given
 * name. A check that fails shows its message and returns 0 before WriteAnim is reached.
 */
#include "vgfexp/VAKExp.h"

#include <cstdint>
#include <memory>
#include <string>

#include "vgfexp/ExportSupport.h"
#include "vgfexp/Skeleton.h"
#include "vgfexp/core/Limits.h"
#include "vgfexp/core/Timing.h"

namespace {

// Host time units between two samples (the importer keys bones at these
// samples, core/Timing.h).
constexpr float kFrameLength = kAnimationFrameLength;

using vgflimits::kMaxAnimationFileBytes;
using vgflimits::kMaxAnimationKeys;

} // namespace

int VAKExp::DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts,
                     DWORD options) {
    (void)ei;
    (void)suppressPrompts; // messages are shown whatever the host says
    ip_ = i;
    options_ = options; // stored; the animation has no options
    return RunExport("animation", [&]() -> int {
        OwnedList<Skeleton> skeletons;
        FindSkeletons(ip_->GetRootNode(), skeletons.items);
        if (skeletons.items.size() > 1) {
            ShowExportMessage("Found more than one skeleton in scene", "Error");
            return 0;
        }
        if (skeletons.items.empty()) {
            ShowExportMessage("No skeletons found in scene", "Error");
            return 0;
        }
        const Interval range = ip_->GetAnimRange();
        const Skeleton& skeleton = *skeletons.items[0];
        const uint32_t frames = AnimationFrameCount(range.Start(), range.End(), kFrameLength);
        const uint64_t bytes = AnimationFileSize(frames, skeleton.BoneCount());
        // The size message is for ranges within the key limit whose file would still be too big; a
        // zero frame count or too many keys goes on to BuildAnimation, where a null result gives
        // the range message. The product is taken in 64 bits: 70,000 frames of 70,000 bones make
        // 4,900,000,000 keys, more than 32 bits hold.
        if (frames != 0 &&
            static_cast<uint64_t>(frames) * skeleton.BoneCount() <= kMaxAnimationKeys &&
            bytes > kMaxAnimationFileBytes) {
            ShowExportMessage(("Animation range too long: " + std::to_string(frames) +
                               " frames of " + std::to_string(skeleton.BoneCount()) +
                               " bones would make a file of " + std::to_string(bytes) +
                               " bytes, more than the limit of " +
                               std::to_string(kMaxAnimationFileBytes) + " bytes (1 GiB)")
                                  .c_str(),
                              "Error");
            return 0;
        }
        std::unique_ptr<SkeletonAnim> anim(
            skeleton.BuildAnimation(range.Start(), range.End(), kFrameLength, ip_));
        if (!anim) {
            // End before start, or more frames than a file can hold.
            ShowExportMessage("Invalid animation range", "Error");
            return 0;
        }
        return WriteAndReport([&] { WriteAnim(name, *anim); });
    });
}
