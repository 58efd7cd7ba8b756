// Scene nodes and the host interface.
#pragma once

#include "geom.h"
#include "object.h"

class INode {
public:
    virtual ~INode() = default;
    virtual int NumberOfChildren() = 0;
    virtual INode* GetChildNode(int i) = 0;
    virtual INode* GetParentNode() = 0;
    virtual const char* GetName() = 0;
    virtual int Selected() = 0;
    virtual Control* GetTMController() = 0;
    // The object at the end of the node's pipeline at time t.
    virtual const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE) = 0;
    // The object the node references: the base object or a derived object.
    virtual Object* GetObjectRef() = 0;
    // The node's world transform at time t.
    virtual Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) = 0;
    // Object to world: the object offset followed by the node's transform.
    virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) = 0;
    virtual int IsRootNode() = 0;
};

class Interface {
public:
    virtual ~Interface() = default;
    // The scene's root node, never null.
    virtual INode* GetRootNode() = 0;
    virtual Interval GetAnimRange() = 0;
    virtual HWND GetMAXHWnd() = 0;
};

// Unused by the module; passed to exporters by the host.
class ExpInterface {
public:
    virtual ~ExpInterface() = default;
};
