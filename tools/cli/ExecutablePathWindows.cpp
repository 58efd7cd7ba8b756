/*
 * Asks Windows for the program's path and returns its folder as UTF-8, or empty on failure.
 */
#include <windows.h>

#include <filesystem>
#include <vector>

#include "ExecutablePath.h"

namespace vgfexpcli {

std::string ExecutableDir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path().u8string();
        // A full buffer means the path was cut short: retry with 520, then 1040.
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace vgfexpcli
