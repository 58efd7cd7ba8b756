#include <windows.h>

#include "standin/SystemDialogs.h"

namespace standin {

namespace {

// Whether `instance` is the base of a module mapped now: a handle whose
// module was unloaded must not be read (its pages may be gone).
bool IsLoadedModule(HINSTANCE instance) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(instance), &module))
        return false;
    return module == reinterpret_cast<HMODULE>(instance);
}

} // namespace

// The template in the module's resource section, through the system.
SystemTemplate SystemDialogTemplate(HINSTANCE instance, int id, const void*& data,
                                    std::size_t& size) {
    data = nullptr;
    size = 0;
    // Template ids are resource numbers (MAKEINTRESOURCE takes 16 bits).
    if (instance == nullptr || id <= 0 || id > 0xFFFF || !IsLoadedModule(instance))
        return SystemTemplate::None;
    HRSRC info = FindResourceA(instance, MAKEINTRESOURCEA(id), RT_DIALOG);
    if (info == nullptr)
        return SystemTemplate::None;
    const DWORD bytes = SizeofResource(instance, info);
    HGLOBAL loaded = LoadResource(instance, info);
    const void* locked = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (locked == nullptr)
        return SystemTemplate::Unloadable;
    data = locked;
    size = bytes;
    return SystemTemplate::Found;
}

} // namespace standin
