// References between animatables: the dependents lists, notifications and
// the remap directory of cloning; and the host interface pointer.
#include <algorithm>

#include "inode.h"
#include "object.h"
#include "ref.h"
#include "standin/noderef.h"

namespace {

// Removes one entry of `maker` from the target's dependents. A maker that
// references a target twice is listed twice.
bool RemoveDependent(std::vector<RefMakerHandle>& deps, RefMakerHandle maker) {
    // Erases the first match and no more, so a maker that still references the target through
    // another slot stays in the list and keeps the target alive.
    auto it = std::find(deps.begin(), deps.end(), maker);
    if (it == deps.end())
        return false;
    deps.erase(it);
    return true;
}

// Held but not owned; null until SetCOREInterface is called.
Interface* coreInterface = nullptr;

} // namespace

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld) {
    if (which < 0 || which >= NumRefs())
        return REF_FAIL;
    RefTargetHandle old = GetReference(which);
    // Setting the same target again must stop here, or the list would gain and lose an entry for
    // nothing.
    if (old == newtarg)
        return REF_SUCCEED;
    if (newtarg != nullptr)
        newtarg->dependents_.push_back(this);
    // The slot is switched before the old target is dropped, so this maker no longer points to it
    // when it is deleted. Deletion needs both delOld and an empty dependents list.
    SetReference(which, newtarg);
    if (old != nullptr) {
        RemoveDependent(old->dependents_, this);
        if (delOld && old->dependents_.empty())
            old->DeleteThis();
    }
    return REF_SUCCEED;
}

RefResult ReferenceMaker::MakeRefByID(Interval refInterval, int which, RefTargetHandle htarget) {
    (void)refInterval;
    return ReplaceReference(which, htarget, TRUE);
}

RefResult ReferenceMaker::DeleteReference(int which) {
    return ReplaceReference(which, nullptr, TRUE);
}

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
    for (int i = 0; i < NumRefs(); ++i)
        ReplaceReference(i, nullptr, TRUE);
    return REF_SUCCEED;
}

ReferenceTarget::~ReferenceTarget() {
    // A target deleted while referenced must not leave dangling pointers in
    // its makers.
    std::vector<RefMakerHandle> deps;
    // Slots are cleared with SetReference directly, because the list that ReplaceReference would
    // update is going away. A maker listed twice has all its slots cleared on the first pass.
    deps.swap(dependents_);
    for (RefMakerHandle maker : deps) {
        for (int i = 0; i < maker->NumRefs(); ++i) {
            if (maker->GetReference(i) == this)
                maker->SetReference(i, nullptr);
        }
    }
}

RefResult ReferenceTarget::NotifyDependents(Interval changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate) {
    // A copy: a dependent may drop its reference while it is told.
    std::vector<RefMakerHandle> deps = dependents_;
    std::vector<RefMakerHandle> told;
    for (RefMakerHandle maker : deps) {
        if (std::find(told.begin(), told.end(), maker) != told.end())
            continue; // listed once per reference, told once
        told.push_back(maker);
        if (sclass != NOTIFY_ALL && maker->SuperClassID() != sclass)
            continue;
        // Each maker gets a fresh copy, since the handler takes the part by reference and may
        // change it.
        PartID part = partID;
        RefResult r = maker->NotifyRefChanged(changeInt, this, part, message);
        if (r == REF_STOP)
            return REF_STOP;
        // The message climbs on through makers that are targets themselves. A maker filtered out
        // by sclass is skipped along with everything above it. REF_STOP at any depth ends the
        // whole walk, which lets a query finish at its first answer.
        if (r == REF_SUCCEED && propagate) {
            if (auto* target = dynamic_cast<ReferenceTarget*>(maker)) {
                if (target->NotifyDependents(changeInt, partID, message, sclass, propagate) ==
                    REF_STOP)
                    return REF_STOP;
            }
        }
    }
    return REF_SUCCEED;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle from) {
    auto it = map_.find(from);
    return it == map_.end() ? nullptr : it->second;
}

void RemapDir::AddEntry(RefTargetHandle from, RefTargetHandle to) {
    map_[from] = to;
}

// Each source is cloned once per directory, so two references to one object become two references
// to one copy. A failed clone is not recorded and would be tried again.
RefTargetHandle RemapDir::CloneRef(RefTargetHandle from) {
    if (from == nullptr)
        return nullptr;
    if (RefTargetHandle done = FindMapping(from))
        return done;
    RefTargetHandle copy = from->Clone(*this);
    if (copy != nullptr)
        AddEntry(from, copy);
    return copy;
}

// One shared directory, emptied on each call, so mappings from an earlier call are gone and the
// returned reference must not be kept for later use.
RemapDir& NoRemap() {
    static RemapDir remap;
    remap = RemapDir();
    return remap;
}

Interface* GetCOREInterface() {
    return coreInterface;
}

namespace standin {

void SetCOREInterface(Interface* ip) {
    coreInterface = ip;
}

NodeObjectRef::NodeObjectRef(INode* node) : node_(node) {}

NodeObjectRef::~NodeObjectRef() {
    // This has to happen in this destructor: in a base class destructor the overrides of NumRefs
    // and SetReference would no longer be reached.
    DeleteAllRefsFromMe();
}

void NodeObjectRef::SetObject(Object* obj) {
    ReplaceReference(0, obj, TRUE);
}

RefResult NodeObjectRef::NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget,
                                          PartID& partID, RefMessage message) {
    (void)changeInt;
    (void)hTarget;
    if (message == REFMSG_GET_NODE_HANDLE) {
        // For this message the part carries the address of a ULONG that receives the handle.
        // REF_STOP keeps other nodes from overwriting the answer.
        auto* handle = reinterpret_cast<ULONG*>(partID);
        if (handle != nullptr && node_ != nullptr)
            *handle = node_->GetHandle();
        return REF_STOP;
    }
    if (message == REFMSG_CHANGE)
        ++changes_;
    return REF_SUCCEED;
}

} // namespace standin
