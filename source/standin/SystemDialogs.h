// The stand-in runtime's way to the platform's own dialog resources: where
// modules carry a resource section (Windows), the template of a module that
// registered no table of its own is found in its image, as the system finds
// it for CreateDialogParam. Internal to the stand-in; one implementation per
// platform.
#pragma once

#include <cstddef>

typedef struct HINSTANCE__* HINSTANCE;

namespace standin {

enum class SystemTemplate {
    None,       // no such template, no loaded module there, or no resource sections
    Found,      // `data` and `size` hold the template's bytes in the module's image
    Unloadable, // the resource is there but the system would not load it
};

// Dialog template `id` (a resource number) of the module loaded at
// `instance`. The bytes stay valid while the module stays loaded.
SystemTemplate SystemDialogTemplate(HINSTANCE instance, int id, const void*& data,
                                    std::size_t& size);

} // namespace standin
