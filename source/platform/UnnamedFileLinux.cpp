// Linux: the file is made with no name (O_TMPFILE) in the target's folder,
// written, and only then linked in, so that a process killed while it writes
// leaves nothing behind and a failed write needs no clean-up. A file system
// without O_TMPFILE, or a system where the file cannot be linked (no /proc),
// answers Unsupported and the core writes the portable way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

namespace {

// The largest piece written at once, so that a hook sees the file grow.
constexpr std::size_t kWritePiece = std::size_t(1) << 20;

bool WriteFd(int fd, const Piece& piece, std::uint64_t& written,
             void (*afterWrite)(std::uint64_t)) {
    const auto* data = static_cast<const unsigned char*>(piece.data);
    std::size_t length = piece.size;
    while (length > 0) {
        const ssize_t n = ::write(fd, data, std::min(length, kWritePiece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
        if (afterWrite != nullptr)
            afterWrite(written);
    }
    return true;
}

// Gives the unnamed file open as `fd` the name `name`; false with errno set
// when it cannot. Linking by the descriptor itself may need a privilege, so
// the link through /proc follows when it is refused.
bool Link(int fd, const std::string& name) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::string TemporaryName(const std::string& target) {
    static std::uint64_t counter = 0;
    const std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(Mix(seed + ++counter)));
    return target + "." + hex + ".tmp";
}

} // namespace

WriteOutcome WriteWholeOrNothing(const std::string& target, bool replacing, unsigned mode,
                                 const Piece* pieces, std::size_t count,
                                 void (*afterWrite)(std::uint64_t)) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return WriteOutcome::Unsupported; // the portable way reports what is wrong
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!WriteFd(fd, pieces[i], written, afterWrite)) {
            ::close(fd);
            return WriteOutcome::Failed;
        }
    }
    if (replacing)
        (void)::fchmod(fd, static_cast<mode_t>(mode)); // best effort, as the portable way

    WriteOutcome outcome = WriteOutcome::Failed;
    if (!replacing && Link(fd, target)) {
        outcome = WriteOutcome::Done;
    } else if (!replacing && errno != EEXIST) {
        outcome = WriteOutcome::Unsupported;
    } else {
        // A file to replace (or one that appeared meanwhile): link under a
        // fresh name beside it, then rename over it, which replaces it whole.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryName(target);
            if (!Link(fd, name)) {
                if (errno == EEXIST)
                    continue;
                // ENAMETOOLONG and the like: the portable way copes with them.
                outcome = WriteOutcome::Unsupported;
                break;
            }
            if (::rename(name.c_str(), target.c_str()) == 0) {
                outcome = WriteOutcome::Done;
            } else {
                ::unlink(name.c_str());
                outcome = WriteOutcome::Failed;
            }
            break;
        }
    }
    // Every byte went out with write(), so the close has nothing left to
    // flush; the file is complete under its name whatever it returns.
    ::close(fd);
    return outcome;
}

} // namespace vgfplatform
