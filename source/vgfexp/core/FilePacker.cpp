#include "FilePacker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "FileCommit.h"

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "the files store IEEE 754 single precision floats");

namespace {

namespace fs = std::filesystem;

void StoreUInt32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Follows symbolic links to the file they lead to, so that the file replaced
// is the one a plain write through the link would have changed.
fs::path ResolveLinks(fs::path p) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        fs::path link = fs::read_symlink(p, ec);
        if (ec)
            return p;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

void (*g_writeHook)(uint64_t) = nullptr;
bool g_portableOnly = false;

void AfterWrite(uint64_t written) {
    if (g_writeHook != nullptr)
        g_writeHook(written);
}

bool WriteAll(std::FILE* f, const void* data, size_t length, uint64_t& written) {
    if (length != 0 && std::fwrite(data, 1, length, f) != length)
        return false;
    written += length;
    AfterWrite(written);
    return true;
}

// Writes the container to `f` and closes it. False when any write or the
// close (which flushes the last buffered bytes) fails.
bool WriteContainer(std::FILE* f, const uint8_t (&header)[kFileHeaderBytes],
                    const CFilePacker::Bytes& body) {
    uint64_t written = 0;
    bool ok = WriteAll(f, header, 4, written) && WriteAll(f, header + 4, 4, written) &&
              WriteAll(f, header + 8, 4, written) && WriteAll(f, body.data(), body.size(), written);
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

// Creates a new, empty file beside `target` under a name no other file has
// (exclusive creation, retried on a clash). Null when that is impossible.
std::FILE* CreateTemporary(const fs::path& target, std::string& name) {
    bool shortName = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = vgfplatform::TemporaryNameBeside(vgfplatform::NameOfPath(target), shortName);
        errno = 0;
        if (std::FILE* f = std::fopen(name.c_str(), "wbx"))
            return f;
        if (errno == ENAMETOOLONG && !shortName)
            shortName = true; // the target's name leaves no room for a suffix
        else if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

} // namespace

void CFilePacker::SetWriteHookForTests(void (*hook)(uint64_t written)) {
    g_writeHook = hook;
}

void CFilePacker::SetPortableWriteForTests(bool on) {
    g_portableOnly = on;
}

void CFilePacker::AppendBytes(const void* data, size_t length) {
    if (length == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    body_.insert(body_.end(), bytes, bytes + length);
}

uint8_t* CFilePacker::AppendSpace(size_t length) {
    const size_t at = body_.size();
    body_.resize(at + length);
    return body_.data() + at;
}

void CFilePacker::AppendString(const CSerialString& s) {
    AppendUInt32(s.Length());
    AppendBytes(s.c_str(), s.Length());
}

void CFilePacker::AppendUInt32(uint32_t value) {
    StoreUInt32(AppendSpace(4), value);
}

void CFilePacker::AppendUInt16(uint16_t value) {
    uint8_t* p = AppendSpace(2);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void CFilePacker::AppendUInt8(uint8_t value) {
    body_.push_back(value);
}

void CFilePacker::AppendFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendUInt32(bits);
}

void CFilePacker::AppendVector3(const Vector3& v) {
    AppendFloat(v.x);
    AppendFloat(v.y);
    AppendFloat(v.z);
}

void CFilePacker::AppendQuaternion(const Quaternion& q) {
    AppendFloat(q.x);
    AppendFloat(q.y);
    AppendFloat(q.z);
    AppendFloat(q.w);
}

void CFilePacker::AppendBoneTransform(const BoneTransform& t) {
    AppendVector3(t.translation);
    AppendQuaternion(t.rotation);
}

void CFilePacker::WriteToFile(const char* fileName, uint32_t version, const char magic[4]) const {
    // The size field cannot describe a larger body.
    if (static_cast<uint64_t>(body_.size()) > std::numeric_limits<uint32_t>::max())
        throw CFileWriteError();
    if (fileName == nullptr || *fileName == '\0')
        throw CFileOpenError();

    uint8_t header[kFileHeaderBytes];
    std::memcpy(header, magic, 4);
    StoreUInt32(header + 4, version);
    StoreUInt32(header + 8, static_cast<uint32_t>(body_.size()));

    const fs::path target = ResolveLinks(vgfplatform::PathOfName(fileName));
    std::error_code ec;
    const fs::file_status previous = fs::status(target, ec);
    const bool replacing = fs::is_regular_file(previous);

    if (fs::exists(previous) && !replacing) {
        // A device or a pipe has no contents to guard and must not be replaced
        // by a rename: write to it in place. A folder fails to open here.
        std::FILE* f = std::fopen(fileName, "wb");
        if (f == nullptr)
            throw CFileOpenError();
        if (!WriteContainer(f, header, body_))
            throw CFileWriteError();
        return;
    }

    if (replacing) {
        // The file itself must be writable: a read-only or locked file is
        // refused as writing it in place would be. Opening for update changes
        // nothing.
        std::FILE* probe = std::fopen(vgfplatform::NameOfPath(target).c_str(), "r+b");
        if (probe == nullptr)
            throw CFileOpenError();
        std::fclose(probe);
    }

    // The temporary files a writer killed before its rename left beside the
    // target (their names carry the writer's id) go first.
    vgfplatform::RemoveAbandonedTemporaries(vgfplatform::NameOfPath(target));

    // Where the platform can, the file has no name until it is complete (see
    // FileCommit.h); elsewhere the portable way below runs.
    if (!g_portableOnly) {
        const vgfplatform::Piece pieces[] = {
            {header, 4}, {header + 4, 4}, {header + 8, 4}, {body_.data(), body_.size()}};
        const unsigned mode =
            replacing ? static_cast<unsigned>(previous.permissions()) & 07777u : 0u;
        switch (vgfplatform::WriteWholeOrNothing(vgfplatform::NameOfPath(target), replacing, mode,
                                                 pieces, 4, g_writeHook)) {
        case vgfplatform::WriteOutcome::Done:
            return;
        case vgfplatform::WriteOutcome::Failed:
            throw CFileWriteError();
        case vgfplatform::WriteOutcome::Unsupported:
            break;
        }
    }

    // Write everything under a temporary name beside the target and move it
    // over the target only when complete, so a failure leaves the previous
    // file as it was.
    std::string tempName;
    std::FILE* f = CreateTemporary(target, tempName);
    if (f == nullptr)
        throw CFileOpenError();
    bool ok = WriteContainer(f, header, body_);
    if (ok && replacing)
        fs::permissions(vgfplatform::PathOfName(tempName), previous.permissions(),
                        ec); // best effort
    if (ok) {
        fs::rename(vgfplatform::PathOfName(tempName), target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(vgfplatform::PathOfName(tempName), ec);
        throw CFileWriteError();
    }
}
