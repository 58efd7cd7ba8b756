/*
 * Reads the /proc/self/exe link for the program's path; if that fails, the folder is empty.
 */
#include <filesystem>
#include <system_error>

#include "ExecutablePath.h"

namespace vgfexpcli {

std::string ExecutableDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

} // namespace vgfexpcli
