// Dialog resources of a module, as the stand-in host finds them: a module
// registers how its dialog templates are found, keyed by its instance handle
// (like its string table), or, where modules carry a resource section
// (Windows), the host reads the template from the module's image as the
// system does; the automatic rollups bind to the controls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win32.h"

namespace standin {

struct DialogItem {
    int id;                  // -1 for static controls without an id
    std::string windowClass; // "Button", "Static", "Edit", "CustEdit", "SpinnerControl", ...
    std::string text;        // "#n" for a title given as resource number n
    unsigned long style;
    int x, y, width, height; // dialog units
    unsigned long exStyle = 0;
};

struct DialogResource {
    int id;
    int width, height;
    std::vector<DialogItem> items; // in template (tab) order
    const DialogItem* Find(int itemId) const;
    int x = 0, y = 0; // dialog units
    unsigned long style = 0;
    unsigned long exStyle = 0;
    std::string menu;        // "" for none, "#n" for resource number n
    std::string windowClass; // "" for the system's dialog class, "#n" for atom n
    std::string caption;
    std::string fontName; // "" when the template sets no font
    int fontSize = 0;     // points, 0 when no font is set
};

// Button styles the bindings look at.
constexpr unsigned long kBsTypeMask = 0x0000000Fu;
constexpr unsigned long kBsCheckBox = 0x00000002u;
constexpr unsigned long kBsAutoCheckBox = 0x00000003u;
constexpr unsigned long kBsGroupBox = 0x00000007u;

// Window class names are matched without regard to case, and the resource
// compiler writes a class given by name in capitals: the one spelling of a
// predefined class or of a host control the rollups bind to ("BUTTON" and
// "button" are "Button", "CUSTEDIT" is "CustEdit"); other names as they are.
std::string CanonicalClassName(const std::string& name);

// Reads a dialog template as the resource compiler lays it out in a
// module's resource section, DLGTEMPLATE or DLGTEMPLATEEX with its
// variable-length fields, into `out` (whose id becomes `id`). Every read
// stays within the `size` bytes at `data`; on a malformed or truncated
// template it returns false and `error` says what is wrong and at which byte.
bool ParseDialogTemplate(const void* data, std::size_t size, int id, DialogResource& out,
                         std::string& error);

using DialogLookup = const DialogResource* (*)(int id);
void RegisterDialogTable(HINSTANCE instance, DialogLookup lookup);
void UnregisterDialogTable(HINSTANCE instance);
// Whether `instance` registered a table (else its image answers, where
// there is one).
bool HasDialogTable(HINSTANCE instance);
// The template `id` of module `instance`, null when there is none. The
// description stays valid until the module's resources are dropped
// (UnregisterDialogTable, which the plug-in loader calls on unload). When
// the template is there but cannot be read, null and `error` (if given)
// says why.
const DialogResource* FindDialog(HINSTANCE instance, int id, std::string* error = nullptr);

} // namespace standin
