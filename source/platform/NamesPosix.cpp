// File names on POSIX systems are bytes, and so are their paths.
#include "vgfexp/core/FileCommit.h"

namespace vgfplatform {

std::filesystem::path PathOfName(const std::string& name) {
    return std::filesystem::path(name);
}

std::string NameOfPath(const std::filesystem::path& path) {
    return path.string();
}

} // namespace vgfplatform
