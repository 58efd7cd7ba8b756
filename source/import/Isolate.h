// Running a reader where its faults cannot reach the caller.
//
// Assimp reads files we do not control, and a damaged file can make it
// dereference null, read past a buffer, allocate without end or loop. The
// importer therefore reads foreign files through RunIsolated, in a child
// process with a limit on its memory and on its time, so that any of those
// ends as an outcome the caller reports: on POSIX systems a forked child
// under setrlimit limits (IsolatePosix.cpp), on Windows this program started
// again as the reader, in a job object (IsolateWindows.cpp). Elsewhere the
// work runs in this process (IsolateInProcess.cpp), where only a failed
// allocation is caught.
//
// The work is a plain function and a byte string, since a Windows child has
// no copy of the caller's memory: it finds the same function in its own copy
// of the program. The work writes its result as bytes; the child sends them
// back over a pipe, so the work's result must be self-contained (SceneWire.h
// for a scene).
#pragma once

#include <cstddef>
#include <string>

namespace vgfimport {

struct ReaderLimits {
    // Address space the reader may add to what the process holds, in MB.
    std::size_t memoryMegabytes = 2048;
    // Wall-clock time the reader may take, in seconds.
    double seconds = 60.0;
};

struct IsolatedRun {
    enum class Outcome {
        Done,        // bytes holds the work's result
        Failed,      // the work reported a failure; bytes holds its message
        Crashed,     // the reader ended by a signal, or without its result
        OutOfMemory, // an allocation failed under the memory limit
        TimedOut,    // the reader ran past the time limit and was stopped
    };
    Outcome outcome = Outcome::Crashed;
    std::string bytes;
};

// A work function: reads `argument`; true with its result in `out`, or
// false with a failure message in `out`. An allocation failure in it is an
// OutOfMemory outcome. It must be a function of the program itself (not of a
// DLL), so that a Windows child finds it at the same place in its image.
using IsolatedFunction = bool (*)(const std::string& argument, std::string& out);

struct IsolatedWork {
    IsolatedFunction function = nullptr;
    std::string argument;
    // Test hook: when set, runs in the reader before the function (tests make
    // the reader crash, allocate or hang with it). A function of the program
    // too.
    void (*fault)() = nullptr;
};

// Whether RunIsolated uses a child process on this platform.
bool ReaderIsolated();

// Runs the work isolated as this platform allows (a child process under the
// limits where there are child processes).
IsolatedRun RunIsolated(const IsolatedWork& work, const ReaderLimits& limits);

// Runs the work in this process: crashes and hangs are not contained, a
// failed allocation is.
IsolatedRun RunInProcess(const IsolatedWork& work);

// The reason for an outcome other than Done and Failed, as the end of "the
// file could not be read (...)".
std::string OutcomeReason(IsolatedRun::Outcome outcome, const ReaderLimits& limits);

} // namespace vgfimport
