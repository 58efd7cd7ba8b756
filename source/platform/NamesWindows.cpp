// File names on Windows: a narrow name is in the process's ANSI code page,
// a path holds UTF-16; the system converts between them.
#include "vgfexp/core/FileCommit.h"

#include <windows.h>

namespace vgfplatform {

std::filesystem::path PathOfName(const std::string& name) {
    if (name.empty())
        return {};
    const int size = static_cast<int>(name.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
    if (n <= 0)
        return std::filesystem::path(name);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), n);
    return std::filesystem::path(wide);
}

std::string NameOfPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return path.string();
    std::string name(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, name.data(), n, nullptr, nullptr);
    return name;
}

} // namespace vgfplatform
