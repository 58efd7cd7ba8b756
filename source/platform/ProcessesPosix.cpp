// Process ids on POSIX systems.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

unsigned long ThisProcessId() {
    return static_cast<unsigned long>(::getpid());
}

bool ProcessIsGone(unsigned long id) {
    const auto pid = static_cast<pid_t>(id);
    // Zero and negative ids would make kill address process groups; the cast back rejects ids too
    // large for pid_t.
    if (pid <= 0 || static_cast<unsigned long>(pid) != id)
        return false;
    // Signal 0 only probes; EPERM still means alive.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace vgfplatform
