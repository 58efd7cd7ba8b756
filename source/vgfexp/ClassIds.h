// Class ids, each defined once: the module's own classes (the two exporters
// and the prop helper) and the host classes the module recognises by id
// (the Biped controllers and footprints), and the stand-in scene's own
// classes the module meets only as geometry. The module, the scene, the
// importer and the tools all use these; the header needs only the SDK
// surface, so every layer above the core may include it.
#pragma once

#include "maxtypes.h"

// The module's classes.
#define VGFEXP_CLASS_ID Class_ID(0x71d92656, 0x136330c5) // model exporter
#define VAKEXP_CLASS_ID Class_ID(0x6cf86c73, 0x054e0844) // animation exporter
#define VNPROP_CLASS_ID Class_ID(0x353f201d, 0x3d01408d) // prop helper object

// Character Studio's transform controllers: a Biped rig's root carries the
// body controller, its other bones the slave controller; footprints are the
// rig's footstep track, which is no bone.
#define BIPBODY_CONTROL_CLASS_ID Class_ID(0x9156, 0)
#define BIPSLAVE_CONTROL_CLASS_ID Class_ID(0x9154, 0)
#define FOOTPRINT_CLASS_ID Class_ID(0x3011, 0)

// The stand-in scene's geometry class that is not a TriObject but converts
// to one (its stand-in for editable polys, primitives and the like).
#define CONVERTIBLE_GEOM_CLASS_ID Class_ID(0x5e0a1001, 0x2b7c4d12)
