// The checks every command makes of the files it reads and writes, before it
// reads or writes anything: inputs that are regular files the program can
// read, outputs with the command's extension that are none of the inputs,
// no two the same, and no symbolic link at any output; and messages that
// stay short however many things they name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vgfexpcli {

// "" when `path` is a regular file (a link to one is followed) that can be
// opened for reading; else "cannot read PATH: REASON": the system's reason
// ("No such file or directory", "Permission denied", "Too many levels of
// symbolic links", "Is a directory") or what else it is (a named pipe, a
// device, a socket), which is refused without being opened or waited on.
std::string CheckReadable(const std::string& path);

// "" unless a symbolic link (dangling or not) stands at `path`. The program
// writes no output through a link and replaces none: the link is refused
// with this message.
std::string CheckNotLink(const std::string& path);

struct OutputCheck {
    std::string path;
    std::string extension; // ".vgf", ".vak", ".json", ".png", ".glb"; "" takes any
    std::string writer;    // "model", "--report-json", ...: what writes it
};

// The checks of a command's outputs: each one's extension, none the same
// file as an input or as another output (by device and inode, or the
// resolved path), none a symbolic link. "" or the first problem, without
// "vgfexp: ".
std::string CheckOutputs(const std::vector<std::string>& inputs,
                         const std::vector<OutputCheck>& outputs);

// Makes the folder of each path where it is missing, as convert makes its
// output folder: for the outputs a pattern names ('out/{clip}.vak'). "" or
// "cannot make the folder F: REASON".
std::string MakeFoldersOf(const std::vector<std::string>& paths);

// A new folder for a batch's scratch files inside its output folder `dir`,
// named ".vgfexp-convert-<process id>-<n>" and made exclusively; such
// folders of a batch whose process is gone (killed) are removed first.
// Empty with the reason on failure.
std::string MakeWorkFolder(const std::string& dir, std::string& reason);

// The first `shown` items joined by ", ", and "and N more" after them.
std::string FirstAndCount(const std::vector<std::string>& items, std::size_t shown);

} // namespace vgfexpcli
