// Small host pieces for the prop helper's tests: a scene node that holds a
// helper through a real reference, an interface that finds nodes by handle,
// and a fixture that attaches the module's resources.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animate.h"
#include "standin/hostruntime.h"
#include "standin/noderef.h"
#include "vgfexp/Resource.h"
#include "vgfexp/ResourceData.h"
#include "vgfexp/VNProp.h"

namespace proptest {

class TestNode : public INode {
public:
    explicit TestNode(ULONG handle) : handle_(handle), ref_(this) {}
    // Takes over `obj`: it is deleted with the node when nothing else holds it.
    void SetObject(Object* obj) {
        ref_.SetObject(obj);
        state_ = ObjectState(obj);
    }
    Object* Obj() const { return ref_.GetObject(); }
    void SetTM(const Matrix3& tm) { tm_ = tm; }

    int NumberOfChildren() override { return 0; }
    INode* GetChildNode(int) override { return nullptr; }
    INode* GetParentNode() override { return nullptr; }
    const char* GetName() override { return "node"; }
    int Selected() override { return selected ? 1 : 0; }
    Control* GetTMController() override { return nullptr; }
    const ObjectState& EvalWorldState(TimeValue, BOOL) override { return state_; }
    Object* GetObjectRef() override { return ref_.GetObject(); }
    Matrix3 GetNodeTM(TimeValue, Interval*) override { return tm_; }
    Matrix3 GetObjectTM(TimeValue, Interval*) override { return tm_; }
    int IsRootNode() override { return 0; }
    int IsFrozen() override { return frozen ? 1 : 0; }
    int Dependent() override { return dependent ? 1 : 0; }
    DWORD GetWireColor() override { return wireColor; }
    void SetWireColor(DWORD c) override { wireColor = c; }
    ULONG GetHandle() override { return handle_; }

    bool selected = false;
    bool frozen = false;
    bool dependent = false;
    DWORD wireColor = 0x00808080;

private:
    ULONG handle_;
    standin::NodeObjectRef ref_;
    ObjectState state_;
    Matrix3 tm_;
};

class TestInterface : public IObjParam {
public:
    INode* GetRootNode() override { return nullptr; }
    Interval GetAnimRange() override { return Interval(0, 100); }
    HWND GetMAXHWnd() override { return nullptr; }
    INode* GetINodeByHandle(ULONG handle) override {
        for (INode* n : nodes) {
            if (n->GetHandle() == handle)
                return n;
        }
        return nullptr;
    }
    TimeValue GetTime() override { return time; }
    std::vector<INode*> nodes;
    TimeValue time = 0;
};

// Attaches the module's resources under a made-up instance handle, as the
// module's entry point does, and resets the host switches.
class PropTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetModuleInstance(reinterpret_cast<HINSTANCE>(&instanceTag_));
        AttachStringResources(reinterpret_cast<HINSTANCE>(&instanceTag_));
        standin::ResetAnimate();
        standin::ResetLog();
        standin::SetCOREInterface(&ip_);
    }
    void TearDown() override {
        standin::SetCOREInterface(nullptr);
        standin::ResetAnimate();
    }

    static VNProp* NewProp() { return static_cast<VNProp*>(GetVNPropDesc()->Create(FALSE)); }

    TestInterface ip_;

private:
    char instanceTag_ = 0;
};

} // namespace proptest
