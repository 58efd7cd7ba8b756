// Inputs on Windows: a regular file that opens for reading.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Safety.h"
#include "vgfexp/core/FileCommit.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

// A folder and a special file each get their own message before any opening is tried.
std::string CheckReadable(const std::string& path) {
    const std::string head = "cannot read " + path + ": ";
    const fs::path p = vgfplatform::PathOfName(path);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    // The type is tested before ec, so a missing path gets the ENOENT text whether or not ec is
    // set too.
    if (st.type() == fs::file_type::not_found)
        return head + std::strerror(ENOENT);
    if (ec)
        return head + ec.message();
    if (fs::is_directory(st))
        return head + std::strerror(EISDIR);
    if (!fs::is_regular_file(st))
        return head + "it is not a regular file; vgfexp reads files only";
    // The open only proves that reading works; its failure carries no reason, so EACCES stands for
    // it.
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return head + std::strerror(EACCES);
    return "";
}

} // namespace vgfexpcli
