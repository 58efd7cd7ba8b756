// The module's resource ids and its access to its own resources.
//
// The id block is plain #defines so that the resource compiler (and the
// build-time table generator) can read this header from vgfexp.rc; the C++
// part is hidden from the resource compiler by RC_INVOKED.
#pragma once

// String table.
#define IDS_LIBDESCRIPTION 1
#define IDS_CATEGORY 2
#define IDS_CLASS_NAME 6
#define IDS_VNPROP_NODE_NAME 8
#define IDS_VNPROP_CLASS_NAME 10
#define IDS_VNPROP_DESC_CLASS_NAME 11
#define IDS_PARAMETERS 18
#define IDS_SIZE 19
#define IDS_CENTERMARKER 20
#define IDS_AXISTRIPOD 21
#define IDS_CROSS 22
#define IDS_BOX 23
#define IDS_CONSTANTSCREENSIZE 24
#define IDS_VNPROP_OBJECT_NAME 25
#define IDS_DRAWONTOP 26

// The prop helper's rollup and its controls.
#define IDD_VNPROP_PARAMS 118
#define IDC_SIZE_EDIT 1059
#define IDC_SIZE_SPIN 1060
#define IDC_AXISTRIPOD 1061
#define IDC_CENTERMARKER 1062
#define IDC_CROSS 1063
#define IDC_BOX 1064
#define IDC_CONSTANTSCREENSIZE 1065
#define IDC_DRAWONTOP 1066

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#ifndef RC_INVOKED

#include "win32.h"

// The module's instance handle: null until the entry point has stored it.
HINSTANCE GetModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// String `id` of the module's string table, in one buffer shared by all
// callers: each call overwrites the text an earlier call returned. Null when
// the instance handle is not set yet or the table has no such string.
const char* LoadResString(UINT id);

#endif // RC_INVOKED
