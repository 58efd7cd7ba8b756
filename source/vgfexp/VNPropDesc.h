// Access to the prop helper's class descriptor, the module's class index 2.
#pragma once

#include "plugapi.h"

// The address of the static VNPropClassDesc; defined with it in VNProp.cpp.
ClassDesc2* GetVNPropDesc();
