// Prop point extraction: a prop helper node's name, parent and placement
// relative to that parent at time 0, in file axes.
#pragma once

#include "max.h"
#include "vgfexp/ClassIds.h" // VNPROP_CLASS_ID
#include "vgfexp/core/Math.h"
#include "vgfexp/core/SerialString.h"

struct PropRecord {
    CSerialString name;
    Vector3 position;
    Quaternion rotation;
    INode* parentNode = nullptr; // not owned
};

// A new record for the helper node, owned by the caller.
PropRecord* ExtractProp(INode* node);
