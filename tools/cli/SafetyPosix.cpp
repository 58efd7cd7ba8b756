// Inputs on POSIX systems: looked at before they are opened, and opened
// without waiting, so that a named pipe or a device is refused, not read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Safety.h"

namespace vgfexpcli {

std::string CheckReadable(const std::string& path) {
    const std::string head = "cannot read " + path + ": ";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return head + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return head + std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) {
        const char* what = S_ISFIFO(st.st_mode)   ? "a named pipe"
                           : S_ISCHR(st.st_mode)  ? "a character device"
                           : S_ISBLK(st.st_mode)  ? "a block device"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "not a file";
        return head + "it is " + what + ", not a regular file; vgfexp reads files only";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return head + std::strerror(errno);
    ::close(fd);
    return "";
}

} // namespace vgfexpcli
