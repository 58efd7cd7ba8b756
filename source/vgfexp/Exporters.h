// The class descriptors of the two exporters, handed to the host by the
// module's class list.
#pragma once

#include "plugapi.h"

// The model exporter's descriptor (class index 0).
ClassDesc2* GetVGFExpDesc();
// The animation exporter's descriptor (class index 1).
ClassDesc2* GetVAKExpDesc();
