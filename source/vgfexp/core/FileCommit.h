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
