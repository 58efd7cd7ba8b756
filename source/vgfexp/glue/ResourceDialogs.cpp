// Hands the module's dialog templates to the stand-in host, which builds the
// automatic rollups from them, where the module has no resource section for
// the host to read them from (on Windows the host reads the module's image).
#include <map>

#include "standin/dialogres.h"
#include "vgfexp/ResourceData.h"

namespace {

HINSTANCE attachedInstance = nullptr;

// The generated template in the host's terms, made once per id.
const standin::DialogResource* LookupDialog(int id) {
    static std::map<int, standin::DialogResource> converted;
    auto it = converted.find(id);
    if (it != converted.end())
        return &it->second;
    const DialogResource* src = FindDialogResource(id);
    if (src == nullptr)
        return nullptr;
    standin::DialogResource dlg;
    dlg.id = src->id;
    dlg.x = src->x;
    dlg.y = src->y;
    dlg.width = src->width;
    dlg.height = src->height;
    dlg.style = src->style;
    dlg.exStyle = src->exStyle;
    dlg.caption = src->caption != nullptr ? src->caption : "";
    dlg.fontName = src->fontName != nullptr ? src->fontName : "";
    dlg.fontSize = src->fontSize;
    for (int i = 0; i < src->controlCount; ++i) {
        const DialogControlResource& c = src->controls[i];
        // Class names in the one spelling a template read from a resource
        // section gives them.
        dlg.items.push_back(standin::DialogItem{
            c.id, standin::CanonicalClassName(c.windowClass != nullptr ? c.windowClass : ""),
            c.text != nullptr ? c.text : "", c.style, c.x, c.y, c.width, c.height, c.exStyle});
    }
    return &converted.emplace(id, std::move(dlg)).first->second;
}

} // namespace

void AttachDialogResources(HINSTANCE instance) {
    if (attachedInstance != nullptr && attachedInstance != instance)
        standin::UnregisterDialogTable(attachedInstance);
    standin::RegisterDialogTable(instance, &LookupDialog);
    attachedInstance = instance;
}
