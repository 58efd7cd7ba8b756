// vgfexp_rcgen: reads the module's resource script and writes its string
// table, dialog templates and version block as C++ tables (the declarations
// are in vgfexp/ResourceData.h). Builds without a resource compiler take the
// texts from there, so every text lives only in the script.
//
//   vgfexp_rcgen <script.rc> <output.cpp> [<depfile>]
//
// The depfile, when asked for, lists the script and every file it includes.
//
// Accepted subset of the resource-script language. Anything else in the
// script is an error that names the file and line and fails the build.
//
//  Comments and preprocessing
//   - // and /* */ comments; one statement may span lines, a string may not.
//   - #include "file": read relative to the including file. An included file
//     may hold only preprocessor lines, comments and blank lines in its
//     active parts (C++ declarations must be hidden behind #ifndef RC_INVOKED).
//   - #include <file>: a system header, skipped; the Windows constants it
//     would define (window, dialog, button, static and edit styles, language
//     and version-block constants, IDC_STATIC, VS_VERSION_INFO) are built in.
//   - #define NAME, #define NAME integer, #undef NAME; #ifdef, #ifndef,
//     #else, #endif (RC_INVOKED is defined); #pragma is ignored. No #if, no
//     #elif, no macros with parameters or non-integer values.
//
//  Values
//   - numbers: decimal or 0x hexadecimal, optional U/L suffixes, optional
//     leading minus; a #define'd or built-in name; a parenthesised value.
//   - style words: values joined by |, each optionally preceded by NOT, which
//     clears its bits instead of setting them.
//   - strings: double quotes, printable ASCII; "" is a quote character;
//     escapes \\ \n \t \r only.
//   - BEGIN/END or { }. Keywords are case-insensitive.
//
//  Statements (at most one VERSIONINFO; string ids and dialog ids unique)
//   - LANGUAGE lang, sublang
//   - STRINGTABLE [memory options] BEGIN { id [,] "text" } END
//   - id DIALOG [memory options] x, y, w, h
//       then any of STYLE style, EXSTYLE style, CAPTION "text", FONT size, "name"
//       BEGIN { control } END, where a control is one of
//         CONTROL "text", id, "class", style, x, y, w, h [, exstyle]
//         LTEXT | RTEXT | CTEXT | GROUPBOX | PUSHBUTTON | DEFPUSHBUTTON |
//         CHECKBOX | AUTOCHECKBOX | RADIOBUTTON | AUTORADIOBUTTON
//             "text", id, x, y, w, h [, style [, exstyle]]
//         EDITTEXT id, x, y, w, h [, style [, exstyle]]
//       Every control gets the child and visible bits; the short forms add
//       the default style of their kind to the bits given.
//   - id VERSIONINFO, then FILEVERSION a,b,c,d, PRODUCTVERSION a,b,c,d,
//       FILEFLAGSMASK, FILEFLAGS, FILEOS, FILETYPE, FILESUBTYPE (each a style
//       word), then BEGIN with BLOCK "StringFileInfo" holding one language
//       block of VALUE "key", "text" lines, and BLOCK "VarFileInfo" holding
//       VALUE "Translation", language, codepage; END.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SourcePos {
    std::string file;
    int line = 0;
};

class ScriptError : public std::runtime_error {
public:
    ScriptError(const SourcePos& pos, const std::string& message)
        : std::runtime_error(pos.file + ":" + std::to_string(pos.line) + ": error: " + message) {}
};

