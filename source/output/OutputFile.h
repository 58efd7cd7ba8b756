// A file the program writes in pieces (a picture, a glTF binary, a report)
// that appears under its name only when complete, the way the module's own
// files do (vgfexp/core/FileCommit.h): made with no name in the target's
// folder where the system can, else under an exclusively created temporary
// name carrying the writer's process id, and renamed onto the target. A
// planted file or link at any temporary name is never opened or followed; a
// link at the target itself is replaced, not written through.
#pragma once

#include <cstdio>
#include <string>

namespace vgfplatform {

class OutputFile {
public:
    explicit OutputFile(std::string target);
    ~OutputFile(); // without Commit, nothing is left and the target is as it was
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The file to write into; null with the system's reason on failure.
    std::FILE* Open(std::string& reason);
    // Puts the written file in place of the target; false with the system's
    // reason ("No space left on device", "Permission denied", ...).
    bool Commit(std::string& reason);

private:
    std::string target_;
    std::string temporary_; // "" for a file with no name
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// Writes `size` bytes as one OutputFile; false with the reason on failure.
bool WriteOutputFile(const std::string& target, const void* data, std::size_t size,
                     std::string& reason);

} // namespace vgfplatform
