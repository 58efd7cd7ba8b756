#include "import/ConfinedFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vgfimport {

namespace fs = std::filesystem;

namespace {

fs::path Absolute(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::u8path(name), ec);
    return p.lexically_normal();
}

// Whether `inner` is `outer` or lies below it (both normal and absolute).
bool Inside(const fs::path& inner, const fs::path& outer) {
    const fs::path rel = inner.lexically_relative(outer);
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace

ConfinedFiles::ConfinedFiles(const std::string& input) : input_(Absolute(input).u8string()) {
    // The reader names a reference as the input's folder, as given, and the
    // reference's text: that folder, to name the reference as the file does.
    const std::size_t slash = input.find_last_of("/\\");
    given_ = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    const fs::path folder = fs::u8path(input_).parent_path();
    folder_ = folder.u8string();
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder, ec);
    resolved_ = (ec ? folder : resolved).u8string();
}

void ConfinedFiles::Remember(const std::string& file, const std::string& why) const {
    if (!refused_.empty())
        return;
    std::string named = file;
    if (file.compare(0, given_.size(), given_) == 0) {
        // (an input in the current folder: the text itself)
        named = file.substr(given_.size());
        // Windows: the reader may add its own separator to the folder's.
        named.erase(0, std::min(named.find_first_not_of("/\\"), named.size()));
    } else {
        const fs::path rel = Absolute(file).lexically_relative(fs::u8path(folder_));
        if (!rel.empty())
            named = rel.generic_u8string();
    }
    refused_ = "it refers to '" + named + "', " + why;
}

std::string ConfinedFiles::Problem(const std::string& file) const {
    const fs::path path = Absolute(file);
    if (path.u8string() == input_)
        return "";
    if (!Inside(path, fs::u8path(folder_)))
        return "outside the file's own folder; a file's buffers and images are read only from "
               "its folder and the folders below it";
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec)
        return ""; // missing: the reader says so in its own words
    if (!Inside(resolved, fs::u8path(resolved_)))
        return "a link that leads out of the file's own folder; a file's buffers and images "
               "are read only from its folder and the folders below it";
    const fs::file_status st = fs::status(resolved, ec);
    if (!fs::is_regular_file(st))
        return fs::is_directory(st) ? std::string("a folder, not a file")
                                    : "not a regular file (a named pipe or a device); "
                                      "only files are read";
    return "";
}

bool ConfinedFiles::Exists(const char* file) const {
    if (file == nullptr)
        return false;
    if (const std::string why = Problem(file); !why.empty()) {
        Remember(file, why);
        return false;
    }
    return DefaultIOSystem::Exists(file);
}

Assimp::IOStream* ConfinedFiles::Open(const char* file, const char* mode) {
    if (file == nullptr || mode == nullptr)
        return nullptr;
    // The reader writes nothing.
    for (const char* m = mode; *m != '\0'; ++m)
        if (*m == 'w' || *m == 'a' || *m == '+')
            return nullptr;
    if (const std::string why = Problem(file); !why.empty()) {
        Remember(file, why);
        return nullptr;
    }
    return DefaultIOSystem::Open(file, mode);
}

} // namespace vgfimport