[[noreturn]] void Fail(const SourcePos& pos, const std::string& message) {
    throw ScriptError(pos, message);
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The constants a script gets from the system's resource headers.
const std::map<std::string, long long>& BuiltinConstants() {
    static const std::map<std::string, long long> constants = {
        // Window styles.
        {"WS_OVERLAPPED", 0x00000000LL},
        {"WS_POPUP", 0x80000000LL},
        {"WS_CHILD", 0x40000000LL},
        {"WS_MINIMIZE", 0x20000000LL},
        {"WS_VISIBLE", 0x10000000LL},
        {"WS_DISABLED", 0x08000000LL},
        {"WS_CLIPSIBLINGS", 0x04000000LL},
        {"WS_CLIPCHILDREN", 0x02000000LL},
        {"WS_MAXIMIZE", 0x01000000LL},
        {"WS_CAPTION", 0x00C00000LL},
        {"WS_BORDER", 0x00800000LL},
        {"WS_DLGFRAME", 0x00400000LL},
        {"WS_VSCROLL", 0x00200000LL},
        {"WS_HSCROLL", 0x00100000LL},
        {"WS_SYSMENU", 0x00080000LL},
        {"WS_THICKFRAME", 0x00040000LL},
        {"WS_GROUP", 0x00020000LL},
        {"WS_TABSTOP", 0x00010000LL},
        {"WS_EX_TRANSPARENT", 0x00000020LL},
        {"WS_EX_CLIENTEDGE", 0x00000200LL},
        {"WS_EX_STATICEDGE", 0x00020000LL},
        // Dialog styles.
        {"DS_ABSALIGN", 0x0001LL},
        {"DS_SYSMODAL", 0x0002LL},
        {"DS_3DLOOK", 0x0004LL},
        {"DS_FIXEDSYS", 0x0008LL},
        {"DS_NOFAILCREATE", 0x0010LL},
        {"DS_LOCALEDIT", 0x0020LL},
        {"DS_SETFONT", 0x0040LL},
        {"DS_MODALFRAME", 0x0080LL},
        {"DS_NOIDLEMSG", 0x0100LL},
        {"DS_SETFOREGROUND", 0x0200LL},
        {"DS_CONTROL", 0x0400LL},
        {"DS_CENTER", 0x0800LL},
        {"DS_CENTERMOUSE", 0x1000LL},
        {"DS_CONTEXTHELP", 0x2000LL},
        // Button styles.
        {"BS_PUSHBUTTON", 0x0000LL},
        {"BS_DEFPUSHBUTTON", 0x0001LL},
        {"BS_CHECKBOX", 0x0002LL},
        {"BS_AUTOCHECKBOX", 0x0003LL},
        {"BS_RADIOBUTTON", 0x0004LL},
        {"BS_3STATE", 0x0005LL},
        {"BS_AUTO3STATE", 0x0006LL},
        {"BS_GROUPBOX", 0x0007LL},
        {"BS_AUTORADIOBUTTON", 0x0009LL},
        {"BS_LEFTTEXT", 0x0020LL},
        {"BS_LEFT", 0x0100LL},
        {"BS_RIGHT", 0x0200LL},
        {"BS_CENTER", 0x0300LL},
        {"BS_TOP", 0x0400LL},
        {"BS_BOTTOM", 0x0800LL},
        {"BS_VCENTER", 0x0C00LL},
        {"BS_PUSHLIKE", 0x1000LL},
        {"BS_MULTILINE", 0x2000LL},
        {"BS_FLAT", 0x8000LL},
        // Static styles.
        {"SS_LEFT", 0x0000LL},
        {"SS_CENTER", 0x0001LL},
        {"SS_RIGHT", 0x0002LL},
        {"SS_ICON", 0x0003LL},
        {"SS_BLACKRECT", 0x0004LL},
        {"SS_GRAYRECT", 0x0005LL},
        {"SS_WHITERECT", 0x0006LL},
        {"SS_BLACKFRAME", 0x0007LL},
        {"SS_ETCHEDHORZ", 0x0010LL},
        {"SS_ETCHEDVERT", 0x0011LL},
        {"SS_ETCHEDFRAME", 0x0012LL},
        {"SS_NOPREFIX", 0x0080LL},
        {"SS_CENTERIMAGE", 0x0200LL},
        {"SS_SUNKEN", 0x1000LL},
        // Edit styles.
        {"ES_LEFT", 0x0000LL},
        {"ES_CENTER", 0x0001LL},
        {"ES_RIGHT", 0x0002LL},
        {"ES_MULTILINE", 0x0004LL},
        {"ES_UPPERCASE", 0x0008LL},
        {"ES_LOWERCASE", 0x0010LL},
        {"ES_PASSWORD", 0x0020LL},
        {"ES_AUTOVSCROLL", 0x0040LL},
        {"ES_AUTOHSCROLL", 0x0080LL},
        {"ES_NOHIDESEL", 0x0100LL},
        {"ES_READONLY", 0x0800LL},
        {"ES_WANTRETURN", 0x1000LL},
        {"ES_NUMBER", 0x2000LL},
        // Languages.
        {"LANG_NEUTRAL", 0x00LL},
        {"LANG_ENGLISH", 0x09LL},
        {"SUBLANG_NEUTRAL", 0x00LL},
        {"SUBLANG_DEFAULT", 0x01LL},
        {"SUBLANG_ENGLISH_US", 0x01LL},
        {"SUBLANG_ENGLISH_UK", 0x02LL},
        // Version block.
        {"VS_VERSION_INFO", 1LL},
        {"VS_FFI_FILEFLAGSMASK", 0x3FLL},
        {"VS_FF_DEBUG", 0x01LL},
        {"VS_FF_PRERELEASE", 0x02LL},
        {"VS_FF_PATCHED", 0x04LL},
        {"VS_FF_PRIVATEBUILD", 0x08LL},
        {"VS_FF_INFOINFERRED", 0x10LL},
        {"VS_FF_SPECIALBUILD", 0x20LL},
        {"VOS_UNKNOWN", 0x00000000LL},
        {"VOS__WINDOWS32", 0x00000004LL},
        {"VOS_NT", 0x00040000LL},
        {"VOS_NT_WINDOWS32", 0x00040004LL},
        {"VFT_UNKNOWN", 0LL},
        {"VFT_APP", 1LL},
        {"VFT_DLL", 2LL},
        {"VFT2_UNKNOWN", 0LL},
        // Controls without an id.
        {"IDC_STATIC", -1LL},
    };
    return constants;
}

// ---------------------------------------------------------------------------
// Tokens

enum class Tok { Ident, Number, String, Comma, Pipe, LParen, RParen, Minus, Begin, End, Eof };

struct Token {
    Tok kind = Tok::Eof;
    std::string text; // identifier as written, or the decoded string
    long long value = 0;
    SourcePos pos;
};

const char* TokName(Tok kind) {
    switch (kind) {
    case Tok::Ident:
        return "a name";
    case Tok::Number:
        return "a number";
    case Tok::String:
        return "a string";
    case Tok::Comma:
        return "','";
    case Tok::Pipe:
        return "'|'";
    case Tok::LParen:
        return "'('";
    case Tok::RParen:
        return "')'";
    case Tok::Minus:
        return "'-'";
    case Tok::Begin:
        return "BEGIN";
    case Tok::End:
        return "END";
    case Tok::Eof:
        return "the end of the script";
    }
    return "?";
}

std::string Describe(const Token& t) {
    switch (t.kind) {
    case Tok::Ident:
        return "'" + t.text + "'";
    case Tok::Number:
        return "number " + std::to_string(t.value);
    case Tok::String:
        return "string \"" + t.text + "\"";
    default:
        return TokName(t.kind);
    }
}

// Reads one string literal starting at line[i] == '"'; leaves i after it.
std::string ReadString(const std::string& line, size_t& i, const SourcePos& pos) {
    std::string out;
    ++i;
    for (;;) {
        if (i >= line.size())
            Fail(pos, "string not closed on its line");
        const char c = line[i];
        const auto uc = static_cast<unsigned char>(c);
        if (c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                out += '"';
                i += 2;
                continue;
            }
            ++i;
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= line.size())
                Fail(pos, "string not closed on its line");
            const char e = line[i + 1];
            switch (e) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                Fail(pos, std::string("unsupported escape '\\") + e + "' in string");
            }
            i += 2;
            continue;
        }
        if (uc < 0x20 || uc > 0x7e)
            Fail(pos, "string holds a character outside printable ASCII");
        out += c;
        ++i;
    }
}

