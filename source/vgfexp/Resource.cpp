/*
 * Keeps the module's instance handle and loads strings through it. SetModuleInstance must run
 * before LoadResString can find anything; the single static buffer has no lock against concurrent
 * calls.
 */
#include "vgfexp/Resource.h"

namespace {

HINSTANCE moduleInstance = nullptr;
// LoadStringA copies at most 255 characters and the terminating zero.
char resStringBuffer[256];

} // namespace

HINSTANCE GetModuleInstance() {
    return moduleInstance;
}

void SetModuleInstance(HINSTANCE instance) {
    moduleInstance = instance;
}

const char* LoadResString(UINT id) {
    if (moduleInstance == nullptr)
        return nullptr;
    if (LoadStringA(moduleInstance, id, resStringBuffer,
                    static_cast<int>(sizeof(resStringBuffer))) == 0)
        return nullptr;
    return resStringBuffer;
}
