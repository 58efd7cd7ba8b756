// The reference a scene node holds on its object. A node implementation
// keeps one of these: it makes the node a dependent of its object, so that
// the object's notifications reach the node, and it answers
// REFMSG_GET_NODE_HANDLE with the node's handle.
#pragma once

#include "inode.h"
#include "object.h"

namespace standin {

class NodeObjectRef : public ReferenceMaker {
public:
    explicit NodeObjectRef(INode* node);
    ~NodeObjectRef() override;
    NodeObjectRef(const NodeObjectRef&) = delete;
    NodeObjectRef& operator=(const NodeObjectRef&) = delete;

    // References `obj` (null: none); the previous object is deleted when
    // nothing else references it.
    void SetObject(Object* obj);
    Object* GetObject() const { return obj_; }
    // REFMSG_CHANGE messages received from the object.
    int Changes() const { return changes_; }

    SClass_ID SuperClassID() override { return 1; } // the host's node superclass
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? obj_ : nullptr; }
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i == 0)
            obj_ = static_cast<Object*>(rtarg);
    }
    RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;

private:
    INode* node_;
    Object* obj_ = nullptr;
    int changes_ = 0;
};

} // namespace standin
