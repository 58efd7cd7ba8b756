// What the host asks the two exporters before an export: their extensions and
// descriptions, and their class descriptors.
#include "vgfexp/Exporters.h"

#include "vgfexp/Resource.h"
#include "vgfexp/VAKExp.h"
#include "vgfexp/VGFExp.h"

namespace {

// Both exporters answer with these same two literals, whose pointers stay valid for as long as the
// module is loaded.
const char* const kAuthorName = "VGF Exporter Team";
const char* const kCopyrightMessage = "Copyright (c) 2026 the VGF Exporter contributors";

} // namespace

// ---------------------------------------------------------------------------
// VGFExp

int VGFExp::ExtCount() {
    return 1;
}

// The index is ignored because ExtCount reports a single extension, so 0 is the only index in
// range.
const char* VGFExp::Ext(int n) {
    (void)n;
    return "vgf";
}

const char* VGFExp::LongDesc() {
    return "Vorlan Model Data";
}

const char* VGFExp::ShortDesc() {
    return "Vorlan Model";
}

const char* VGFExp::AuthorName() {
    return kAuthorName;
}

const char* VGFExp::CopyrightMessage() {
    return kCopyrightMessage;
}

// With nothing to say, the answer is an empty string and not null.
const char* VGFExp::OtherMessage1() {
    return "";
}

const char* VGFExp::OtherMessage2() {
    return "";
}

unsigned int VGFExp::Version() {
    return 1;
}

void VGFExp::ShowAbout(HWND hWnd) {
    (void)hWnd;
}

// Every extension and option: the host then offers exporting the selection.
BOOL VGFExp::SupportsOptions(int ext, DWORD options) {
    (void)ext;
    (void)options;
    return 1;
}

// ---------------------------------------------------------------------------
// VAKExp

int VAKExp::ExtCount() {
    return 1;
}

// As in VGFExp, one extension is reported, so the index does not affect the answer.
const char* VAKExp::Ext(int n) {
    (void)n;
    return "vak";
}

const char* VAKExp::LongDesc() {
    return "Vorlan Skeleton Anim";
}

const char* VAKExp::ShortDesc() {
    return "Vorlan Anim";
}

const char* VAKExp::AuthorName() {
    return kAuthorName;
}

const char* VAKExp::CopyrightMessage() {
    return kCopyrightMessage;
}

const char* VAKExp::OtherMessage1() {
    return "";
}

const char* VAKExp::OtherMessage2() {
    return "";
}

unsigned int VAKExp::Version() {
    return 1;
}

void VAKExp::ShowAbout(HWND hWnd) {
    (void)hWnd;
}

// Answers yes to every extension and option, as VGFExp does.
BOOL VAKExp::SupportsOptions(int ext, DWORD options) {
    (void)ext;
    (void)options;
    return 1;
}

// ---------------------------------------------------------------------------
// Class descriptors. Both report string 6 as their class name; they differ
// in class id and internal name.

namespace {

class VGFExpClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The host casts the result to the superclass's base, SceneExport.
    void* Create(BOOL loading = FALSE) override {
        (void)loading;
        return static_cast<SceneExport*>(new VGFExp);
    }
    // ClassName and Category return the same shared buffer, so the class name's text is
    // overwritten once Category is called. A caller that needs both has to copy the first.
    // InternalName is a literal and is unaffected.
    const char* ClassName() override { return LoadResString(IDS_CLASS_NAME); }
    SClass_ID SuperClassID() override { return SCENE_EXPORT_CLASS_ID; }
    Class_ID ClassID() override { return VGFEXP_CLASS_ID; }
    const char* Category() override { return LoadResString(IDS_CATEGORY); }
    const char* InternalName() override { return "VGFExp"; }
    // The handle is fetched on each call and not kept in a member: the static descriptor is
    // constructed before the entry point stores the handle, so a stored copy would be null.
    HINSTANCE HInstance() override { return GetModuleInstance(); }
};

class VAKExpClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // Each call makes a new exporter. The cast comes before the conversion to void*, which loses
    // the type: the address must already be that of the SceneExport part the host will cast back
    // to.
    void* Create(BOOL loading = FALSE) override {
        (void)loading;
        return static_cast<SceneExport*>(new VAKExp);
    }
    const char* ClassName() override { return LoadResString(IDS_CLASS_NAME); }
    SClass_ID SuperClassID() override { return SCENE_EXPORT_CLASS_ID; }
    Class_ID ClassID() override { return VAKEXP_CLASS_ID; }
    const char* Category() override { return LoadResString(IDS_CATEGORY); }
    const char* InternalName() override { return "VAKExp"; }
    HINSTANCE HInstance() override { return GetModuleInstance(); }
};

// One static descriptor per exporter lasts as long as the module. The getters below lend out its
// address, so callers must not delete it.
VGFExpClassDesc vgfExpDesc;
VAKExpClassDesc vakExpDesc;

} // namespace

ClassDesc2* GetVGFExpDesc() {
    return &vgfExpDesc;
}

ClassDesc2* GetVAKExpDesc() {
    return &vakExpDesc;
}