void TokenizeLine(const std::string& line, const SourcePos& pos, std::vector<Token>& out) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        Token t;
        t.pos = pos;
        if (c == '"') {
            t.kind = Tok::String;
            t.text = ReadString(line, i, pos);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            int base = 10;
            if (c == '0' && j + 1 < line.size() && (line[j + 1] == 'x' || line[j + 1] == 'X')) {
                base = 16;
                j += 2;
            }
            const size_t digitsStart = j;
            while (j < line.size() &&
                   (base == 16 ? std::isxdigit(static_cast<unsigned char>(line[j]))
                               : std::isdigit(static_cast<unsigned char>(line[j]))))
                ++j;
            if (j == digitsStart)
                Fail(pos, "malformed number");
            const std::string digits = line.substr(digitsStart, j - digitsStart);
            while (j < line.size() && std::strchr("uUlL", line[j]) != nullptr)
                ++j;
            if (j < line.size() && IsIdentChar(line[j]))
                Fail(pos, "malformed number '" + line.substr(i, j + 1 - i) + "'");
            if (digits.size() > 8 + (base == 10 ? 2 : 0))
                Fail(pos, "number too large");
            t.kind = Tok::Number;
            t.value = std::stoll(digits, nullptr, base);
            if (t.value > 0xFFFFFFFFLL)
                Fail(pos, "number too large");
            i = j;
        } else if (IsIdentStart(c)) {
            size_t j = i;
            while (j < line.size() && IsIdentChar(line[j]))
                ++j;
            t.text = line.substr(i, j - i);
            const std::string up = Upper(t.text);
            t.kind = up == "BEGIN" ? Tok::Begin : up == "END" ? Tok::End : Tok::Ident;
            i = j;
        } else {
            switch (c) {
            case ',':
                t.kind = Tok::Comma;
                break;
            case '|':
                t.kind = Tok::Pipe;
                break;
            case '(':
                t.kind = Tok::LParen;
                break;
            case ')':
                t.kind = Tok::RParen;
                break;
            case '-':
                t.kind = Tok::Minus;
                break;
            case '{':
                t.kind = Tok::Begin;
                break;
            case '}':
                t.kind = Tok::End;
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
                    Fail(pos, "character outside printable ASCII");
                Fail(pos, std::string("unexpected character '") + c + "'");
            }
            ++i;
        }
        out.push_back(std::move(t));
    }
}

// ---------------------------------------------------------------------------
// Preprocessing

// Replaces comments by spaces, keeping line breaks and string literals.
std::string StripComments(const std::string& text, const std::string& file) {
    std::string out;
    out.reserve(text.size());
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // Copy the literal; "" inside it is a quote, a line end ends it
            // (the tokenizer reports the unclosed string).
            out += c;
            ++i;
            while (i < text.size() && text[i] != '\n') {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        out += "\"\"";
                        i += 2;
                        continue;
                    }
                    out += '"';
                    ++i;
                    break;
                }
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                    out += text.substr(i, 2);
                    i += 2;
                    continue;
                }
                out += text[i++];
            }
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const int startLine = line;
            i += 2;
            for (;;) {
                if (i + 1 >= text.size())
                    Fail({file, startLine}, "comment not closed");
                if (text[i] == '*' && text[i + 1] == '/') {
                    i += 2;
                    break;
                }
                if (text[i] == '\n') {
                    out += '\n';
                    ++line;
                } else {
                    out += ' ';
                }
                ++i;
            }
            out += ' ';
            continue;
        }
        if (c == '\n')
            ++line;
        out += c;
        ++i;
    }
    return out;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\f\v");
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(" \t\r\f\v");
    return s.substr(b, e + 1 - b);
}

