// Running the built vgfexp program as a user would, in a scratch folder,
// and reading what it printed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/Command.h"
#include "support/Scratch.h"

namespace clitest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh folder per test, removed afterwards.
using Scratch = testsupport::ScratchDir;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ShellQuote(const std::string& s) {
    return testsupport::QuoteArg(s);
}

// What a program printed, with the system's text line ends ("\r\n" on
// Windows, where the streams are in text mode) as "\n".
inline std::string TextLines(const std::string& printed) {
#if defined(_WIN32)
    std::string lines;
    for (size_t i = 0; i < printed.size(); ++i)
        if (!(printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n'))
            lines += printed[i];
    return lines;
#else
    return printed;
#endif
}

// Runs the program with these arguments in `dir`, capturing both streams.
inline Outcome Vgfexp(const Scratch& scratch, const std::vector<std::string>& args) {
    std::string command =
        testsupport::InFolder(scratch.Path().string()) + ShellQuote(VGFEXP_CLI_PATH);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    const fs::path out = scratch.Path() / ".stdout";
    const fs::path err = scratch.Path() / ".stderr";
    command += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
    Outcome o;
    o.status = testsupport::RunCommand(command);
    o.out = TextLines(ReadFile(out));
    o.err = TextLines(ReadFile(err));
    fs::remove(out);
    fs::remove(err);
    return o;
}

inline std::string SamplePath() {
    return std::string(VGFEXP_SOURCE_DIR) + "/samples/walker.json";
}

// A table case's label as a test name: letters and digits, '_' for the rest.
template <typename Case> std::string LabelName(const ::testing::TestParamInfo<Case>& param) {
    std::string name = param.param.label;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

// For failure messages: what the program printed.
inline std::string Shown(const Outcome& o) {
    return "status " + std::to_string(o.status) + "\n--- stdout:\n" + o.out + "--- stderr:\n" +
           o.err;
}

} // namespace clitest
