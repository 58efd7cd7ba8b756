// What the batch conversion needs of the system to run one conversion per
// process: start this program again with its output in files, wait for any of
// the started ones, tell whether the errors go to a terminal, make a
// temporary folder. One implementation per platform.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vgfexpcli {

// The running program's own file; "vgfexp" when the system cannot tell.
std::string SelfPath();

// Starts args[0] with the arguments args (args[0] included), reading nothing
// and writing its output and errors to the files `out` and `err`. Answers an
// id for WaitAnyChild, -1 when it could not be started.
long long StartChild(const std::vector<std::string>& args, const std::filesystem::path& out,
                     const std::filesystem::path& err);

// Waits until one of the started children ends; answers its id and puts how
// it ended in `how` ("exit status 3", "signal 9"). -1 when none is running.
long long WaitAnyChild(std::string& how);

// What a child printed, as text to print again: on Windows its text-mode
// streams wrote "\r\n" line ends, which printing would double.
std::string ChildText(const std::string& printed);

// Whether the standard error stream is a terminal (for the progress bar).
bool ErrorsGoToTerminal();

} // namespace vgfexpcli
