/*
 * Judges input and output paths for the commands and writes finished files. The checks return text
 * that is ready to print, and an empty string means no objection. CheckDistinct builds on SameFile
 * to find an output that would overwrite an input or another output. WriteWhole puts the bytes
 * into a temporary file and renames it over the target, and asks WriteFailureReason for an
 * explanation when the temporary file cannot be created.
 */
#include "Outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vgfexpcli {

namespace fs = std::filesystem;

namespace {

// The dot stays in: Hero.GLB gives .glb, and a name without an extension gives an empty string.
// The characters pass through unsigned char because tolower is undefined for negative values.
std::string LowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The path as absolute and normalised, with the links of the part that
// exists resolved.
fs::path Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // Resolving fails on a loop of links, for instance. The path is then only tidied as text, with
    // its links left in.
    if (ec)
        p = fs::absolute(path, ec).lexically_normal();
    return p;
}

} // namespace

// Goes by the name alone, in any letter case; the file is not opened and need not exist.
InputKind ClassifyInput(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".json")
        return InputKind::SceneFile;
    if (ext == ".gltf" || ext == ".glb" || ext == ".fbx" || ext == ".dae")
        return InputKind::Import;
    return InputKind::Unknown;
}

const char* AcceptedInputsText() {
    return "scene files (.json) and glTF (.gltf, .glb), FBX (.fbx) and COLLADA (.dae) files";
}

// The extension has to be passed in lower case with its dot, since only the path's own extension
// is lowered before comparing.
std::string CheckExtension(const std::string& path, const std::string& extension,
                           const std::string& command) {
    if (LowerExtension(path) == extension)
        return "";
    const std::string what = extension == ".vgf"   ? "a .vgf model file"
                             : extension == ".vak" ? "a .vak animation file"
                                                   : "a .json file";
    return path + ": " + command + " writes " + what + "; give the output the extension " +
           extension + " (model writes .vgf, anim .vak, import .json)";
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Device and inode identify an existing file, which also catches hard and symbolic links. If
    // either file does not exist yet, as is common for an output, the resolved paths decide.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return Resolved(a) == Resolved(b);
}

std::string CheckDistinct(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& in : inputs) {
            if (!SameFile(outputs[i], in))
                continue;
            if (Resolved(outputs[i]) == Resolved(in) && outputs[i] == in)
                return outputs[i] + ": the output is the input file; choose another output name";
            return outputs[i] + ": the output is the same file as the input " + in +
                   " (through another path or a link); choose another output name";
        }
        // Looks only at earlier outputs, so no pair is compared twice.
        for (std::size_t j = 0; j < i; ++j) {
            if (SameFile(outputs[i], outputs[j]))
                return outputs[i] + ": two outputs are the same file; give each its own name";
        }
    }
    return "";
}

// Looks for a likely reason by probing the path, without creating anything. Empty when the probes
// find no obstacle.
std::string WriteFailureReason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return std::strerror(EISDIR);
        if (::access(path.c_str(), W_OK) != 0)
            return std::strerror(errno);
    }
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    // Walk up to the first part of the path that exists.
    if (::stat(folder.c_str(), &st) != 0) {
        // Saved because the stat calls in the loop overwrite errno. For a/b/c.vgf with a regular
        // file a, the walk stops at a and answers ENOTDIR; if a is a folder without b, the saved
        // error is the answer.
        const int missing = errno;
        for (fs::path up = folder.parent_path(); !up.empty() && up != folder;
             folder = up, up = up.parent_path()) {
            struct stat s {};
            if (::stat(up.c_str(), &s) == 0) {
                if (!S_ISDIR(s.st_mode))
                    return std::strerror(ENOTDIR);
                break;
            }
        }
        return std::strerror(missing);
    }
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    // Creating an entry in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return "";
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string* reason) {
    const fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // Placed beside the target because rename cannot cross file systems. For out/walker.vgf the
    // pattern is out/.walker.vgf.XXXXXX; mkstemp replaces the X characters in this very string, so
    // temp then holds the real name.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *reason = WriteFailureReason(path);
        if (reason->empty())
            *reason = std::strerror(errno);
        return false;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    int error = 0;
    while (left > 0) {
        // A call may take fewer bytes than asked, so the loop goes on with the rest; one
        // interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The file gets the permissions a newly created one would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // Closing can bring up a write error that was held back. An earlier error is kept, as it came
    // first.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // The target changes only here, after all bytes are written, so an earlier error leaves its
    // old content in place.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        *reason = std::strerror(error);
        return false;
    }
    return true;
}

} // namespace vgfexpcli
