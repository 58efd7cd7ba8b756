// Checks of the program's inputs and outputs before anything is read or
// written, the reason a write failed, and files written whole or not at all.
#pragma once

#include <string>
#include <vector>

namespace vgfexpcli {

enum class InputKind { SceneFile, Import, Unknown };

// By the extension, in any letter case: .json is a scene file; .gltf, .glb,
// .fbx and .dae are imported.
InputKind ClassifyInput(const std::string& path);

// The inputs the program accepts, for messages.
const char* AcceptedInputsText();

// "" when the path ends in `extension` (".vgf", any letter case), else the
// message (without "vgfexp: ") naming the path once and what `command`
// writes.
std::string CheckExtension(const std::string& path, const std::string& extension,
                           const std::string& command);

// Whether the two paths name the same file: the same device and inode when
// both exist, else the same absolute, normalised path (links resolved as far
// as they exist).
bool SameFile(const std::string& a, const std::string& b);

// "" when none of `outputs` is the same file as one of `inputs` or as another
// output; else the message (without "vgfexp: ").
std::string CheckDistinct(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs);

// Why the file cannot be written, found by looking at it and its folder
// without creating anything: "No such file or directory", "Is a directory",
// "Permission denied", ... Empty when nothing in the way is seen.
std::string WriteFailureReason(const std::string& path);

// Writes the bytes to a new file beside `path` and renames it onto `path`,
// so that a failure leaves an existing file as it was. On failure returns
// false with the system's reason.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string* reason);

} // namespace vgfexpcli
