// Object storage of the stand-in host.
#include "standin/scenestream.h"

#include <cstdint>

#include "iparamb2.h"

namespace standin {
namespace {

// Stores an object as nested chunks and rebuilds it from the same layout. The class chunk comes
// first because LoadObject must check it and create the object before data or references can be
// loaded. Put and Get move raw bytes, so both sides must agree on the width and order of the
// values. An error ends the loops on either side, and the loader then deletes what it had made.
template <typename T> void Put(ISave* s, const T& v) {
    ULONG n = 0;
    s->Write(&v, sizeof(T), &n);
}

template <typename T> bool Get(ILoad* l, T& v) {
    ULONG n = 0;
    return l->Read(&v, sizeof(T), &n) == IO_OK;
}

} // namespace

IOResult SaveObject(ISave* isave, Object* obj) {
    isave->BeginChunk(kObjectChunk);
    isave->BeginChunk(kClassChunk);
    Put<std::uint32_t>(isave, static_cast<std::uint32_t>(obj->ClassID().PartA()));
    Put<std::uint32_t>(isave, static_cast<std::uint32_t>(obj->ClassID().PartB()));
    Put<std::uint32_t>(isave, static_cast<std::uint32_t>(obj->SuperClassID()));
    isave->EndChunk();
    isave->BeginChunk(kObjectDataChunk);
    IOResult res = obj->Save(isave);
    isave->EndChunk();
    // The index is stored with each block, so gaps survive: blocks at references 0 and 2 come back
    // at 0 and 2.
    for (int i = 0; res == IO_OK && i < obj->NumRefs(); ++i) {
        auto* pb = dynamic_cast<IParamBlock2*>(obj->GetReference(i));
        if (pb == nullptr)
            continue;
        isave->BeginChunk(kRefChunk);
        isave->BeginChunk(kRefHeaderChunk);
        // The header goes ahead of the data because LoadRef needs the block id to create the block
        // it loads into.
        Put<std::int32_t>(isave, i);
        Put<std::int16_t>(isave, pb->ID());
        isave->EndChunk();
        isave->BeginChunk(kBlockDataChunk);
        res = pb->Save(isave);
        isave->EndChunk();
        isave->EndChunk();
    }
    // Reached after a failed Save too, so each opened chunk is closed and the nesting stays
    // balanced.
    isave->EndChunk();
    return res;
}

namespace {

// One stored reference: its header and the block's data.
IOResult LoadRef(ILoad* iload, ClassDesc2* cd, Object* obj) {
    // Stays -1 when no header is read, and the range test below then refuses to install the block.
    std::int32_t index = -1;
    std::int16_t blockId = -1;
    IParamBlock2* pb = nullptr;
    IOResult res = IO_OK;
    while (res == IO_OK && iload->OpenChunk() == IO_OK) {
        switch (iload->CurChunkID()) {
        case kRefHeaderChunk:
            if (!Get(iload, index) || !Get(iload, blockId))
                res = IO_ERROR;
            break;
        case kBlockDataChunk:
            // Created once, so a repeated data chunk loads into the same block.
            if (pb == nullptr)
                pb = CreateParameterBlock2(cd->GetParamBlockDescByID(blockId), obj);
            if (pb != nullptr)
                res = pb->Load(iload);
            break;
        default:
            break;
        }
        if (iload->CloseChunk() != IO_OK)
            res = IO_ERROR;
    }
    // Once installed, the block is left to the object. Otherwise it is deleted here; an index
    // outside the object's references drops the block without failing the load.
    if (res == IO_OK && pb != nullptr && index >= 0 && index < obj->NumRefs()) {
        obj->ReplaceReference(index, pb);
        return IO_OK;
    }
    delete pb;
    return res;
}

} // namespace

Object* LoadObject(ILoad* iload, ClassDesc2* cd, IOResult* result) {
    IOResult res = IO_ERROR;
    Object* obj = nullptr;
    if (iload->OpenChunk() == IO_OK && iload->CurChunkID() == kObjectChunk) {
        res = IO_OK;
        while (res == IO_OK && iload->OpenChunk() == IO_OK) {
            switch (iload->CurChunkID()) {
            case kClassChunk: {
                std::uint32_t a = 0, b = 0, sc = 0;
                // A second class chunk is an error, since creating again would lose the first
                // object. The break leaves only the switch, so the chunk is still closed before
                // the loop ends.
                if (!Get(iload, a) || !Get(iload, b) || !Get(iload, sc) ||
                    Class_ID(a, b) != cd->ClassID() || obj != nullptr) {
                    res = IO_ERROR;
                    break;
                }
                obj = static_cast<Object*>(cd->Create(TRUE));
                break;
            }
            case kObjectDataChunk:
                // Data ahead of the class chunk has no object to go to and fails the load.
                res = obj != nullptr ? obj->Load(iload) : IO_ERROR;
                break;
            case kRefChunk:
                res = obj != nullptr ? LoadRef(iload, cd, obj) : IO_ERROR;
                break;
            default:
                break;
            }
            if (iload->CloseChunk() != IO_OK)
                res = IO_ERROR;
        }
        if (iload->CloseChunk() != IO_OK)
            res = IO_ERROR;
    }
    if (res != IO_OK && obj != nullptr) {
        obj->DeleteThis();
        obj = nullptr;
    }
    // A container without a class chunk reads without error but yields no object, so success is
    // turned into failure here.
    if (obj == nullptr && res == IO_OK)
        res = IO_ERROR;
    if (result != nullptr)
        *result = res;
    return obj;
}

} // namespace standin
