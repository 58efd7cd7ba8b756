// CFilePacker: the body of one file, packed little-endian, and the container
// that writes it: magic (4 bytes), version (uint32), body size (uint32), body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Math.h"
#include "SerialString.h"

// The container's header: magic, version and body size.
constexpr size_t kFileHeaderBytes = 12;

// Bytes that a resize leaves uninitialised: the packer writes every byte it
// appends, so zeroing them first would only cost a pass over the body.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The files are little-endian. Every field of a long run of values is
// stored on its own into space appended once (CFilePacker::AppendSpace),
// never copied from a struct's memory, so the bytes are the same on any host.
// A little-endian host keeps a value's bytes in file order already, so there
// the four bytes go in one move (compilers do not always merge the four byte
// stores themselves). Both return the byte after the value.
inline uint8_t* StoreUInt32LE(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) &&                                 \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &v, sizeof v);
#else
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
#endif
    return p + 4;
}

inline uint8_t* StoreFloatLE(uint8_t* p, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return StoreUInt32LE(p, bits);
}

class CFilePacker {
public:
    using Bytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

    class CError {};
    class CFileOpenError : public CError {};
    class CFileWriteError : public CError {};

    void AppendBytes(const void* data, size_t length);
    // uint32 length, then the characters, no terminator.
    void AppendString(const CSerialString& s);
    void AppendUInt32(uint32_t value);
    void AppendUInt16(uint16_t value);
    void AppendUInt8(uint8_t value);
    void AppendFloat(float value);
    // x, y, z as three floats.
    void AppendVector3(const Vector3& v);
    // x, y, z, w as four floats.
    void AppendQuaternion(const Quaternion& q);
    // 28 bytes: translation, then rotation.
    void AppendBoneTransform(const BoneTransform& t);

    // Writes magic, version, body size and body to `fileName`. The file gets
    // the target's name only when every write has succeeded (it is moved over
    // an existing file whole), so a failure never damages an existing file
    // and leaves no partial one. On Linux the file has no name at all until
    // then, so that a process killed while writing leaves nothing behind;
    // elsewhere it is written under a temporary name beside the target. Throws
    // CFileOpenError when the file cannot be created, CFileWriteError when a
    // write, the close or the replacement fails. The body stays either way.
    void WriteToFile(const char* fileName, uint32_t version, const char magic[4]) const;

    // Appends `length` bytes, left unset, and returns where they start, for
    // a caller that stores a long run of values itself and sets every byte.
    // Valid until the next append.
    uint8_t* AppendSpace(size_t length);

    const Bytes& Body() const { return body_; }

    // For tests: `hook` is called with the bytes written so far after each
    // piece of the file written (null: none); and the Linux way can be turned
    // off, so that the portable one runs where both could.
    static void SetWriteHookForTests(void (*hook)(uint64_t written));
    static void SetPortableWriteForTests(bool on);
    void Reserve(size_t bytes) { body_.reserve(bytes); }

private:
    Bytes body_;
};
