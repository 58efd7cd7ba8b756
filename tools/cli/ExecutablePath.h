// The folder of the running program, where the module, the host runtime and
// the samples are looked for first. One implementation per platform.
#pragma once

#include <string>

namespace vgfexpcli {

// Empty when the platform cannot tell.
std::string ExecutableDir();

} // namespace vgfexpcli