// What ends a folder name in a path: on Windows a backslash as well.
#if defined(_WIN32)
const char* const kPathSeparators = "/\\";
#else
const char* const kPathSeparators = "/";
#endif

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class Preprocessor {
public:
    Preprocessor() { defines_["RC_INVOKED"] = std::nullopt; }

    void Run(const std::string& path) { ProcessFile(path, true, SourcePos{path, 0}, 0); }

    std::vector<Token>& Tokens() { return tokens_; }
    const std::vector<std::string>& Files() const { return files_; }

    // The value of a #define'd or built-in name; fails for unknown names and
    // for names defined without a value.
    long long Value(const Token& name) const {
        const auto it = defines_.find(name.text);
        if (it != defines_.end()) {
            if (!it->second)
                Fail(name.pos, "'" + name.text + "' is defined without a value");
            return *it->second;
        }
        const auto& builtins = BuiltinConstants();
        const auto b = builtins.find(name.text);
        if (b == builtins.end())
            Fail(name.pos, "unknown name '" + name.text + "'");
        return b->second;
    }

private:
    struct Conditional {
        bool active;
        bool parentActive;
        bool seenElse;
        SourcePos pos;
    };

    bool IsDefined(const std::string& name) const {
        return defines_.count(name) != 0 || BuiltinConstants().count(name) != 0;
    }

    void ProcessFile(const std::string& path, bool isScript, const SourcePos& from, int depth) {
        if (depth > 16)
            Fail(from, "#include nested too deeply");
        std::ifstream in(path, std::ios::binary);
        if (!in)
            Fail(from, "cannot open '" + path + "'");
        files_.push_back(path);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = StripComments(buffer.str(), path);

        std::vector<Conditional> conditionals;
        std::istringstream lines(text);
        std::string raw;
        SourcePos pos{path, 0};
        while (std::getline(lines, raw)) {
            ++pos.line;
            const std::string line = Trim(raw);
            const bool active = conditionals.empty() || conditionals.back().active;
            if (!line.empty() && line[0] == '#') {
                Directive(line, pos, depth, conditionals);
                continue;
            }
            if (!active || line.empty())
                continue;
            if (!isScript)
                Fail(pos, "an included file may hold only preprocessor lines here");
            TokenizeLine(line, pos, tokens_);
        }
        if (!conditionals.empty())
            Fail(conditionals.back().pos, "#ifdef/#ifndef without #endif");
        if (isScript) {
            Token eof;
            eof.kind = Tok::Eof;
            eof.pos = pos;
            tokens_.push_back(eof);
        }
    }

    void Directive(const std::string& line, const SourcePos& pos, int depth,
                   std::vector<Conditional>& conditionals) {
        size_t i = 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && IsIdentChar(line[j]))
            ++j;
        const std::string name = line.substr(i, j - i);
        const std::string rest = Trim(line.substr(j));
        const bool active = conditionals.empty() || conditionals.back().active;

        if (name == "ifdef" || name == "ifndef") {
            const std::string symbol = SingleName(rest, pos, name);
            const bool test = IsDefined(symbol) == (name == "ifdef");
            conditionals.push_back(Conditional{active && test, active, false, pos});
            return;
        }
        if (name == "else") {
            if (conditionals.empty() || conditionals.back().seenElse)
                Fail(pos, "#else without #ifdef/#ifndef");
            Conditional& c = conditionals.back();
            c.active = c.parentActive && !c.active;
            c.seenElse = true;
            return;
        }
        if (name == "endif") {
            if (conditionals.empty())
                Fail(pos, "#endif without #ifdef/#ifndef");
            conditionals.pop_back();
            return;
        }
        if (name == "if" || name == "elif")
            Fail(pos, "#" + name + " is not supported; use #ifdef or #ifndef");
        if (!active)
            return;

        if (name == "include") {
            if (rest.size() >= 2 && rest.front() == '<' && rest.back() == '>')
                return; // system header: its constants are built in
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
                Fail(pos, "#include needs \"file\" or <file>");
            const std::string file = rest.substr(1, rest.size() - 2);
            const std::string path = file.front() == '/' ? file : DirectoryOf(pos.file) + file;
            ProcessFile(path, false, pos, depth + 1);
            return;
        }
        if (name == "define") {
            size_t k = 0;
            while (k < rest.size() && IsIdentChar(rest[k]))
                ++k;
            const std::string symbol = rest.substr(0, k);
            if (symbol.empty() || !IsIdentStart(symbol[0]))
                Fail(pos, "#define needs a name");
            if (k < rest.size() && rest[k] == '(')
                Fail(pos, "macros with parameters are not supported");
            const std::string valueText = Trim(rest.substr(k));
            std::optional<long long> value;
            if (!valueText.empty())
                value = DefineValue(valueText, pos, symbol);
            const auto it = defines_.find(symbol);
            if (it != defines_.end() && it->second != value)
                Fail(pos, "'" + symbol + "' redefined with another value");
            defines_[symbol] = value;
            return;
        }
        if (name == "undef") {
            defines_.erase(SingleName(rest, pos, name));
            return;
        }
        if (name == "pragma")
            return;
        if (name == "error")
            Fail(pos, "#error " + rest);
        Fail(pos, "unsupported directive '#" + name + "'");
    }

    static std::string SingleName(const std::string& rest, const SourcePos& pos,
                                  const std::string& directive) {
        if (rest.empty() || !IsIdentStart(rest[0]) ||
            !std::all_of(rest.begin(), rest.end(), IsIdentChar))
            Fail(pos, "#" + directive + " needs exactly one name");
        return rest;
    }

    // An integer value, possibly negative and in parentheses: "(-1)", "0x10".
    long long DefineValue(const std::string& text, const SourcePos& pos,
                          const std::string& symbol) {
        std::vector<Token> tokens;
        TokenizeLine(text, pos, tokens);
        size_t i = 0;
        size_t open = 0;
        while (i < tokens.size() && tokens[i].kind == Tok::LParen) {
            ++open;
            ++i;
        }
        bool negative = false;
        if (i < tokens.size() && tokens[i].kind == Tok::Minus) {
            negative = true;
            ++i;
        }
        if (i >= tokens.size() || tokens[i].kind != Tok::Number)
            Fail(pos, "'" + symbol + "' must be defined as an integer");
        const long long v = tokens[i].value;
        ++i;
        for (size_t k = 0; k < open; ++k, ++i)
            if (i >= tokens.size() || tokens[i].kind != Tok::RParen)
                Fail(pos, "'" + symbol + "' must be defined as an integer");
        if (i != tokens.size())
            Fail(pos, "'" + symbol + "' must be defined as an integer");
        return negative ? -v : v;
    }

    std::map<std::string, std::optional<long long>> defines_;
    std::vector<Token> tokens_;
    std::vector<std::string> files_;
};

