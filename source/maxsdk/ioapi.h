// Scene-file chunk streams. An object's data sits in chunks: a 16-bit id and
// a payload that holds either bytes or further chunks. The object writes its
// chunks with ISave and reads them back with ILoad; see docs/scene-chunks.md
// for the stand-in's byte layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32.h"

typedef int IOResult;
#define IO_OK 0
#define IO_END 1
#define IO_ERROR 2

class ILoad;

// Work to run once the whole scene has been loaded.
class PostLoadCallback {
public:
    virtual ~PostLoadCallback() = default;
    virtual void proc(ILoad* iload) = 0;
    // Lower numbers run first; 5 is the default.
    virtual int Priority() { return 5; }
};

class ISave {
public:
    virtual ~ISave() = default;
    // Opens a chunk inside the current one.
    virtual void BeginChunk(unsigned short id) = 0;
    virtual void EndChunk() = 0;
    virtual IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) = 0;
};

class ILoad {
public:
    virtual ~ILoad() = default;
    // Opens the next chunk inside the current one: IO_OK, IO_END when there
    // is none, IO_ERROR when the stream is damaged.
    virtual IOResult OpenChunk() = 0;
    virtual unsigned short CurChunkID() = 0;
    // Closes the current chunk, skipping what was not read: IO_OK, or
    // IO_ERROR when the chunk runs past its container or the stream.
    virtual IOResult CloseChunk() = 0;
    // Reads nbytes of the current chunk. All or nothing: when fewer remain,
    // nothing is read, *nread is 0 and the result is IO_ERROR.
    virtual IOResult Read(void* buf, ULONG nbytes, ULONG* nread) = 0;
    virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;
};

namespace standin {

// Writes chunks into memory.
class MemorySave : public ISave {
public:
    void BeginChunk(unsigned short id) override;
    void EndChunk() override;
    IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    // Non-zero while chunks are open.
    int OpenDepth() const { return static_cast<int>(open_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> open_; // offsets of the open chunks' headers
};

// Reads chunks from memory and runs the registered post-load callbacks.
class MemoryLoad : public ILoad {
public:
    explicit MemoryLoad(std::vector<std::uint8_t> bytes);
    ~MemoryLoad() override;
    IOResult OpenChunk() override;
    unsigned short CurChunkID() override;
    IOResult CloseChunk() override;
    IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
    void RegisterPostLoadCallback(PostLoadCallback* cb) override;
    // Runs the callbacks in priority order (registration order among equals)
    // and releases them: the end of a scene load.
    void FinishLoad();
    int PendingCallbacks() const { return static_cast<int>(callbacks_.size()); }

private:
    struct Open {
        unsigned short id;
        std::size_t begin; // first payload byte
        std::size_t end;   // one past the last payload byte, as declared
        std::size_t pos;   // read position
    };
    std::size_t Limit() const; // end of the innermost open chunk, or of the stream
    std::vector<std::uint8_t> bytes_;
    std::size_t top_ = 0; // read position outside every chunk
    std::vector<Open> open_;
    std::vector<PostLoadCallback*> callbacks_;
};

} // namespace standin
