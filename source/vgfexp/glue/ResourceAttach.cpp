/*
 * Registers the string lookup with the host for one module instance at a time, then attaches its
 * dialogs.
 */
#include "standin/hostruntime.h"
#include "vgfexp/ResourceData.h"

namespace {

HINSTANCE attachedInstance = nullptr;

} // namespace

void AttachStringResources(HINSTANCE instance) {
    // A different instance replaces the previous one; attaching the same one again skips this
    // removal and just registers again.
    if (attachedInstance != nullptr && attachedInstance != instance)
        standin::UnregisterStringTable(attachedInstance);
    standin::RegisterStringTable(instance, &FindStringResource);
    attachedInstance = instance;
    AttachDialogResources(instance);
}
