// How the stand-in host stores one scene object in a chunk stream: the
// object's class, its own chunks (its Save) and its parameter-block
// references. Layout in docs/scene-chunks.md.
#pragma once

#include "ioapi.h"
#include "object.h"
#include "plugapi.h"

namespace standin {

// Chunk ids of the host's object storage.
constexpr unsigned short kObjectChunk = 0x2000;     // container of one object
constexpr unsigned short kClassChunk = 0x2001;      // class id and superclass
constexpr unsigned short kObjectDataChunk = 0x2002; // container: the object's own chunks
constexpr unsigned short kRefChunk = 0x2003;        // container: one referenced block
constexpr unsigned short kRefHeaderChunk = 0x2005;  // reference index and block id
constexpr unsigned short kBlockDataChunk = 0x2004;  // container: the block's chunks

// Writes `obj`: its class, its own chunks and every reference that is a
// parameter block. Other references are not stored.
IOResult SaveObject(ISave* isave, Object* obj);
// Reads the next object of class `cd` from the stream: creates it with
// Create(TRUE), runs its Load on its own chunks and installs its stored
// blocks as references (replacing the ones it made itself). Null when the
// next chunk is not an object of that class or the stream is damaged (the
// half-made object is deleted). Post-load callbacks registered by the
// object stay with `iload` until its FinishLoad; after a failed load the
// scene is abandoned: the loader is destroyed without FinishLoad, which
// releases the callbacks without running them.
Object* LoadObject(ILoad* iload, ClassDesc2* cd, IOResult* result = nullptr);

} // namespace standin
