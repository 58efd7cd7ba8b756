// What the reader may open for a file it imports: the file itself, and the
// files its references (glTF buffers and images, and the like) name inside
// the file's own folder. A reference that leads out of the folder (by "..",
// or through a link), or to something that is not a regular file (a named
// pipe, a device), is refused without being opened, and remembered for the
// message.
#pragma once

#include <assimp/DefaultIOSystem.h>

#include <string>

namespace vgfimport {

class ConfinedFiles : public Assimp::DefaultIOSystem {
public:
    explicit ConfinedFiles(const std::string& input);

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

    // The first reference refused, as the file names it (relative to its
    // folder), and why; "" when none was.
    const std::string& Refused() const { return refused_; }

private:
    // "" when the reader may open the path, else why not.
    std::string Problem(const std::string& file) const;
    void Remember(const std::string& file, const std::string& why) const;

    std::string input_;
    std::string given_;    // the input's folder as given, with its separator
    std::string folder_;   // the input's folder, absolute
    std::string resolved_; // the same with every link resolved
    mutable std::string refused_;
};

} // namespace vgfimport
