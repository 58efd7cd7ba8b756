// The stand-in host's own controls: what a program playing the host uses to
// see what the module showed (message boxes, debugger lines, assertions) and
// to answer the Windows calls. Not part of the module's view of the host.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32.h"

namespace standin {

struct MessageRecord {
    std::string text;
    std::string caption;
    unsigned int type;
};

struct AssertRecord {
    std::string file;
    int line;
};

// Everything the module has shown since the last Reset().
struct HostLog {
    std::vector<MessageRecord> messages;
    std::vector<std::string> debugLines;
    std::vector<AssertRecord> asserts;
    int customControlInits = 0;
    int commonControlInits = 0;
};

HostLog& Log();
void ResetLog();

// Called for every message box (after it is recorded); returns the button.
// The default handler prints "caption: text" to standard error when
// echoing is on and returns IDOK.
void SetMessageBoxHandler(std::function<int(const MessageRecord&)> handler);
// Echo message boxes, debugger lines and assertions to standard error.
void SetEcho(bool messages, bool debugLines);

// String resources: a module registers how its strings are found, keyed by
// its instance handle; LoadStringA asks that function.
using StringLookup = const char* (*)(UINT id);
void RegisterStringTable(HINSTANCE instance, StringLookup lookup);
void UnregisterStringTable(HINSTANCE instance);

} // namespace standin
