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

    // Display state. A frozen node cannot be picked and is drawn in the
    // host's frozen colour; a dependent node is drawn highlighted because it
    // depends on the selection.
    virtual int IsFrozen() { return 0; }
    virtual int Dependent() { return 0; }
    // Wire colour as a colour word: red in the low byte, then green, then blue.
    virtual DWORD GetWireColor() { return 0; }
    virtual void SetWireColor(DWORD newcol) { (void)newcol; }
    // The node's handle: unique in the scene, never 0 for a real node.
    virtual ULONG GetHandle() { return 0; }
};

class Interface {
public:
    virtual ~Interface() = default;
    // The scene's root node, never null.
    virtual INode* GetRootNode() = 0;
    virtual Interval GetAnimRange() = 0;
    virtual HWND GetMAXHWnd() = 0;
    // The node with the given handle, null when there is none.
    virtual INode* GetINodeByHandle(ULONG handle) {
        (void)handle;
        return nullptr;
    }
    // The current time slider position.
    virtual TimeValue GetTime() { return 0; }

    // The stand-in host's batch of GetNodeTM (the host SDK has none, and a
    // module built against another host calls GetNodeTM for each): the world
    // transforms of `nodeCount` nodes at `timeCount` times, out[t * nodeCount
    // + n] = nodes[n]->GetNodeTM(times[t]), with the same bits. A host of its
    // own works the transforms out together; this one asks node by node.
#define VGF_HOST_NODE_TMS 1
    virtual void GetNodeTMs(INode* const* nodes, size_t nodeCount, const TimeValue* times,
                            size_t timeCount, Matrix3* out) {
        for (size_t t = 0; t < timeCount; ++t)
            for (size_t n = 0; n < nodeCount; ++n)
                out[t * nodeCount + n] = nodes[n]->GetNodeTM(times[t]);
    }
};

// The host's interface to the command panel (rollups) and everything else.
class IObjParam : public Interface {};

// The host's interface, as every module reaches it without being handed one;
// null until the host has set it (standin::SetCOREInterface).
Interface* GetCOREInterface();
namespace standin {
void SetCOREInterface(Interface* ip);
}

// Unused by the module; passed to exporters by the host.
class ExpInterface {
public:
    virtual ~ExpInterface() = default;
};
