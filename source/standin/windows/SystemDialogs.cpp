#include <windows.h>

#include <climits>
#include <map>
#include <mutex>
#include <utility>

#include "standin/SystemDialogs.h"

namespace standin {

namespace {

// What was read from each module's image, by handle and template id. The
// descriptions stay where they are until the module's resources are dropped.
struct ReadTemplate {
    bool ok = false;
    DialogResource dialog{};
    std::string error;
};

std::mutex& CacheLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::pair<HINSTANCE, int>, ReadTemplate>& Cache() {
    static std::map<std::pair<HINSTANCE, int>, ReadTemplate> cache;
    return cache;
}

void ForgetLocked(HINSTANCE instance) {
    auto& cache = Cache();
    for (auto it = cache.lower_bound({instance, INT_MIN});
         it != cache.end() && it->first.first == instance;)
        it = cache.erase(it);
}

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

const DialogResource* SystemFindDialog(HINSTANCE instance, int id, std::string* error) {
    // Template ids are resource numbers (MAKEINTRESOURCE takes 16 bits).
    if (instance == nullptr || id <= 0 || id > 0xFFFF)
        return nullptr;
    std::lock_guard<std::mutex> hold(CacheLock());
    if (!IsLoadedModule(instance)) {
        ForgetLocked(instance);
        return nullptr;
    }
    auto found = Cache().find({instance, id});
    if (found == Cache().end()) {
        HRSRC info = FindResourceA(instance, MAKEINTRESOURCEA(id), RT_DIALOG);
        if (info == nullptr)
            return nullptr;
        ReadTemplate read;
        const DWORD size = SizeofResource(instance, info);
        HGLOBAL loaded = LoadResource(instance, info);
        const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (bytes == nullptr)
            read.error = "the template cannot be loaded from the module's resources";
        else
            read.ok = ParseDialogTemplate(bytes, size, id, read.dialog, read.error);
        found = Cache().emplace(std::make_pair(instance, id), std::move(read)).first;
    }
    if (!found->second.ok) {
        if (error != nullptr)
            *error = found->second.error;
        return nullptr;
    }
    return &found->second.dialog;
}

void SystemForgetDialogs(HINSTANCE instance) {
    std::lock_guard<std::mutex> hold(CacheLock());
    ForgetLocked(instance);
}

} // namespace standin
