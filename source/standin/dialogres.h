// Dialog resources of a module, as the stand-in host finds them: a module
// registers how its dialog templates are found, keyed by its instance handle
// (like its string table), and the automatic rollups bind to the controls.
#pragma once

#include <string>
#include <vector>

#include "win32.h"

namespace standin {

struct DialogItem {
    int id;                  // -1 for static controls without an id
    std::string windowClass; // "BUTTON", "STATIC", "CustEdit", "SpinnerControl", ...
    std::string text;
    unsigned long style;
    int x, y, width, height; // dialog units
};

struct DialogResource {
    int id;
    int width, height;
    std::vector<DialogItem> items; // in template (tab) order
    const DialogItem* Find(int itemId) const;
};

// Button styles the bindings look at.
constexpr unsigned long kBsTypeMask = 0x0000000Fu;
constexpr unsigned long kBsCheckBox = 0x00000002u;
constexpr unsigned long kBsAutoCheckBox = 0x00000003u;
constexpr unsigned long kBsGroupBox = 0x00000007u;

using DialogLookup = const DialogResource* (*)(int id);
void RegisterDialogTable(HINSTANCE instance, DialogLookup lookup);
void UnregisterDialogTable(HINSTANCE instance);
// The template `id` of module `instance`, null when there is none.
const DialogResource* FindDialog(HINSTANCE instance, int id);

} // namespace standin
