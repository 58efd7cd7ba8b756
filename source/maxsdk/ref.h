// Reference and notification types of the host's animatable system, and the
// remap directory that cloning uses to keep shared targets shared.
#pragma once

#include <cstdint>
#include <map>

#include "maxtypes.h"

class ReferenceTarget;
class ReferenceMaker;
typedef ReferenceTarget* RefTargetHandle;
typedef ReferenceMaker* RefMakerHandle;

// A notification's part argument: a bit set of changed parts, or a pointer
// for messages that carry one (REFMSG_GET_NODE_HANDLE).
typedef std::uintptr_t PartID;
typedef unsigned int RefMessage;
typedef int RefResult;

#define REF_FAIL 0
#define REF_SUCCEED 1
#define REF_DONTCARE 2
#define REF_STOP 3

#define PART_ALL ((PartID)0xffffffffu)

// Messages.
#define REFMSG_TARGET_DELETED 0x00000010u
#define REFMSG_CHANGE 0x00000050u
// Part argument: address of a ULONG that receives the handle of the node
// that references the sender.
#define REFMSG_GET_NODE_HANDLE 0x00000220u

// Superclass filter of NotifyDependents: every dependent.
#define NOTIFY_ALL 0xfffffff0u

// Animatable flags.
#define A_OBJ_CREATING 0x00000020u

typedef short BlockID;
typedef short ParamID;
typedef int StringResID;

// Maps the targets of one clone operation to their copies, so that a target
// referenced twice is copied once.
class RemapDir {
public:
    virtual ~RemapDir() = default;
    // The copy of `from` made in this operation, null when there is none yet.
    virtual RefTargetHandle FindMapping(RefTargetHandle from);
    virtual void AddEntry(RefTargetHandle from, RefTargetHandle to);
    // The copy of `from`: the one already made, or a new one from its Clone.
    virtual RefTargetHandle CloneRef(RefTargetHandle from);

private:
    std::map<RefTargetHandle, RefTargetHandle> map_;
};

// The default remap directory for a single clone.
RemapDir& NoRemap();
