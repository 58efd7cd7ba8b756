// Running a program through the system's command interpreter, the same way
// on every system: arguments quoted for that interpreter (sh on POSIX systems,
// cmd on Windows), and the program's exit status out of what std::system
// answers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace testsupport {

// One argument, quoted so that the interpreter passes it on unchanged.
inline std::string QuoteArg(const std::string& s) {
#if defined(_WIN32)
    // cmd and the C runtime's argument splitting: double quotes, inner ones
    // doubled backslash-escaped.
    std::string q = "\"";
    for (char c : s) {
        if (c == '"')
            q += "\\\"";
        else
            q += c;
    }
    return q + "\"";
#else
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
#endif
}

// The start of a command line that runs what follows in folder `dir`.
inline std::string InFolder(const std::string& dir) {
#if defined(_WIN32)
    return "cd /d " + QuoteArg(dir) + " && ";
#else
    return "cd " + QuoteArg(dir) + " && ";
#endif
}

// Runs `command` and answers the program's exit status, -1 when it did not
// end normally.
inline int RunCommand(const std::string& command) {
#if defined(_WIN32)
    // cmd /c drops the first and the last quote of a line that holds more
    // than two: one pair around the whole line keeps the others.
    const std::string line = "\"" + command + "\"";
    // A program that did not start: cmd could not be started (-1), or could
    // not start the program (9009, "not recognized"), which Wine does now
    // and then when many programs start at once. Our programs never exit
    // so; such a command, and only such, is started again, and says so.
    int status = -1;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        status = std::system(line.c_str());
        if (status != -1 && status != 9009)
            break;
        std::fprintf(stderr, "the command did not start (status %d, attempt %d): %s\n", status,
                     attempt, command.c_str());
    }
    return status;
#else
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

} // namespace testsupport
