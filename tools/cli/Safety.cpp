/*
 * Checks output names, makes the folders they need and provides a work folder of the process's
 * own. CheckOutputs tests extensions, then distinctness, then links, and returns the first message
 * found, or an empty string when all pass. MakeWorkFolder first clears away folders left by ended
 * processes, which it recognises by the process id in their names.
 */
#include "Safety.h"

#include <filesystem>
#include <system_error>

#include "Outputs.h"
#include "vgfexp/core/FileCommit.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

namespace {

// CheckExtension would call a .png or .glb output a .json file, so these two get their own
// wording.
std::string ExtensionMessage(const OutputCheck& o) {
    if (o.extension == ".png")
        return o.path + ": " + o.writer +
               " writes a .png picture; give the output the extension .png";
    if (o.extension == ".glb")
        return o.path + ": " + o.writer +
               " writes a .glb glTF binary; give the output the extension .glb";
    return CheckExtension(o.path, o.extension, o.writer);
}

} // namespace

std::string CheckNotLink(const std::string& path) {
    // symlink_status looks at the link itself, so a link whose target is missing is found too; a
    // path where nothing stands passes.
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(vgfplatform::PathOfName(path), ec)))
        return "";
    return path + ": a symbolic link stands there; vgfexp writes no output through a link and "
                  "replaces none: remove the link or choose another output name";
}

std::string CheckOutputs(const std::vector<std::string>& inputs,
                         const std::vector<OutputCheck>& outputs) {
    for (const OutputCheck& o : outputs) {
        // An empty extension means any name will do; the output still goes through the later
        // checks.
        if (o.extension.empty())
            continue;
        if (const std::string problem = CheckExtension(o.path, o.extension, o.writer);
            !problem.empty())
            return ExtensionMessage(o);
    }
    std::vector<std::string> paths;
    for (const OutputCheck& o : outputs)
        paths.push_back(o.path);
    if (const std::string problem = CheckDistinct(inputs, paths); !problem.empty())
        return problem;
    for (const OutputCheck& o : outputs)
        if (const std::string problem = CheckNotLink(o.path); !problem.empty())
            return problem;
    return "";
}

std::string MakeFoldersOf(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const fs::path folder = vgfplatform::PathOfName(path).parent_path();
        std::error_code ec;
        if (folder.empty() || fs::is_directory(folder, ec))
            continue;
        fs::create_directories(folder, ec);
        std::error_code again;
        // What counts is whether the folder is there now, not what create_directories reported: a
        // folder made by another process in the meantime is good enough.
        if (!fs::is_directory(folder, again)) {
            std::error_code why = ec;
            if (!why)
                why = std::make_error_code(std::errc::not_a_directory);
            return "cannot make the folder " + vgfplatform::NameOfPath(folder) + ": " +
                   why.message();
        }
    }
    return "";
}

namespace {

// WorkFolderOwner parses what MakeWorkFolder builds from this prefix, so the two must change
// together.
const char kWorkPrefix[] = ".vgfexp-convert-";

// The process id in a work folder's name, 0 when it is not one.
unsigned long WorkFolderOwner(const std::string& name) {
    const std::size_t prefix = sizeof kWorkPrefix - 1;
    if (name.compare(0, prefix, kWorkPrefix) != 0)
        return 0;
    unsigned long id = 0;
    std::size_t i = prefix;
    // At most ten digits are read: ".vgfexp-convert-4711-0" gives 4711, but an eleventh digit
    // stands where the '-' must be and gives 0.
    for (; i < name.size() && i < prefix + 10 && name[i] >= '0' && name[i] <= '9'; ++i)
        id = id * 10 + static_cast<unsigned long>(name[i] - '0');
    if (i == prefix || i >= name.size() || name[i] != '-')
        return 0;
    for (++i; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return 0;
    return id;
}

} // namespace

std::string MakeWorkFolder(const std::string& dir, std::string& reason) {
    const fs::path folder = vgfplatform::PathOfName(dir);
    std::error_code ec;
    // This clearing is best effort: an error while listing ends it and a failed removal is
    // ignored, neither stopping the new folder from being made.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const unsigned long owner = WorkFolderOwner(vgfplatform::NameOfPath(it->path().filename()));
        std::error_code e;
        // Folders of this process and of running ones may be in use and stay; a link bearing such
        // a name is left alone.
        if (owner != 0 && owner != vgfplatform::ThisProcessId() &&
            vgfplatform::ProcessIsGone(owner) && !fs::is_symlink(it->symlink_status(e)))
            fs::remove_all(it->path(), e);
    }
    for (int n = 0; n < 1000; ++n) {
        const fs::path work = folder / (kWorkPrefix + std::to_string(vgfplatform::ThisProcessId()) +
                                        "-" + std::to_string(n));
        std::error_code made;
        // create_directory returns false without an error when the folder already exists, so the
        // next number is tried; a real error ends the search. It makes one level only, so dir must
        // exist.
        if (fs::create_directory(work, made))
            return vgfplatform::NameOfPath(work);
        if (made) {
            reason = made.message();
            return "";
        }
    }
    reason = std::make_error_code(std::errc::file_exists).message();
    return "";
}

// Three items a, b, c with shown 2 give "a, b and 1 more"; an empty list gives "".
std::string FirstAndCount(const std::vector<std::string>& items, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < shown; ++i)
        text += (i == 0 ? "" : ", ") + items[i];
    if (items.size() > shown)
        text += " and " + std::to_string(items.size() - shown) + " more";
    return text;
}

} // namespace vgfexpcli
