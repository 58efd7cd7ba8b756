// Chunk streams in memory. Layout of one chunk: the 16-bit id, then a 32-bit
// word whose low 31 bits give the payload size in bytes and whose top bit
// marks a payload made of chunks; then the payload. Little-endian.
#include <algorithm>
#include <cstring>

#include "ioapi.h"

namespace {

constexpr size_t kHeaderSize = 6;
constexpr std::uint32_t kContainerBit = 0x80000000u;

void PutU32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

namespace standin {

void MemorySave::BeginChunk(unsigned short id) {
    // A chunk inside a chunk makes the outer one a container.
    if (!open_.empty()) {
        size_t at = open_.back() + 2;
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word |= static_cast<std::uint32_t>(bytes_[at + static_cast<size_t>(i)]) << (8 * i);
        PutU32(bytes_, at, word | kContainerBit);
    }
    open_.push_back(bytes_.size());
    bytes_.push_back(static_cast<std::uint8_t>(id & 0xff));
    bytes_.push_back(static_cast<std::uint8_t>(id >> 8));
    bytes_.insert(bytes_.end(), 4, 0);
}

void MemorySave::EndChunk() {
    if (open_.empty())
        return;
    size_t header = open_.back();
    open_.pop_back();
    auto size = static_cast<std::uint32_t>(bytes_.size() - header - kHeaderSize);
    std::uint32_t container = bytes_[header + 5] & 0x80u ? kContainerBit : 0u;
    PutU32(bytes_, header + 2, size | container);
}

IOResult MemorySave::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
    const auto* p = static_cast<const std::uint8_t*>(buf);
    bytes_.insert(bytes_.end(), p, p + nbytes);
    if (nwrit != nullptr)
        *nwrit = nbytes;
    return IO_OK;
}

MemoryLoad::MemoryLoad(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

MemoryLoad::~MemoryLoad() {
    for (PostLoadCallback* cb : callbacks_)
        delete cb;
}

size_t MemoryLoad::Limit() const {
    if (open_.empty())
        return bytes_.size();
    return std::min(open_.back().end, bytes_.size());
}

IOResult MemoryLoad::OpenChunk() {
    size_t pos = open_.empty() ? top_ : open_.back().pos;
    size_t limit = Limit();
    if (pos >= limit)
        return IO_END;
    if (limit - pos < kHeaderSize)
        return IO_ERROR;
    Open c;
    c.id = static_cast<unsigned short>(bytes_[pos] | (bytes_[pos + 1] << 8));
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(bytes_[pos + 2 + static_cast<size_t>(i)]) << (8 * i);
    c.begin = pos + kHeaderSize;
    c.end = c.begin + (word & ~kContainerBit);
    c.pos = c.begin;
    open_.push_back(c);
    return IO_OK;
}

unsigned short MemoryLoad::CurChunkID() {
    return open_.empty() ? 0 : open_.back().id;
}

IOResult MemoryLoad::CloseChunk() {
    if (open_.empty())
        return IO_ERROR;
    Open c = open_.back();
    open_.pop_back();
    size_t outerLimit = Limit();
    // The rest of the stream goes on after the chunk even when it is broken;
    // a broken chunk ends at its container's end.
    size_t next = std::min(c.end, outerLimit);
    if (open_.empty())
        top_ = next;
    else
        open_.back().pos = next;
    return c.end > outerLimit ? IO_ERROR : IO_OK;
}

IOResult MemoryLoad::Read(void* buf, ULONG nbytes, ULONG* nread) {
    if (nread != nullptr)
        *nread = 0;
    if (open_.empty())
        return IO_ERROR;
    Open& c = open_.back();
    size_t limit = Limit();
    if (c.pos > limit || limit - c.pos < nbytes)
        return IO_ERROR;
    std::memcpy(buf, bytes_.data() + c.pos, nbytes);
    c.pos += nbytes;
    if (nread != nullptr)
        *nread = nbytes;
    return IO_OK;
}

void MemoryLoad::RegisterPostLoadCallback(PostLoadCallback* cb) {
    if (cb != nullptr)
        callbacks_.push_back(cb);
}

void MemoryLoad::FinishLoad() {
    std::vector<PostLoadCallback*> run;
    run.swap(callbacks_);
    std::stable_sort(run.begin(), run.end(), [](PostLoadCallback* a, PostLoadCallback* b) {
        return a->Priority() < b->Priority();
    });
    for (PostLoadCallback* cb : run)
        cb->proc(this);
    for (PostLoadCallback* cb : run)
        delete cb;
}

} // namespace standin
