#include "vgfexp/VAKExp.h"

#include <memory>

#include "vgfexp/ExportSupport.h"
#include "vgfexp/Skeleton.h"

namespace {

// Host time units between two samples.
constexpr float kFrameLength = 33.0f;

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
        std::unique_ptr<SkeletonAnim> anim(
            skeletons.items[0]->BuildAnimation(range.Start(), range.End(), kFrameLength));
        if (!anim) {
            // End before start, or more frames than a file can hold.
            ShowExportMessage("Invalid animation range", "Error");
            return 0;
        }
        return WriteAndReport([&] { WriteAnim(name, *anim); });
    });
}
