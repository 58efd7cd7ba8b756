// The loader's platform part on POSIX systems: dlopen, whose loader knows
// nothing of entry points, so the plug-in loader calls DllMain itself.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "loader/Library.h"

namespace standin {
namespace library {

const bool kSystemRunsEntryPoint = false;
// `unsigned long CanAutoDefer()` under the Itanium C++ ABI's decoration.
const char* const kCanAutoDeferSymbol = "_Z12CanAutoDeferv";

namespace {

// The file a symbol was found in: dlsym also searches the module's
// dependencies, and only the module's own exports count.
bool DefinedIn(void* library, void* symbol) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return false;
    Dl_info info;
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return false;
    return std::strcmp(info.dli_fname, map->l_name) == 0;
}

} // namespace

Opened Open(const std::string& path) {
    // A name without a slash would be searched for on the library path.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    Opened opened;
    opened.handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened.handle == nullptr) {
        const char* e = dlerror();
        opened.error = e != nullptr ? e : "unknown error";
    }
    return opened;
}

void Close(void* handle) {
    dlclose(handle);
}

void* OwnSymbol(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    return symbol != nullptr && DefinedIn(handle, symbol) ? symbol : nullptr;
}

HINSTANCE Instance(void* handle, void* ownSymbol) {
    (void)handle;
    Dl_info info;
    if (dladdr(ownSymbol, &info) == 0 || info.dli_fbase == nullptr)
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

} // namespace library
} // namespace standin
