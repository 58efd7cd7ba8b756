// The stand-in runtime's way to the platform's own dialog resources: where
// modules carry a resource section (Windows), a dialog template of a module
// that registered no table of its own is read from its image, as the system
// reads it for CreateDialogParam. Internal to the stand-in; one
// implementation per platform.
#pragma once

#include <string>

#include "standin/dialogres.h"

namespace standin {

// Template `id` of `instance`'s resource section, read once and kept until
// SystemForgetDialogs; null where there is none (or no resource sections),
// and null with `error` set when the template cannot be read.
const DialogResource* SystemFindDialog(HINSTANCE instance, int id, std::string* error);
// Drops what was read from `instance`'s image (the module is unloaded).
void SystemForgetDialogs(HINSTANCE instance);

} // namespace standin
