#include "standin/SystemDialogs.h"

namespace standin {

// Shared objects have no resource section: only registered tables answer.
SystemTemplate SystemDialogTemplate(HINSTANCE instance, int id, const void*& data,
                                    std::size_t& size) {
    (void)instance;
    (void)id;
    data = nullptr;
    size = 0;
    return SystemTemplate::None;
}

} // namespace standin
