// The loader's platform part on Windows: LoadLibrary, which runs the module's
// entry point itself on load and unload, and GetProcAddress, which answers
// from the module's own export table only.
#include <windows.h>

#include "loader/Library.h"

namespace standin {
namespace library {

const bool kSystemRunsEntryPoint = true;
// `unsigned long CanAutoDefer()` under the Microsoft C++ decoration, the name
// the host looks up.
const char* const kCanAutoDeferSymbol = "?CanAutoDefer@@YAKXZ";

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "system error " + std::to_string(code);
    return message;
}

} // namespace

Opened Open(const std::string& path) {
    Opened opened;
    // Dependencies are searched beside the module first, as the host does for
    // its plug-in folders.
    HMODULE module = LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        opened.initFailed = code == ERROR_DLL_INIT_FAILED;
        opened.error = SystemMessage(code);
    }
    opened.handle = module;
    return opened;
}

void Close(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

void* OwnSymbol(void* handle, const char* name) {
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle), name);
    return reinterpret_cast<void*>(proc);
}

HINSTANCE Instance(void* handle, void* ownSymbol) {
    (void)ownSymbol;
    return reinterpret_cast<HINSTANCE>(handle);
}

} // namespace library
} // namespace standin
