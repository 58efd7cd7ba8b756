// The module's entry point and the five functions through which the host
// reads its version and description and lists its classes.
#include "plugapi.h"
#include "vgfexp/Exporters.h"
#include "vgfexp/Resource.h"
#include "vgfexp/VNPropDesc.h"
#include "win32.h"
#if VGFEXP_STANDIN_GLUE
#include "vgfexp/ResourceData.h"
#endif

namespace {

bool controlsInitialised = false;

} // namespace

// Called by the system's loader on load and unload and for thread
// notifications. The reason does not matter: the handle is stored on every
// call, the controls are set up on the first.
VGF_ENTRY_POINT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
    (void)fdwReason;
    (void)lpvReserved;
    SetModuleInstance(hinstDLL);
#if VGFEXP_STANDIN_GLUE
    // The system reads a module's strings and dialogs from the resource
    // section of its image; the stand-in host reads them from the tables
    // generated from vgfexp.rc, which the glue registers under the handle it
    // gave the module. (On Windows the module has its resource section and
    // no glue: the host reads the image as the system does.)
    AttachStringResources(hinstDLL);
#endif
    if (!controlsInitialised) {
        controlsInitialised = true;
        InitCustomControls(hinstDLL);
        InitCommonControls();
    }
    return TRUE;
}

VGF_EXPORT const char* LibDescription() {
    return LoadResString(IDS_LIBDESCRIPTION);
}

VGF_EXPORT int LibNumberClasses() {
    return 3;
}

VGF_EXPORT ClassDesc* LibClassDesc(int i) {
    switch (i) {
    case 0:
        return GetVGFExpDesc();
    case 1:
        return GetVAKExpDesc();
    case 2:
        return GetVNPropDesc();
    default:
        return nullptr;
    }
}

VGF_EXPORT ULONG LibVersion() {
    return VERSION_3DSMAX;
}

// Exported under its C++ name, as the host looks it up: the module may be
// loaded on first use rather than at start-up.
VGF_EXPORT_CPP ULONG CanAutoDefer() {
    return 1;
}
