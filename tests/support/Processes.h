// Processes for the tests of writers that end (POSIX systems).
#pragma once

#if !defined(_WIN32)

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A process id no process has: a child's, once it has ended and been
// waited for.
inline pid_t GoneProcess() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

} // namespace testsupport

#endif // !_WIN32
