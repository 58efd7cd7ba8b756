#include <windows.h>

#include "standin/SystemStrings.h"

namespace standin {

// The string table of the module's resource section, through the system.
int SystemLoadString(HINSTANCE instance, unsigned int id, char* buffer, int bufferMax) {
    return ::LoadStringA(instance, id, buffer, bufferMax);
}

} // namespace standin
