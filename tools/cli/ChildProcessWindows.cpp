/*
 * Runs each conversion through CreateProcessW and keeps the process handles in one map until they
 * are waited for. StartChild quotes the arguments into a single command line, opens the three
 * standard streams as inheritable files and records the new process. WaitAnyChild waits on the
 * recorded handles, then closes and removes the one that ended.
 */
#include <windows.h>

#include <io.h>

#include <map>

#include "ChildProcess.h"

namespace vgfexpcli {

namespace fs = std::filesystem;

namespace {

// The children started and not yet waited for, by id.
std::map<long long, HANDLE>& Running() {
    // The map owns its handles: StartChild puts them in, WaitAnyChild closes them and erases the
    // entry.
    static std::map<long long, HANDLE> running;
    return running;
}

// One argument as the C runtime's command-line splitting reads it back.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote. One backslash and a quote become three
        // backslashes and a quote; without a quote after them they are copied as they are.
        if (c == L'"')
            q.append(backslashes * 2 + 1, L'\\');
        else
            q.append(backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    // The closing quote follows, so trailing backslashes are doubled: a folder name with a space
    // that ends in one backslash ends in two.
    q.append(backslashes * 2, L'\\');
    return q + L"\"";
}

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

std::string SelfPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return "vgfexp";
        // A result as long as the buffer means the path was cut off, so the buffer doubles and the
        // call is repeated.
        if (n < buffer.size())
            return fs::path(std::wstring(buffer.data(), n)).u8string();
        buffer.resize(buffer.size() * 2);
    }
}

long long StartChild(const std::vector<std::string>& args, const fs::path& out,
                     const fs::path& err) {
    std::wstring command;
    for (const std::string& a : args) {
        if (!command.empty())
            command += L' ';
        command += Quoted(fs::u8path(a).wstring());
    }
    HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE o = Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE e = Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    long long id = -1;
    if (in != INVALID_HANDLE_VALUE && o != INVALID_HANDLE_VALUE && e != INVALID_HANDLE_VALUE) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = o;
        si.hStdError = e;
        PROCESS_INFORMATION pi{};
        const std::wstring program = fs::u8path(args[0]).wstring();
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        if (CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            id = static_cast<long long>(pi.dwProcessId);
            Running()[id] = pi.hProcess;
        }
    }
    // The child holds its own inherited copies, so these are closed whether or not it started.
    for (HANDLE h : {in, o, e})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    return id;
}

long long WaitAnyChild(std::string& how) {
    auto& running = Running();
    if (running.empty())
        return -1;
    std::vector<HANDLE> handles;
    std::vector<long long> ids;
    for (const auto& r : running) {
        // One wait takes at most MAXIMUM_WAIT_OBJECTS handles; further children get their turn in
        // later calls, once earlier ones are erased.
        if (handles.size() == MAXIMUM_WAIT_OBJECTS)
            break;
        ids.push_back(r.first);
        handles.push_back(r.second);
    }
    const DWORD w =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (w >= WAIT_OBJECT_0 + handles.size())
        return -1;
    const size_t i = w - WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(handles[i], &code);
    CloseHandle(handles[i]);
    running.erase(ids[i]);
    how = "exit status " + std::to_string(code);
    return ids[i];
}

std::string ChildText(const std::string& printed) {
    std::string text;
    // Only a "\r" directly before "\n" is dropped; a lone one stays.
    for (size_t i = 0; i < printed.size(); ++i)
        if (!(printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n'))
            text += printed[i];
    return text;
}

bool ErrorsGoToTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

} // namespace vgfexpcli
