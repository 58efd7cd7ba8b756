#include "standin/SystemDialogs.h"

namespace standin {

// Shared objects have no resource section: only registered tables answer.
const DialogResource* SystemFindDialog(HINSTANCE instance, int id, std::string* error) {
    (void)instance;
    (void)id;
    (void)error;
    return nullptr;
}

void SystemForgetDialogs(HINSTANCE instance) {
    (void)instance;
}

} // namespace standin
