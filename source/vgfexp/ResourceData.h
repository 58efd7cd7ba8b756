// The module's resources as C++ tables, for the stand-in host where the
// module has no resource section to read them from (shared objects; on
// Windows the host reads the module's image). vgfexp.rc is their only source: the
// build turns it into ResourceData.cpp (see tools/rcgen/rcgen.cpp), so a text or a
// control position is written once, in the script.
#pragma once

#include "win32.h"

// Window style bits that the tables' style words carry (the system's values).
namespace ResStyle {
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kCaption = 0x00C00000UL;
constexpr unsigned long kBorder = 0x00800000UL;
constexpr unsigned long kGroup = 0x00020000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr unsigned long kDialogSetFont = 0x00000040UL;
// The low four bits of a "Button" control's style: its button type.
constexpr unsigned long kButtonTypeMask = 0x0000000FUL;
constexpr unsigned long kButtonAutoCheckBox = 0x00000003UL;
constexpr unsigned long kButtonGroupBox = 0x00000007UL;
// The low bits of a "Static" control's style: its alignment.
constexpr unsigned long kStaticAlignMask = 0x00000003UL;
constexpr unsigned long kStaticRight = 0x00000002UL;
} // namespace ResStyle

// What a dialog control is, judged from its window class and style.
enum class DialogControlKind {
    CheckBox,
    RadioButton,
    PushButton,
    GroupBox,
    Label,
    EditField, // "Edit" or the host's "CustEdit"
    Spinner,   // the host's "SpinnerControl"
    Other,
};

struct DialogControlResource {
    int id; // IDC_STATIC (-1) for a control that has none
    DialogControlKind kind;
    const char* windowClass; // "Button", "Static", "Edit" or the class named in the script
    const char* text;
    int x, y, width, height; // dialog units
    unsigned long style;     // window child and visible bits included
    unsigned long exStyle;
};

struct DialogResource {
    int id;
    int x, y, width, height; // dialog units
    unsigned long style;
    unsigned long exStyle;
    const char* caption;                   // "" when the template has none
    const char* fontName;                  // "" when the template sets no font
    int fontSize;                          // points, 0 when no font is set
    const DialogControlResource* controls; // in template order, which is the tab order
    int controlCount;
};

struct VersionStringResource {
    const char* key;
    const char* value;
};

struct VersionResource {
    unsigned short fileVersion[4];
    unsigned short productVersion[4];
    unsigned long fileFlagsMask;
    unsigned long fileFlags;
    unsigned long fileOS;
    unsigned long fileType;
    unsigned long fileSubtype;
    const char* stringBlock; // language and code page of the strings, e.g. "040904b0"
    const VersionStringResource* strings;
    int stringCount;
    unsigned short translationLanguage;
    unsigned short translationCodePage;
};

// Generated from vgfexp.rc.

// The text of string `id`, null when the table has none.
const char* FindStringResource(UINT id);
// Dialog template `id`, null when the script has none.
const DialogResource* FindDialogResource(int id);
// The module's version block, null when the script has none.
const VersionResource* FindVersionResource();

// Makes the string table the one that LoadStringA reads for `instance`. The
// system finds a module's strings through its instance handle; the stand-in
// host learns them from this registration. Registering under another handle
// drops the earlier registration. The plug-in loader drops the last one when
// it unloads the module.
void AttachStringResources(HINSTANCE instance);
// The same for the dialog templates, from which the stand-in host builds the
// automatic rollups (called by AttachStringResources).
void AttachDialogResources(HINSTANCE instance);