// ---------------------------------------------------------------------------
// Resources

struct StringEntry {
    long long id;
    std::string text;
    SourcePos pos;
};

struct Control {
    long long id;
    std::string kind;
    std::string windowClass;
    std::string text;
    long long x, y, width, height;
    unsigned long style;
    unsigned long exStyle;
};

struct Dialog {
    long long id;
    SourcePos pos;
    long long x, y, width, height;
    unsigned long style;
    unsigned long exStyle = 0;
    std::string caption;
    std::string fontName;
    long long fontSize = 0;
    std::vector<Control> controls;
};

struct VersionInfo {
    SourcePos pos;
    long long fileVersion[4] = {0, 0, 0, 0};
    long long productVersion[4] = {0, 0, 0, 0};
    unsigned long fileFlagsMask = 0;
    unsigned long fileFlags = 0;
    unsigned long fileOS = 0;
    unsigned long fileType = 0;
    unsigned long fileSubtype = 0;
    std::string stringBlock;
    std::vector<std::pair<std::string, std::string>> strings;
    long long translationLanguage = 0;
    long long translationCodePage = 0;
    bool hasTranslation = false;
};

struct Script {
    std::vector<StringEntry> strings;
    std::vector<Dialog> dialogs;
    std::optional<VersionInfo> version;
};

constexpr unsigned long kWsChild = 0x40000000UL;
constexpr unsigned long kWsVisible = 0x10000000UL;
constexpr unsigned long kWsCaption = 0x00C00000UL;
constexpr unsigned long kWsPopup = 0x80000000UL;
constexpr unsigned long kWsBorder = 0x00800000UL;
constexpr unsigned long kWsSysMenu = 0x00080000UL;
constexpr unsigned long kWsGroup = 0x00020000UL;
constexpr unsigned long kWsTabStop = 0x00010000UL;
constexpr unsigned long kDsSetFont = 0x00000040UL;

struct ShortControl {
    const char* keyword;
    const char* windowClass;
    unsigned long style;
    bool hasText;
};

const ShortControl kShortControls[] = {
    {"LTEXT", "Static", 0x0000UL | kWsGroup, true},
    {"RTEXT", "Static", 0x0002UL | kWsGroup, true},
    {"CTEXT", "Static", 0x0001UL | kWsGroup, true},
    {"GROUPBOX", "Button", 0x0007UL, true},
    {"PUSHBUTTON", "Button", 0x0000UL | kWsTabStop, true},
    {"DEFPUSHBUTTON", "Button", 0x0001UL | kWsTabStop, true},
    {"CHECKBOX", "Button", 0x0002UL | kWsTabStop, true},
    {"AUTOCHECKBOX", "Button", 0x0003UL | kWsTabStop, true},
    {"RADIOBUTTON", "Button", 0x0004UL, true},
    {"AUTORADIOBUTTON", "Button", 0x0009UL, true},
    {"EDITTEXT", "Edit", 0x0000UL | kWsBorder | kWsTabStop, false},
};

const char* const kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                      "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

std::string CanonicalClass(const std::string& name) {
    static const char* const known[] = {"Button",  "Static",    "Edit",
                                        "ListBox", "ScrollBar", "ComboBox"};
    for (const char* k : known)
        if (Upper(name) == Upper(k))
            return k;
    return name;
}

std::string ControlKind(const std::string& windowClass, unsigned long style) {
    if (windowClass == "Button") {
        switch (style & 0xFUL) {
        case 0x0:
        case 0x1:
            return "PushButton";
        case 0x2:
        case 0x3:
        case 0x5:
        case 0x6:
            return "CheckBox";
        case 0x4:
        case 0x9:
            return "RadioButton";
        case 0x7:
            return "GroupBox";
        default:
            return "Other";
        }
    }
    if (windowClass == "Static")
        return "Label";
    if (windowClass == "Edit" || windowClass == "CustEdit")
        return "EditField";
    if (windowClass == "SpinnerControl")
        return "Spinner";
    return "Other";
}

class Parser {
public:
    explicit Parser(Preprocessor& pp) : pp_(pp), tokens_(pp.Tokens()) {}

    Script Parse() {
        while (Peek().kind != Tok::Eof) {
            const Token& t = Peek();
            const std::string up = t.kind == Tok::Ident ? Upper(t.text) : std::string();
            if (up == "LANGUAGE") {
                Next();
                Number();
                Expect(Tok::Comma);
                Number();
            } else if (up == "STRINGTABLE") {
                Next();
                StringTable();
            } else if (t.kind == Tok::Ident || t.kind == Tok::Number) {
                const Token idToken = t;
                const long long id = Number();
                const Token type = Expect(Tok::Ident);
                const std::string typeName = Upper(type.text);
                if (typeName == "DIALOG")
                    DialogTemplate(id, idToken.pos);
                else if (typeName == "VERSIONINFO")
                    VersionBlock(idToken.pos);
                else
                    Fail(type.pos, "unsupported resource type '" + type.text + "'");
            } else {
                Fail(t.pos, "unexpected " + Describe(t) + " at the start of a statement");
            }
        }
        return std::move(script_);
    }

private:
    const Token& Peek() const { return tokens_[index_]; }

    Token Next() {
        const Token t = tokens_[index_];
        if (t.kind != Tok::Eof)
            ++index_;
        return t;
    }

