// The host's animatable class tree, as far as the module uses it: objects,
// their conversion to triangle meshes, derived objects with modifiers, and
// transform controllers.
#pragma once

#include <vector>

#include "box3.h"
#include "ioapi.h"
#include "maxtypes.h"
#include "mesh.h"
#include "ref.h"
#include "strclass.h"

class INode;
class IObjParam;
class IParamArray;
class IParamBlock2;
class ViewExp;
class SnapInfo;
class CreateMouseCallBack;
class ObjectState;

class Animatable {
public:
    virtual ~Animatable() = default;
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() = 0;
    // Deletes the object. Temporary objects handed out by the host are released this way.
    virtual void DeleteThis() { delete this; }
    // Interfaces by id; null when the object has none of that id.
    virtual void* GetInterface(ULONG id) {
        (void)id;
        return nullptr;
    }

    // The class name shown to the user.
    virtual void GetClassName(TSTR& s) { s = ""; }
    // Sub-animatables: the animatable parts shown in the host's track view.
    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i) {
        (void)i;
        return nullptr;
    }
    virtual TSTR SubAnimName(int i) {
        (void)i;
        return TSTR();
    }
    // Parameter blocks of the parameter block system.
    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i) {
        (void)i;
        return nullptr;
    }
    virtual IParamBlock2* GetParamBlockByID(BlockID id) {
        (void)id;
        return nullptr;
    }
    // The host opens and closes the object's rollups in the command panel.
    virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
        (void)ip;
        (void)flags;
        (void)prev;
    }
    virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
        (void)ip;
        (void)flags;
        (void)next;
    }

    // Animatable flags (A_OBJ_CREATING and others).
    void SetAFlag(DWORD mask) { aflag_ |= mask; }
    void ClearAFlag(DWORD mask) { aflag_ &= ~mask; }
    int TestAFlag(DWORD mask) const { return (aflag_ & mask) != 0 ? 1 : 0; }

private:
    DWORD aflag_ = 0;
};

// Something that holds references to targets. A maker numbers its references
// 0 to NumRefs() - 1 and keeps the pointers itself (GetReference and
// SetReference); the host keeps the reverse links from each target to its
// dependents and sends change messages along them.
class ReferenceMaker : public Animatable {
public:
    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int i) {
        (void)i;
        return nullptr;
    }
    // Stores the pointer only; the host's reference calls below keep the
    // dependents lists.
    virtual void SetReference(int i, RefTargetHandle rtarg) {
        (void)i;
        (void)rtarg;
    }
    // A target this maker references has changed or sends a message.
    virtual RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message) {
        (void)changeInt;
        (void)hTarget;
        (void)partID;
        (void)message;
        return REF_SUCCEED;
    }
    // Scene-file persistence of the maker's own data (its references are
    // stored by the host).
    virtual IOResult Save(ISave* isave) {
        (void)isave;
        return IO_OK;
    }
    virtual IOResult Load(ILoad* iload) {
        (void)iload;
        return IO_OK;
    }

    // Makes reference `which` point at `newtarg` (which may be null). The old
    // target loses this maker as a dependent; with delOld it is deleted when
    // no other maker references it any more.
    RefResult ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld = TRUE);
    // Makes a new reference where there was none.
    RefResult MakeRefByID(Interval refInterval, int which, RefTargetHandle htarget);
    RefResult DeleteReference(int which);
    // Drops every reference; targets left without dependents are deleted.
    RefResult DeleteAllRefsFromMe();
};

