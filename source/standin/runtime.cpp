// The stand-in host runtime: answers the Windows calls the module makes and
// the host's assertion and control-registration calls, and records what the
// module showed so that a program playing the host can look at it.
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "hostassert.h"
#include "plugapi.h"
#include "standin/SystemStrings.h"
#include "standin/hostruntime.h"
#include "win32.h"

namespace {

// Answers message boxes, debug output, string loads, control setup and assertions from one
// process-wide state reached through State(). Message boxes, debug lines, assertions and control
// setups are recorded in the log, while string loads leave no record there. A message box then
// goes to the installed handler or, without one, to the default handler, which answers at once.
struct RuntimeState {
    standin::HostLog log;
    std::function<int(const standin::MessageRecord&)> handler;
    bool echoMessages = false;
    bool echoDebugLines = false;
    std::map<HINSTANCE, standin::StringLookup> stringTables;
};

// Built on the first call, so a call made while another file's statics are still being initialised
// finds a finished state.
RuntimeState& State() {
    static RuntimeState state;
    return state;
}

int DefaultMessageHandler(const standin::MessageRecord& record) {
    if (State().echoMessages)
        std::fprintf(stderr, "%s: %s\n", record.caption.c_str(), record.text.c_str());
    return IDOK;
}

// A window handle that is never dereferenced; it only has to be non-null and
// the same on every call.
char fakeMainWindow;

} // namespace

namespace standin {

HostLog& Log() {
    return State().log;
}

// Assigns into the existing log, so a reference from Log() stays valid; the handler, echo flags
// and string tables are kept.
void ResetLog() {
    State().log = HostLog();
}

// An empty function brings the default handler back, because MessageBoxA tests the handler before
// calling it.
void SetMessageBoxHandler(std::function<int(const MessageRecord&)> handler) {
    State().handler = std::move(handler);
}

void SetEcho(bool messages, bool debugLines) {
    State().echoMessages = messages;
    State().echoDebugLines = debugLines;
}

void RegisterStringTable(HINSTANCE instance, StringLookup lookup) {
    // A null lookup is never stored, which lets LoadStringA call whatever it finds without a test.
    if (lookup == nullptr) {
        UnregisterStringTable(instance);
        return;
    }
    State().stringTables[instance] = lookup;
}

void UnregisterStringTable(HINSTANCE instance) {
    State().stringTables.erase(instance);
}

} // namespace standin

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    (void)owner;
    standin::MessageRecord record{text != nullptr ? text : "", caption != nullptr ? caption : "",
                                  type};
    // Recorded before the handler runs, so a handler that reads the log finds its own message
    // last.
    State().log.messages.push_back(record);
    if (State().handler)
        return State().handler(record);
    return DefaultMessageHandler(record);
}

HWND GetActiveWindow() {
    return reinterpret_cast<HWND>(&fakeMainWindow);
}

void OutputDebugStringA(LPCSTR text) {
    const char* line = text != nullptr ? text : "";
    State().log.debugLines.emplace_back(line);
    if (State().echoDebugLines)
        std::fputs(line, stderr);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0)
        return 0;
    const auto& tables = State().stringTables;
    const auto it = tables.find(instance);
    const char* text = it != tables.end() ? it->second(id) : nullptr;
    // Only an instance without a registered table reaches the system; a registered lookup that
    // returns null means the string is missing.
    if (it == tables.end()) {
        const int n = standin::SystemLoadString(instance, id, buffer, bufferMax);
        if (n > 0)
            return n;
    }
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t n = std::strlen(text);
    // Keeps room for the terminator: "Hello" with a bufferMax of 4 copies "Hel" and returns 3.
    if (n > static_cast<size_t>(bufferMax - 1))
        n = static_cast<size_t>(bufferMax - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void InitCommonControls() {
    ++State().log.commonControlInits;
}

void InitCustomControls(HINSTANCE hInstance) {
    (void)hInstance;
    ++State().log.customControlInits;
}

void assert1(int line, const char* file) {
    // Records and returns, so execution continues after the failed assertion.
    State().log.asserts.push_back(standin::AssertRecord{file != nullptr ? file : "", line});
    if (State().echoMessages)
        std::fprintf(stderr, "Assertion failed: %s, line %d\n", file != nullptr ? file : "?", line);
}