    Token Expect(Tok kind) {
        const Token& t = Peek();
        if (t.kind != kind)
            Fail(t.pos, std::string("expected ") + TokName(kind) + ", found " + Describe(t));
        return Next();
    }

    bool Accept(Tok kind) {
        if (Peek().kind != kind)
            return false;
        Next();
        return true;
    }

    bool PeekKeyword(const char* keyword) const {
        return Peek().kind == Tok::Ident && Upper(Peek().text) == keyword;
    }

    void MemoryOptions() {
        for (;;) {
            bool found = false;
            for (const char* option : kMemoryOptions)
                if (PeekKeyword(option)) {
                    Next();
                    found = true;
                    break;
                }
            if (!found)
                return;
        }
    }

    // number | name | '-' value | '(' style ')'
    long long Number() {
        const Token t = Next();
        switch (t.kind) {
        case Tok::Number:
            return t.value;
        case Tok::Ident:
            return pp_.Value(t);
        case Tok::Minus:
            return -Number();
        case Tok::LParen: {
            long long v = Number();
            while (Accept(Tok::Pipe))
                v |= Number();
            Expect(Tok::RParen);
            return v;
        }
        default:
            Fail(t.pos, "expected a number, found " + Describe(t));
        }
    }

    long long Coordinate() {
        const Token& t = Peek();
        const long long v = Number();
        if (v < -32768 || v > 32767)
            Fail(t.pos, "value out of range for a dialog coordinate");
        return v;
    }

    // Terms joined by '|'; the bits of NOT terms go to `cleared`.
    unsigned long Style(unsigned long& cleared) {
        unsigned long set = 0;
        for (;;) {
            if (PeekKeyword("NOT")) {
                Next();
                cleared |= static_cast<unsigned long>(Number()) & 0xFFFFFFFFUL;
            } else {
                set |= static_cast<unsigned long>(Number()) & 0xFFFFFFFFUL;
            }
            if (!Accept(Tok::Pipe))
                return set;
        }
    }

    unsigned long StyleWord() {
        unsigned long cleared = 0;
        const unsigned long set = Style(cleared);
        return set & ~cleared;
    }

    void StringTable() {
        MemoryOptions();
        Expect(Tok::Begin);
        while (!Accept(Tok::End)) {
            const Token& first = Peek();
            if (first.kind == Tok::Eof)
                Fail(first.pos, "STRINGTABLE not closed with END");
            const SourcePos pos = first.pos;
            const long long id = Number();
            if (id < 0 || id > 0xFFFF)
                Fail(pos, "string id " + std::to_string(id) + " out of range");
            Accept(Tok::Comma);
            const Token text = Expect(Tok::String);
            for (const StringEntry& e : script_.strings)
                if (e.id == id)
                    Fail(pos, "string id " + std::to_string(id) + " already defined at " +
                                  e.pos.file + ":" + std::to_string(e.pos.line));
            script_.strings.push_back(StringEntry{id, text.text, pos});
        }
    }

    void DialogTemplate(long long id, const SourcePos& pos) {
        if (id < 0 || id > 0xFFFF)
            Fail(pos, "dialog id out of range");
        for (const Dialog& d : script_.dialogs)
            if (d.id == id)
                Fail(pos, "dialog " + std::to_string(id) + " already defined at " + d.pos.file +
                              ":" + std::to_string(d.pos.line));
        Dialog d;
        d.id = id;
        d.pos = pos;
        MemoryOptions();
        d.x = Coordinate();
        Expect(Tok::Comma);
        d.y = Coordinate();
        Expect(Tok::Comma);
        d.width = Coordinate();
        Expect(Tok::Comma);
        d.height = Coordinate();
        bool hasStyle = false;
        unsigned long style = 0;
        bool hasCaption = false;
        bool hasFont = false;
        while (Peek().kind != Tok::Begin) {
            const Token t = Expect(Tok::Ident);
            const std::string up = Upper(t.text);
            if (up == "STYLE") {
                style = StyleWord();
                hasStyle = true;
            } else if (up == "EXSTYLE") {
                d.exStyle = StyleWord();
            } else if (up == "CAPTION") {
                d.caption = Expect(Tok::String).text;
                hasCaption = true;
            } else if (up == "FONT") {
                d.fontSize = Number();
                Expect(Tok::Comma);
                d.fontName = Expect(Tok::String).text;
                hasFont = true;
            } else {
                Fail(t.pos, "unsupported dialog statement '" + t.text + "'");
            }
        }
        d.style = hasStyle ? style : (kWsPopup | kWsBorder | kWsSysMenu);
        if (hasCaption)
            d.style |= kWsCaption;
        if (hasFont)
            d.style |= kDsSetFont;
        Expect(Tok::Begin);
        while (!Accept(Tok::End)) {
            if (Peek().kind == Tok::Eof)
                Fail(Peek().pos, "DIALOG not closed with END");
            d.controls.push_back(DialogControl());
        }
        script_.dialogs.push_back(std::move(d));
    }

