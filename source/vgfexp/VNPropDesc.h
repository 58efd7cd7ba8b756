// Access to the prop helper's class descriptor, the module's class index 2.
#pragma once

#include "vgfexp/host/plugapi.h"

// The address of the static VNPropClassDesc; defined with it in VNProp.cpp.
//
// Until VNProp.cpp defines it, VNPropStub.cpp answers null so that the module
// links. Whoever defines it in VNProp.cpp deletes VNPropStub.cpp in the same
// change (the two definitions would clash).
ClassDesc2* GetVNPropDesc();
