#include "vgfexp/VAKExp.h"

#include <memory>
#include <new>
#include <vector>

#include "vgfexp/Skeleton.h"

namespace {

// Host time units between two samples.
constexpr float kFrameLength = 33.0f;

void ShowMessage(const char* text, const char* caption) {
    MessageBoxA(GetActiveWindow(), text, caption, MB_OK);
}

}  // namespace

int VAKExp::DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts,
                     DWORD options) {
    (void)ei;
    (void)suppressPrompts;  // messages are shown whatever the host says
    ip_ = i;
    options_ = options;
    int result = 0;
    std::vector<Skeleton*> skeletons;
    try {
        FindSkeletons(ip_->GetRootNode(), skeletons);
        if (skeletons.size() > 1) {
            ShowMessage("Found more than one skeleton in scene", "Error");
        } else if (skeletons.empty()) {
            ShowMessage("No skeletons found in scene", "Error");
        } else {
            const Interval range = ip_->GetAnimRange();
            std::unique_ptr<SkeletonAnim> anim(
                skeletons[0]->BuildAnimation(range.Start(), range.End(), kFrameLength));
            if (!anim) {
                // End before start, or more frames than a file can hold.
                ShowMessage("Invalid animation range", "Error");
            } else {
                try {
                    WriteAnim(name, *anim);
                    result = 1;
                } catch (...) {
                    result = 0;
                }
                if (result == 1)
                    ShowMessage("Export Complete", "Info");
                else
                    ShowMessage("Error saving model", "Error");
            }
        }
    } catch (const std::bad_alloc&) {
        ShowMessage("Not enough memory to export the animation", "Error");
        result = 0;
    } catch (...) {
        ShowMessage("The animation could not be exported: unexpected error", "Error");
        result = 0;
    }
    for (Skeleton* skeleton : skeletons)
        delete skeleton;
    return result;
}