class ReferenceTarget : public ReferenceMaker {
public:
    // Makers that still reference this target have their references cleared.
    ~ReferenceTarget() override;
    // Sends `message` to every dependent whose superclass is `sclass`
    // (NOTIFY_ALL: every one). With propagate, a dependent that answers
    // REF_SUCCEED and is itself a target passes the message on to its own
    // dependents.
    RefResult NotifyDependents(Interval changeInt, PartID partID, RefMessage message,
                               SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE);
    // A copy of the target; references are copied through `remap`.
    virtual RefTargetHandle Clone(RemapDir& remap) {
        (void)remap;
        return nullptr;
    }
    // The host's part of every clone, run by Clone after the copy is made.
    virtual void BaseClone(RefTargetHandle from, RefTargetHandle to, RemapDir& remap) {
        (void)from;
        (void)to;
        (void)remap;
    }
    int NumDependents() const { return static_cast<int>(dependents_.size()); }
    RefMakerHandle GetDependent(int i) const { return dependents_[static_cast<size_t>(i)]; }

private:
    friend class ReferenceMaker;
    // One entry per reference held on this target.
    std::vector<RefMakerHandle> dependents_;
};

// What the host asks every scene object: drawing, picking, snapping, bounds
// and interactive creation.
class BaseObject : public ReferenceTarget {
public:
    using Animatable::GetParamBlock;
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
        (void)t;
        (void)inode;
        (void)vpt;
        (void)flags;
        return 0;
    }
    // Non-zero when the object, drawn in the host's pick mode, meets the
    // hit region made from (type, crossing, p).
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                        ViewExp* vpt) {
        (void)t;
        (void)inode;
        (void)type;
        (void)crossing;
        (void)flags;
        (void)p;
        (void)vpt;
        return 0;
    }
    // Offers snap candidates near the cursor by updating `snap`.
    virtual void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) {
        (void)t;
        (void)inode;
        (void)snap;
        (void)p;
        (void)vpt;
    }
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
        (void)t;
        (void)inode;
        (void)vpt;
        box.Init();
    }
    virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
        (void)t;
        (void)inode;
        (void)vpt;
        box.Init();
    }
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual const char* GetObjectName() { return ""; }
    // The older parameter-array query.
    virtual IParamArray* GetParamBlock() { return nullptr; }
    // Index of parameter `id` in that array, -1 when there is none.
    virtual int GetParamBlockIndex(int id) {
        (void)id;
        return -1;
    }
};

class Object : public BaseObject {
public:
    // The object at the end of its own pipeline: the object itself.
    virtual ObjectState Eval(TimeValue t);
    // The interval over which the object stays as it is at t.
    virtual Interval ObjectValidity(TimeValue t) {
        (void)t;
        return FOREVER;
    }
    // The initial name of a node made for a new object of this class.
    virtual void InitNodeName(TSTR& s) { s = GetObjectName(); }
    // Non-zero when the node's wire colour is used to draw the object.
    virtual int UsesWireColor() { return TRUE; }
    // Non-zero when the object draws its selected state itself.
    virtual int DoOwnSelectHilite() { return 0; }
    // Non-zero when the object can be converted to the class `obtype`.
    virtual int CanConvertToType(Class_ID obtype) {
        (void)obtype;
        return 0;
    }
    // The object as class `obtype` at time t: this object itself when it
    // already is one, else a new temporary object the caller deletes.
    virtual Object* ConvertToType(TimeValue t, Class_ID obtype) {
        (void)t;
        (void)obtype;
        return nullptr;
    }
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

class HelperObject : public Object {
public:
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

class TriObject : public GeomObject {
public:
    Mesh mesh;
    Mesh& GetMesh() { return mesh; }
    Class_ID ClassID() override { return triObjectClassID; }
    int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID ? 1 : 0; }
    Object* ConvertToType(TimeValue, Class_ID obtype) override {
        return obtype == triObjectClassID ? this : nullptr;
    }
};

class Modifier : public BaseObject {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
};

// An object with a stack of modifiers applied to a base object.
class IDerivedObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    virtual int NumModifiers() = 0;
    virtual Modifier* GetModifier(int index) = 0;
    virtual Object* GetObjRef() = 0;
};

// A node's transform controller.
class Control : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
};

// The result of evaluating a node's pipeline.
class ObjectState {
public:
    Object* obj = nullptr;
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
};

inline ObjectState Object::Eval(TimeValue t) {
    (void)t;
    return ObjectState(this);
}
