/*
 * Sorts inputs by extension and refuses outputs that have the wrong extension or would land on an
 * input or on each other. The checks return an empty string when they pass and a complete message
 * otherwise. LowerExtension serves both extension tests; CheckDistinct relies on SameFile, which
 * falls back on Resolved for paths that do not both exist.
 */
#include "Outputs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vgfexpcli {

namespace fs = std::filesystem;

namespace {

std::string LowerExtension(const std::string& path) {
    // Only the last suffix counts: "a.tar.JSON" gives ".json", while a file named just ".json" has
    // no extension and gives "".
    std::string ext = fs::u8path(path).extension().u8string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The path as absolute and normalised, with the links of the part that
// exists resolved.
fs::path Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(fs::u8path(path), ec), ec);
    // Where links cannot be resolved, the path is still made absolute and its dots removed by text
    // alone, so two spellings stay comparable.
    if (ec)
        p = fs::absolute(fs::u8path(path), ec).lexically_normal();
    return p;
}

} // namespace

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

std::string CheckExtension(const std::string& path, const std::string& extension,
                           const std::string& command) {
    if (LowerExtension(path) == extension)
        return "";
    // An extension other than .vgf and .vak is worded as .json, so a caller with another kind of
    // output needs its own message.
    const std::string what = extension == ".vgf"   ? "a .vgf model file"
                             : extension == ".vak" ? "a .vak animation file"
                                                   : "a .json file";
    return path + ": " + command + " writes " + what + "; give the output the extension " +
           extension + " (model writes .vgf, anim .vak, import .json)";
}

bool SameFile(const std::string& a, const std::string& b) {
    // Both exist: the same device and file (inode or file index); otherwise
    // the same path once links and dots are resolved.
    std::error_code ec;
    const bool same = fs::equivalent(fs::u8path(a), fs::u8path(b), ec);
    // An output not written yet has no inode to compare, so a missing file leads to the comparison
    // of paths below.
    if (!ec && fs::exists(fs::u8path(a), ec) && fs::exists(fs::u8path(b), ec))
        return same;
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
        // Looking only at earlier outputs tests each pair once and never an output against itself.
        for (std::size_t j = 0; j < i; ++j) {
            if (SameFile(outputs[i], outputs[j]))
                return outputs[i] + ": two outputs are the same file; give each its own name";
        }
    }
    return "";
}

} // namespace vgfexpcli
