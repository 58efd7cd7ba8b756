// Process ids on Windows.
#include <windows.h>

#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

unsigned long ThisProcessId() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

bool ProcessIsGone(unsigned long id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    // Other errors, such as denied access, count as alive.
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    // An ended process can still be opened while another handle holds it, so its exit code
    // decides.
    const bool exited = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return exited;
}

} // namespace vgfplatform
