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
    const fs::path target = fs::u8path(path);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::random_device random;
    const fs::path temp =
        folder / ("." + target.filename().u8string() + "." + std::to_string(random()) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            *reason = WriteFailureReason(path);
            if (reason->empty())
                *reason = std::strerror(errno);
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            *reason = std::strerror(EIO);
            return false;
        }
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::error_code ec;
        fs::remove(temp, ec);
        *reason = WriteFailureReason(path);
        if (reason->empty())
            *reason = std::strerror(EACCES);
        return false;
    }
    return true;
}

} // namespace vgfexpcli