    Control DialogControl() {
        const Token keyword = Expect(Tok::Ident);
        const std::string up = Upper(keyword.text);
        Control c;
        c.exStyle = 0;
        if (up == "CONTROL") {
            c.text = Expect(Tok::String).text;
            Expect(Tok::Comma);
            c.id = Number();
            Expect(Tok::Comma);
            c.windowClass = CanonicalClass(Expect(Tok::String).text);
            Expect(Tok::Comma);
            c.style = StyleWord() | kWsChild | kWsVisible;
            ControlRect(c);
            if (Accept(Tok::Comma))
                c.exStyle = StyleWord();
        } else {
            const ShortControl* form = nullptr;
            for (const ShortControl& s : kShortControls)
                if (up == s.keyword)
                    form = &s;
            if (form == nullptr)
                Fail(keyword.pos, "unsupported control statement '" + keyword.text + "'");
            if (form->hasText) {
                c.text = Expect(Tok::String).text;
                Expect(Tok::Comma);
            }
            c.id = Number();
            c.windowClass = form->windowClass;
            ControlRect(c);
            unsigned long set = 0;
            unsigned long cleared = 0;
            if (Accept(Tok::Comma)) {
                set = Style(cleared);
                if (Accept(Tok::Comma))
                    c.exStyle = StyleWord();
            }
            c.style = ((form->style | kWsChild | kWsVisible) | set) & ~cleared;
        }
        if (c.id < -1 || c.id > 0xFFFF)
            Fail(keyword.pos, "control id out of range");
        c.kind = ControlKind(c.windowClass, c.style);
        return c;
    }

    void ControlRect(Control& c) {
        Expect(Tok::Comma);
        c.x = Coordinate();
        Expect(Tok::Comma);
        c.y = Coordinate();
        Expect(Tok::Comma);
        c.width = Coordinate();
        Expect(Tok::Comma);
        c.height = Coordinate();
    }

    void FourPart(long long (&parts)[4]) {
        for (int k = 0; k < 4; ++k) {
            if (k > 0)
                Expect(Tok::Comma);
            const Token& t = Peek();
            parts[k] = Number();
            if (parts[k] < 0 || parts[k] > 0xFFFF)
                Fail(t.pos, "version part out of range");
        }
    }

    void VersionBlock(const SourcePos& pos) {
        if (script_.version)
            Fail(pos, "a second VERSIONINFO");
        VersionInfo v;
        v.pos = pos;
        while (Peek().kind != Tok::Begin) {
            const Token t = Expect(Tok::Ident);
            const std::string up = Upper(t.text);
            if (up == "FILEVERSION")
                FourPart(v.fileVersion);
            else if (up == "PRODUCTVERSION")
                FourPart(v.productVersion);
            else if (up == "FILEFLAGSMASK")
                v.fileFlagsMask = StyleWord();
            else if (up == "FILEFLAGS")
                v.fileFlags = StyleWord();
            else if (up == "FILEOS")
                v.fileOS = StyleWord();
            else if (up == "FILETYPE")
                v.fileType = StyleWord();
            else if (up == "FILESUBTYPE")
                v.fileSubtype = StyleWord();
            else
                Fail(t.pos, "unsupported VERSIONINFO statement '" + t.text + "'");
        }
        Expect(Tok::Begin);
        while (!Accept(Tok::End)) {
            const Token block = Expect(Tok::Ident);
            if (Upper(block.text) != "BLOCK")
                Fail(block.pos, "expected BLOCK, found " + Describe(block));
            const Token name = Expect(Tok::String);
            if (name.text == "StringFileInfo")
                StringFileInfo(v, name.pos);
            else if (name.text == "VarFileInfo")
                VarFileInfo(v);
            else
                Fail(name.pos, "unsupported version block \"" + name.text + "\"");
        }
        script_.version = std::move(v);
    }

