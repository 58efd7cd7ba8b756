// What the core asks of the platform when it writes a file: the one piece of
// file writing that differs between systems, behind a function the core only
// declares. source/platform/ implements it, for Linux and as a stand-in for
// every other system; the core itself stays free of system headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vgfplatform {

struct Piece {
    const void* data;
    std::size_t size;
};

enum class WriteOutcome {
    Done,        // the file is complete under the target's name
    Failed,      // a write, the link or the replacement failed; nothing was left
    Unsupported, // no such file here: write the portable way (nothing was left)
};

// Writes the pieces, in order, into a file that has no name until all of it
// is written, then gives it the name `target`: replacing the file there whole
// when `replacing` (and giving the new one `mode`, best effort), else only
// when no file has that name yet. A process killed at any point before leaves
// no file behind. `afterWrite`, when not null, is called with the bytes
// written so far after each write.
WriteOutcome WriteWholeOrNothing(const std::string& target, bool replacing, unsigned mode,
                                 const Piece* pieces, std::size_t count,
                                 void (*afterWrite)(std::uint64_t written));

// For a writer that streams its file: a file with no name in `target`'s
// folder, open for writing, as a descriptor; -1 where the system makes no
// such file (then write the portable way, below).
int OpenUnnamedFile(const std::string& target);

// Gives the file OpenUnnamedFile made the name `target`, as
// WriteWholeOrNothing does, and closes the descriptor.
WriteOutcome NameUnnamedFile(int fd, const std::string& target, bool replacing, unsigned mode);

// This process's id, and whether the process of an id is gone (true only
// when no process has the id; a process of another user is there): what
// tells a temporary file of a killed writer from one being written.
unsigned long ThisProcessId();
bool ProcessIsGone(unsigned long id);

// A name beside `target` for a temporary file of this process: the target's
// name, the process's id and a random part ("out.vgf.vgfexp-4242-
// 0123456789abcdef.tmp"); with `shortName`, without the target's name
// ("vgfexp-4242-0123456789abcdef.tmp"), for a name that leaves no room.
// The file must still be created exclusively: the name can clash.
std::string TemporaryNameBeside(const std::string& target, bool shortName);

// Removes the temporary files beside `target` (of its name, and the short
// ones) whose writer process is gone: what a writer killed between making
// such a file and renaming it left. Files of live processes, and of another
// form, stay.
void RemoveAbandonedTemporaries(const std::string& target);

// A file replaced by WriteWholeOrNothing has no name from the moment it
// returns, but the system may free its blocks later, off the caller's path
// (on Linux a thread lets go of it). Waits until every file replaced so far
// has been let go of. The program's end and the module's unload wait as well.
void FinishReleases();

// A file name as the host passes it, in the system's narrow encoding (on
// Windows the process's ANSI code page: UTF-8 in our programs, whatever the
// system's is in another host; elsewhere the bytes themselves), as a path;
// and a path as such a name. The standard library's own conversion of a
// narrow string on Windows takes each byte for a character, which names no
// file outside ASCII.
std::filesystem::path PathOfName(const std::string& name);
std::string NameOfPath(const std::filesystem::path& path);

} // namespace vgfplatform
