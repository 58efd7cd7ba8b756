// The resource-table generator on small scripts: what it accepts and how it
// stops on what it does not.
#include <gtest/gtest.h>

#include "support/Command.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Everything one generator run leaves behind, read back as text. `status` stays -1 until the
// command has been run.
struct RcgenRun {
    int status = -1;
    std::string output; // the generated file, "" when none was written
    std::string errors;
    std::string depfile;
    fs::path script;
};

std::string ReadAll(const fs::path& path) {
    // Binary mode keeps line ends as they were written. A file that cannot be opened gives an
    // empty string, so callers cannot tell a missing file from an empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `script` (and the extra files beside it) into a fresh directory and
// runs the generator on it.
RcgenRun Generate(const std::string& name, const std::string& script,
                  const std::vector<std::pair<std::string, std::string>>& files = {}) {
    // `name` becomes part of the directory name, so it has to be valid in a path and different for
    // every run whose files should be kept apart.
    const fs::path dir = fs::path(::testing::TempDir()) / ("rcgen_" + name);
    // Output left by an earlier run would otherwise be read back as if this run had written it,
    // and the checks for empty output would fail.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : files)
        std::ofstream(dir / f.first, std::ios::binary) << f.second;
    RcgenRun run;
    run.script = dir / "test.rc";
    // The temporary stream is closed at the end of the statement, so the script is fully on disk
    // before the generator starts. The extra files above rely on the same thing.
    std::ofstream(run.script, std::ios::binary) << script;
    const fs::path out = dir / "out.cpp";
    const fs::path err = dir / "err.txt";
    const fs::path dep = dir / "out.d";
    using testsupport::QuoteArg;
    // The generator takes the script, the output file and the depfile in that order. Its messages
    // go to stderr, which the shell redirects into a file. Each path is quoted because the
    // temporary directory may contain spaces.
    const std::string command = QuoteArg(VGFEXP_RCGEN) + " " + QuoteArg(run.script.string()) + " " +
                                QuoteArg(out.string()) + " " + QuoteArg(dep.string()) + " 2> " +
                                QuoteArg(err.string());
    run.status = testsupport::RunCommand(command);
    run.output = ReadAll(out);
    run.errors = ReadAll(err);
    run.depfile = ReadAll(dep);
    return run;
}

const char* const kDialogHead = "1 DIALOG 0, 0, 50, 50\nBEGIN\n";

TEST(Rcgen, AcceptedSyntax) {
    // Covers a plain, a parenthesised and a hexadecimal value; 0x65 is the 101 expected in the
    // dialog entry. The C++ declaration must be skipped by the RC_INVOKED test, since code in an
    // included file is an error.
    const std::string header = "#pragma once\n"
                               "#define IDS_HELLO 7\n"
                               "#define IDC_OK (1001)\n"
                               "#define IDD_TEST 0x65\n"
                               "#ifndef RC_INVOKED\n"
                               "int NotForTheResourceCompiler();\n"
                               "#endif\n";
    // Mixes the accepted spellings: keywords in either case, braces or BEGIN and END, and a string
    // id with or without a comma. The block comment spans a line end and stands before a directive
    // on the same line.
    const std::string script = "/* block\n comment */ #include <windows.h>\n"
                               "#include \"ids.h\"\n"
                               "stringtable discardable\n"
                               "{\n"
                               "    IDS_HELLO, \"say \"\"hi\"\"\\n\"  // comment\n"
                               "}\n"
                               "STRINGTABLE\n"
                               "BEGIN\n"
                               "    3 \"a\\\\b\\tc\"\n"
                               "END\n"
                               "IDD_TEST DIALOG 1, 2, 30, 40\n"
                               "STYLE WS_POPUP | WS_CAPTION\n"
                               "CAPTION \"Title\"\n"
                               "BEGIN\n"
                               "    ltext \"Name:\", -1, 1, 2, 3, 4\n"
                               "    EDITTEXT IDC_OK, 5, 6, 7, 8, ES_AUTOHSCROLL | NOT WS_BORDER\n"
                               "END\n";
    const RcgenRun run = Generate("accepted", script, {{"ids.h", header}});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // Strings sorted by id, quotes and escapes carried over.
    const size_t three = run.output.find("{3u, \"a\\\\b\\tc\"}");
    // The doubled quote in the script stands for one quote character, which is escaped again in
    // the generated C++ literal. The id is IDS_HELLO, resolved to 7.
    const size_t seven = run.output.find("{7u, \"say \\\"hi\\\"\\n\"}");
    ASSERT_NE(three, std::string::npos) << run.output;
    ASSERT_NE(seven, std::string::npos) << run.output;
    // The script defines 7 before 3, so this order can only come from sorting.
    EXPECT_LT(three, seven);
    // The dialog: caption bit added, a label with its default style, an edit
    // field with the border cleared.
    EXPECT_NE(
        run.output.find("{101, 1, 2, 30, 40, 0x80C00000UL, 0x00000000UL, \"Title\", \"\", 0,"),
        std::string::npos)
        << run.output;
    // 0x50020000 is WS_CHILD, WS_VISIBLE and WS_GROUP. The script names no style for the label, so
    // all three are defaults.
    EXPECT_NE(run.output.find("{-1, DialogControlKind::Label, \"Static\", \"Name:\", 1, 2, 3, 4, "
                              "0x50020000UL"),
              std::string::npos)
        << run.output;
    // 0x50010080 is WS_CHILD, WS_VISIBLE, WS_TABSTOP and ES_AUTOHSCROLL. NOT takes WS_BORDER,
    // 0x00800000, out of the edit field's defaults, where OR alone could only add bits.
    EXPECT_NE(run.output.find("{1001, DialogControlKind::EditField, \"Edit\", \"\", 5, 6, 7, 8, "
                              "0x50010080UL"),
              std::string::npos)
        << run.output;
    // The script has no VERSIONINFO, and the lookup function is still generated, so code that
    // calls it links either way.
    EXPECT_NE(run.output.find("FindVersionResource() {\n    return nullptr;"), std::string::npos);
    // The depfile names the script and the header it includes.
    EXPECT_NE(run.depfile.find("test.rc"), std::string::npos) << run.depfile;
    EXPECT_NE(run.depfile.find("ids.h"), std::string::npos) << run.depfile;
}

// A script that must be refused, with the line, counted from 1, that the error must name.
// `message` is only a part of the expected text, since some messages go on with a place that
// depends on the directory.
struct BadScript {
    const char* name;
    std::string script;
    int line;
    const char* message;
};

TEST(Rcgen, StopsOnAnythingElse) {
    const BadScript cases[] = {
        {"resource_type", "1 ICON \"x.ico\"\n", 1, "unsupported resource type 'ICON'"},
        {"dialogex", "1 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n", 1,
         "unsupported resource type 'DIALOGEX'"},
        {"stray_string", "\n\"text\"\n", 2, "unexpected string \"text\""},
        {"unknown_name", "STRINGTABLE\nBEGIN\n  IDS_NOWHERE \"x\"\nEND\n", 3,
         "unknown name 'IDS_NOWHERE'"},
        {"escape", "STRINGTABLE\nBEGIN\n  1 \"a\\qb\"\nEND\n", 3, "unsupported escape '\\q'"},
        {"non_ascii", "STRINGTABLE\nBEGIN\n  1 \"caf\xc3\xa9\"\nEND\n", 3,
         "outside printable ASCII"},
        {"unclosed_string", "STRINGTABLE\nBEGIN\n  1 \"abc\nEND\n", 3, "string not closed"},
        {"duplicate_string", "STRINGTABLE\nBEGIN\n  5 \"a\"\n  5 \"b\"\nEND\n", 4,
         "string id 5 already defined at"},
        {"string_table_end", "STRINGTABLE\nBEGIN\n  1 \"a\"\n", 3, "STRINGTABLE not closed"},
        {"string_id_range", "STRINGTABLE\nBEGIN\n  65536 \"a\"\nEND\n", 3, "out of range"},
        {"dialog_statement", "1 DIALOG 0, 0, 10, 10\nMENU 5\nBEGIN\nEND\n", 2,
         "unsupported dialog statement 'MENU'"},
        {"control_statement", std::string(kDialogHead) + "  COMBOBOX 5, 1, 2, 3, 4\nEND\n", 3,
         "unsupported control statement 'COMBOBOX'"},
        {"style_name", std::string(kDialogHead) + "  LTEXT \"a\", 5, 1, 2, 3, 4, WS_FOO\nEND\n", 3,
         "unknown name 'WS_FOO'"},
        {"missing_comma",
         std::string(kDialogHead) + "  CONTROL \"a\", 5 \"Button\", 0, 1, 2, 3, 4\nEND\n", 3,
         "expected ','"},
        {"dialog_end", std::string(kDialogHead) + "  LTEXT \"a\", 5, 1, 2, 3, 4\n", 3,
         "DIALOG not closed"},
        {"duplicate_dialog", "1 DIALOG 0, 0, 1, 1\nBEGIN\nEND\n1 DIALOG 0, 0, 1, 1\nBEGIN\nEND\n",
         4, "dialog 1 already defined at"},
        {"if_directive", "#if 1\n#endif\n", 1, "#if is not supported"},
        {"string_define", "#define NAME \"abc\"\n", 1, "must be defined as an integer"},
        {"macro_with_parameters", "#define TWICE(x) x\n", 1, "macros with parameters"},
        {"valueless_name", "#define NAME\nNAME DIALOG 0, 0, 1, 1\nBEGIN\nEND\n", 2,
         "'NAME' is defined without a value"},
        {"missing_endif", "\n#ifdef RC_INVOKED\n", 2, "without #endif"},
        {"comment", "STRINGTABLE\n/* never closed\n", 2, "comment not closed"},
        {"version_block", "1 VERSIONINFO\nBEGIN\n  BLOCK \"Other\"\n  BEGIN\n  END\nEND\n", 3,
         "unsupported version block \"Other\""},
        {"second_version", "1 VERSIONINFO\nBEGIN\nEND\n2 VERSIONINFO\nBEGIN\nEND\n", 4,
         "a second VERSIONINFO"},
        {"bad_character", "STRINGTABLE\nBEGIN\n  1 @ \"a\"\nEND\n", 3, "unexpected character '@'"},
    };
    for (const BadScript& c : cases) {
        SCOPED_TRACE(c.name);
        const RcgenRun run = Generate(c.name, c.script);
        EXPECT_NE(run.status, 0);
        // A refused script must leave no partial table behind that a build could pick up.
        EXPECT_EQ(run.output, "");
        // The path is spelled exactly as it was passed on the command line, because the generator
        // is expected to repeat it unchanged in front of the line number.
        const std::string where = run.script.string() + ":" + std::to_string(c.line) + ": error: ";
        EXPECT_NE(run.errors.find(where), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
}

TEST(Rcgen, IncludedFilesHoldOnlyDirectives) {
    const RcgenRun run =
        Generate("header_code", "#include \"ids.h\"\n", {{"ids.h", "#define A 1\nint code;\n"}});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("ids.h:2: error: an included file may hold only preprocessor lines"),
              std::string::npos)
        << run.errors;

    const RcgenRun missing = Generate("header_missing", "\n#include \"nowhere.h\"\n");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.errors.find("test.rc:2: error: cannot open"), std::string::npos)
        << missing.errors;
}

} // namespace
