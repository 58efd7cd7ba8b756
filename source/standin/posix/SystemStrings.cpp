#include "standin/SystemStrings.h"

namespace standin {

// Shared objects have no resource section: only registered tables answer.
int SystemLoadString(HINSTANCE instance, unsigned int id, char* buffer, int bufferMax) {
    (void)instance;
    (void)id;
    (void)buffer;
    (void)bufferMax;
    return 0;
}

} // namespace standin
