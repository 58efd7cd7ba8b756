// What the plug-in loader needs of the platform's dynamic loader: open a
// module file, find the module's own exports, tell its instance handle, close
// it. One implementation per platform (LibraryPosix.cpp, LibraryWindows.cpp).
#pragma once

#include <string>

// The module handle type, as the host's and the system's headers both
// declare it (this header is included beside either).
typedef struct HINSTANCE__* HINSTANCE;

namespace standin {
namespace library {

struct Opened {
    void* handle = nullptr;  // null when the file could not be loaded
    std::string error;       // why, in the platform's words
    bool initFailed = false; // the platform ran the entry point and it refused
};

// Maps the module. Where the platform runs a module's entry point itself
// (kSystemRunsEntryPoint), it has run it for attach when this returns.
Opened Open(const std::string& path);
void Close(void* handle);
// An export of the module itself (never one of the libraries it links), or
// null.
void* OwnSymbol(void* handle, const char* name);
// The module's instance handle: the address at which the file is mapped.
HINSTANCE Instance(void* handle, void* ownSymbol);

// Whether the platform's loader calls the entry point on load and unload.
extern const bool kSystemRunsEntryPoint;
// The name under which a module exports `unsigned long CanAutoDefer()`.
extern const char* const kCanAutoDeferSymbol;

} // namespace library
} // namespace standin
