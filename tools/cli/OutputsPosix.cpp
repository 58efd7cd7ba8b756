// The output files on POSIX systems: why a file cannot be written, and a
// whole file written through a temporary one and renamed over the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Outputs.h"
#include "output/OutputFile.h"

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
    // The platform layer's commit, as for every file the program writes.
    if (vgfplatform::WriteOutputFile(path, bytes.data(), bytes.size(), *reason))
        return true;
    if (reason->empty())
        *reason = WriteFailureReason(path);
    return false;
}

} // namespace vgfexpcli
