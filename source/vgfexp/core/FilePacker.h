// CFilePacker: the body of one file, packed little-endian, and the container
// that writes it: magic (4 bytes), version (uint32), body size (uint32), body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Math.h"
#include "SerialString.h"

class CFilePacker {
public:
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

    // Writes magic, version, body size and body to `fileName`. The file is
    // written beside the target under a temporary name and moved over it only
    // when every write and the close have succeeded, so a failure never
    // damages an existing file and leaves no partial one. Throws
    // CFileOpenError when the file cannot be created, CFileWriteError when a
    // write, the close or the replacement fails. The body stays either way.
    void WriteToFile(const char* fileName, uint32_t version, const char magic[4]) const;

    // Appends `length` bytes (zero) and returns where they start, for a
    // caller that stores a long run of values itself. Valid until the next
    // append.
    uint8_t* AppendSpace(size_t length);

    const std::vector<uint8_t>& Body() const { return body_; }
    void Reserve(size_t bytes) { body_.reserve(bytes); }

private:
    std::vector<uint8_t> body_;
};
