// The output files on POSIX systems: why a file cannot be written, and a
// whole file written through a temporary one and renamed over the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Outputs.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

std::string WriteFailureReason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::strerror(EISDIR);
        if (::access(path.c_str(), W_OK) != 0)
            return std::strerror(errno);
    }
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    // Walk up to the first part of the path that exists.
    if (::stat(folder.c_str(), &st) != 0) {
        const int missing = errno;
        for (fs::path up = folder.parent_path(); !up.empty() && up != folder;
             folder = up, up = up.parent_path()) {
            struct stat s {};
            if (::stat(up.c_str(), &s) == 0) {
                if (!S_ISDIR(s.st_mode))
                    return std::strerror(ENOTDIR);
                break;
            }
        }
        return std::strerror(missing);
    }
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return "";
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string* reason) {
    const fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *reason = WriteFailureReason(path);
        if (reason->empty())
            *reason = std::strerror(errno);
        return false;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The file gets the permissions a newly created one would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        *reason = std::strerror(error);
        return false;
    }
    return true;
}

} // namespace vgfexpcli
