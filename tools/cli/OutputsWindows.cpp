// The output files on Windows: why a file cannot be written, and a whole file
// written through a temporary one and moved over the target.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "Outputs.h"
#include "output/OutputFile.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

std::string WriteFailureReason(const std::string& path) {
    std::error_code ec;
    const fs::path target = fs::u8path(path);
    const auto status = fs::status(target, ec);
    if (!ec && fs::is_directory(status))
        return std::strerror(EISDIR);
    if (!ec && fs::exists(status)) {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return std::strerror(EACCES);
    }
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // Walk up to the first part of the path that exists.
    if (!fs::exists(folder, ec)) {
        for (fs::path up = folder.parent_path(); !up.empty() && up != folder;
             folder = up, up = up.parent_path()) {
            if (fs::exists(up, ec)) {
                if (!fs::is_directory(up, ec))
                    return std::strerror(ENOTDIR);
                break;
            }
        }
        return std::strerror(ENOENT);
    }
    if (!fs::is_directory(folder, ec))
        return std::strerror(ENOTDIR);
    return "";
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string* reason) {
    // The platform layer's commit, as for every file the program writes.
    if (vgfplatform::WriteOutputFile(path, bytes.data(), bytes.size(), *reason))
        return true;
    if (reason->empty())
        *reason = WriteFailureReason(path);
    return false;
}

} // namespace vgfexpcli
