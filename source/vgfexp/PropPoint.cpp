#include "vgfexp/PropPoint.h"

#include "vgfexp/FileAxes.h"

PropRecord* ExtractProp(INode* node) {
    PropRecord* record = new PropRecord;
    record->name = node->GetName();
    record->parentNode = node->GetParentNode();
    const Matrix3 world = node->GetNodeTM(0);
    // Every helper node has a parent (the scene root at the top level); a
    // parentless one is placed relative to the world.
    const Matrix3 parent =
        record->parentNode != nullptr ? record->parentNode->GetNodeTM(0) : Matrix3(1);
    // Row vectors: the node's transform followed by the inverse of the
    // parent's is the placement relative to the parent. Scale is left in:
    // the decomposition's translation is expressed in the parent's frame.
    const Matrix3 local = world * Inverse(parent);
    AffineParts parts;
    decomp_affine(local, &parts);
    record->position = ToFileAxes(parts.t);
    record->rotation = ToFileAxes(parts.q);
    return record;
}
