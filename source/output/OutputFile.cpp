/*
 * Builds a file out of sight and puts it at the target only when Commit succeeds. Open first
 * clears what dead writers left, then takes a file without a name where the system offers one,
 * else an exclusively created temporary beside the target. An empty temporary_ while file_ is open
 * marks the nameless way, and Commit branches on it: one way names the descriptor, the other
 * closes and renames. Calls go Open, writes to the returned stream, then Commit once; the
 * destructor closes and removes what was not committed.
 */
#include "output/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <wchar.h>
#else
#include <unistd.h>
#endif

#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

namespace fs = std::filesystem;

namespace {

// The "x" in the mode makes creation fail with EEXIST when the name is taken, which is what lets
// Open try another name.
std::FILE* CreateExclusive(const std::string& name) {
#if defined(_WIN32)
    return _wfopen(PathOfName(name).c_str(), L"wbx");
#else
    return std::fopen(name.c_str(), "wbx");
#endif
}

// A failed stream call may leave errno at 0; EIO stands in, so the reason never reads like
// success.
std::string Reason(int error) {
    return std::strerror(error != 0 ? error : EIO);
}

} // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() {
    if (file_ != nullptr)
        std::fclose(file_);
    if (!committed_ && !temporary_.empty()) {
        std::error_code ec;
        fs::remove(PathOfName(temporary_), ec);
    }
}

std::FILE* OutputFile::Open(std::string& reason) {
    RemoveAbandonedTemporaries(target_);
#if !defined(_WIN32)
    // A name that leaves no room for the temporary name's suffix is written
    // the portable way, under a short temporary name.
    const std::size_t room = NameOfPath(PathOfName(target_).filename()).size() + 48;
    // The suffix takes at most 39 bytes with a ten-digit process id, so 48 leaves slack: a
    // 207-byte name gives 255 and still goes this way.
    const int fd = room <= 255 ? OpenUnnamedFile(target_) : -1;
    if (fd >= 0) {
        file_ = ::fdopen(fd, "wb");
        if (file_ != nullptr)
            return file_;
        ::close(fd);
    }
#endif
    bool shortName = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryNameBeside(target_, shortName);
        errno = 0;
        file_ = CreateExclusive(name);
        if (file_ != nullptr) {
            temporary_ = name;
            return file_;
        }
        // A name that is too long switches once to the short form; a taken name just draws a new
        // one; other errors end the loop with errno kept for the reason.
        if (errno == ENAMETOOLONG && !shortName)
            shortName = true;
        else if (errno != EEXIST)
            break;
    }
    reason = Reason(errno);
    return nullptr;
}

bool OutputFile::Commit(std::string& reason) {
    if (file_ == nullptr) {
        reason = Reason(EBADF);
        return false;
    }
    errno = 0;
    // ferror also catches an earlier write whose result the caller ignored.
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        reason = Reason(errno);
        return false;
    }
    std::error_code ec;
    // Taken before anything is renamed, and without following a link, so a link never lends its
    // target's permissions.
    const fs::file_status previous = fs::symlink_status(PathOfName(target_), ec);
#if !defined(_WIN32)
    if (temporary_.empty()) {
        // A link at the target is replaced itself, as any other file there.
        const bool replacing = fs::exists(previous);
        const unsigned mode = fs::is_regular_file(previous)
                                  ? static_cast<unsigned>(previous.permissions()) & 07777u
                                  : 0666u;
        // A nameless file vanishes with its last descriptor, so a duplicate must exist before
        // fclose; NameUnnamedFile then owns and closes it.
        const int fd = ::dup(::fileno(file_));
        std::fclose(file_);
        file_ = nullptr;
        if (fd < 0) {
            reason = Reason(errno);
            return false;
        }
        errno = 0;
        switch (NameUnnamedFile(fd, target_, replacing, mode)) {
        case WriteOutcome::Done:
            committed_ = true;
            return true;
        case WriteOutcome::Failed:
            reason = Reason(errno);
            return false;
        case WriteOutcome::Unsupported:
            // No name can be given here (a name too long for the suffix, no
            // /proc): the file's bytes are gone with it; say why.
            reason = Reason(errno);
            return false;
        }
    }
#endif
    errno = 0;
    // Closing can still report a failed write, so the rename waits for its result.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        reason = Reason(errno);
        return false;
    }
    if (fs::is_regular_file(previous))
        fs::permissions(PathOfName(temporary_), previous.permissions(), ec); // best effort
    fs::rename(PathOfName(temporary_), PathOfName(target_), ec);
    if (ec) {
        reason = ec.message();
        return false;
    }
    committed_ = true;
    return true;
}

bool WriteOutputFile(const std::string& target, const void* data, std::size_t size,
                     std::string& reason) {
    OutputFile file(target);
    std::FILE* f = file.Open(reason);
    if (f == nullptr)
        return false;
    // Empty data skips fwrite, so `data` may be null when `size` is 0.
    if (size != 0 && std::fwrite(data, 1, size, f) != size) {
        reason = Reason(errno);
        return false;
    }
    return file.Commit(reason);
}

} // namespace vgfplatform