    void StringFileInfo(VersionInfo& v, const SourcePos& pos) {
        if (!v.stringBlock.empty())
            Fail(pos, "a second StringFileInfo block");
        Expect(Tok::Begin);
        const Token block = Expect(Tok::Ident);
        if (Upper(block.text) != "BLOCK")
            Fail(block.pos, "expected BLOCK, found " + Describe(block));
        const Token language = Expect(Tok::String);
        if (language.text.size() != 8 ||
            !std::all_of(language.text.begin(), language.text.end(),
                         [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
            Fail(language.pos, "language block name must be eight hexadecimal digits");
        v.stringBlock = language.text;
        Expect(Tok::Begin);
        while (!Accept(Tok::End)) {
            const Token value = Expect(Tok::Ident);
            if (Upper(value.text) != "VALUE")
                Fail(value.pos, "expected VALUE, found " + Describe(value));
            const Token key = Expect(Tok::String);
            Expect(Tok::Comma);
            const Token text = Expect(Tok::String);
            for (const auto& s : v.strings)
                if (s.first == key.text)
                    Fail(key.pos, "version string \"" + key.text + "\" given twice");
            v.strings.emplace_back(key.text, text.text);
        }
        Expect(Tok::End);
    }

    void VarFileInfo(VersionInfo& v) {
        Expect(Tok::Begin);
        while (!Accept(Tok::End)) {
            const Token value = Expect(Tok::Ident);
            if (Upper(value.text) != "VALUE")
                Fail(value.pos, "expected VALUE, found " + Describe(value));
            const Token key = Expect(Tok::String);
            if (key.text != "Translation" || v.hasTranslation)
                Fail(key.pos, "VarFileInfo takes one VALUE \"Translation\"");
            Expect(Tok::Comma);
            v.translationLanguage = Number();
            Expect(Tok::Comma);
            v.translationCodePage = Number();
            if (v.translationLanguage < 0 || v.translationLanguage > 0xFFFF ||
                v.translationCodePage < 0 || v.translationCodePage > 0xFFFF)
                Fail(key.pos, "translation value out of range");
            v.hasTranslation = true;
        }
    }

    Preprocessor& pp_;
    const std::vector<Token>& tokens_;
    size_t index_ = 0;
    Script script_;
};

// ---------------------------------------------------------------------------
// Output

std::string CppString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '?':
            out += "\\?"; // no trigraphs
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string Hex(unsigned long v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lXUL", v);
    return buffer;
}

std::string Generate(Script script, const std::string& scriptName) {
    std::ostringstream o;
    o << "// Generated by vgfexp_rcgen from " << scriptName << ". Do not edit.\n"
      << "#include <algorithm>\n\n"
      << "#include \"vgfexp/ResourceData.h\"\n\n"
      << "namespace {\n\n"
      << "struct StringEntry {\n    UINT id;\n    const char* text;\n};\n\n";

    std::sort(script.strings.begin(), script.strings.end(),
              [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; });
    o << "const StringEntry kStrings[] = {\n";
    for (const StringEntry& e : script.strings)
        o << "    {" << e.id << "u, " << CppString(e.text) << "},\n";
    if (script.strings.empty())
        o << "    {0u, nullptr},\n";
    o << "};\n";
    o << "constexpr int kStringCount = " << script.strings.size() << ";\n\n";

    for (const Dialog& d : script.dialogs) {
        o << "const DialogControlResource kDialog" << d.id << "Controls[] = {\n";
        for (const Control& c : d.controls)
            o << "    {" << c.id << ", DialogControlKind::" << c.kind << ", "
              << CppString(c.windowClass) << ", " << CppString(c.text) << ", " << c.x << ", " << c.y
              << ", " << c.width << ", " << c.height << ", " << Hex(c.style) << ", "
              << Hex(c.exStyle) << "},\n";
        if (d.controls.empty())
            o << "    {0, DialogControlKind::Other, \"\", \"\", 0, 0, 0, 0, 0UL, 0UL},\n";
        o << "};\n\n";
    }
    o << "const DialogResource kDialogs[] = {\n";
    for (const Dialog& d : script.dialogs)
        o << "    {" << d.id << ", " << d.x << ", " << d.y << ", " << d.width << ", " << d.height
          << ", " << Hex(d.style) << ", " << Hex(d.exStyle) << ", " << CppString(d.caption) << ", "
          << CppString(d.fontName) << ", " << d.fontSize << ", kDialog" << d.id << "Controls, "
          << d.controls.size() << "},\n";
    if (script.dialogs.empty())
        o << "    {0, 0, 0, 0, 0, 0UL, 0UL, \"\", \"\", 0, nullptr, 0},\n";
    o << "};\n";
    o << "constexpr int kDialogCount = " << script.dialogs.size() << ";\n\n";

    if (script.version) {
        const VersionInfo& v = *script.version;
        o << "const VersionStringResource kVersionStrings[] = {\n";
        for (const auto& s : v.strings)
            o << "    {" << CppString(s.first) << ", " << CppString(s.second) << "},\n";
        if (v.strings.empty())
            o << "    {nullptr, nullptr},\n";
        o << "};\n\n";
        o << "const VersionResource kVersion = {\n"
          << "    {" << v.fileVersion[0] << ", " << v.fileVersion[1] << ", " << v.fileVersion[2]
          << ", " << v.fileVersion[3] << "},\n"
          << "    {" << v.productVersion[0] << ", " << v.productVersion[1] << ", "
          << v.productVersion[2] << ", " << v.productVersion[3] << "},\n"
          << "    " << Hex(v.fileFlagsMask) << ",\n"
          << "    " << Hex(v.fileFlags) << ",\n"
          << "    " << Hex(v.fileOS) << ",\n"
          << "    " << Hex(v.fileType) << ",\n"
          << "    " << Hex(v.fileSubtype) << ",\n"
          << "    " << CppString(v.stringBlock) << ",\n"
          << "    kVersionStrings,\n"
          << "    " << v.strings.size() << ",\n"
          << "    " << v.translationLanguage << ",\n"
          << "    " << v.translationCodePage << ",\n"
          << "};\n\n";
    }
    o << "}  // namespace\n\n";

    o << "const char* FindStringResource(UINT id) {\n"
      << "    const StringEntry* end = kStrings + kStringCount;\n"
      << "    const StringEntry* it = std::lower_bound(\n"
      << "        kStrings, end, id, [](const StringEntry& e, UINT key) { return e.id < key; });\n"
      << "    return it != end && it->id == id ? it->text : nullptr;\n"
      << "}\n\n";
    o << "const DialogResource* FindDialogResource(int id) {\n"
      << "    for (int i = 0; i < kDialogCount; ++i)\n"
      << "        if (kDialogs[i].id == id)\n"
      << "            return &kDialogs[i];\n"
      << "    return nullptr;\n"
      << "}\n\n";
    o << "const VersionResource* FindVersionResource() {\n"
      << (script.version ? "    return &kVersion;\n" : "    return nullptr;\n") << "}\n";
    return o.str();
}

std::string DepfileEscape(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write '" + path + "'");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <script.rc> <output.cpp> [<depfile>]\n", argv[0]);
        return 2;
    }
    const std::string scriptPath = argv[1];
    const std::string outputPath = argv[2];
    try {
        Preprocessor pp;
        pp.Run(scriptPath);
        Parser parser(pp);
        Script script = parser.Parse();
        const size_t slash = scriptPath.find_last_of(kPathSeparators);
        const std::string scriptName =
            slash == std::string::npos ? scriptPath : scriptPath.substr(slash + 1);
        WriteFile(outputPath, Generate(std::move(script), scriptName));
        if (argc == 4) {
            std::string deps = DepfileEscape(outputPath) + ":";
            for (const std::string& f : pp.Files())
                deps += " " + DepfileEscape(f);
            WriteFile(argv[3], deps + "\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::remove(outputPath.c_str());
        return 1;
    }
    return 0;
}
