/*
 * Finds places in JSON text by stepping over its bytes, without building a document. A Scanner
 * holds one forward position; LocatePointer and CountEntries move it through a container entry by
 * entry and skip the values they do not need, while FindTextProblem visits the whole text through
 * the recursive Walk. The scanner checks no grammar, so a real parser must have accepted the text
 * first. LineColumn works apart from the scanner and turns a byte offset, such as the others give,
 * into a place to show to a person.
 */
#include "scenefile/JsonText.h"
#include "scenefile/NameText.h"

#include <set>
#include <vector>

namespace scenefile::detail {

namespace {

// A forward scanner over JSON text known to be well-formed.
class Scanner {
public:
    explicit Scanner(const std::string& text) : s_(text) {
        // The mark is stepped over but still counted, so Pos() stays an offset into the whole
        // text.
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) // a UTF-8 byte order mark
            i_ = 3;
    }

    std::size_t Pos() const { return i_; }
    bool AtEnd() const { return i_ >= s_.size(); }
    // The NUL at the end lets callers compare the next character without testing for the end
    // first.
    char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
    void Advance() { ++i_; }

    void SkipSpace() {
        while (!AtEnd() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    // At the opening quote; leaves the position after the closing one.
    std::string ReadString() {
        std::string out;
        ++i_;
        while (!AtEnd() && s_[i_] != '"') {
            if (s_[i_] != '\\') {
                out += s_[i_++];
                continue;
            }
            ++i_;
            const char e = Peek();
            ++i_;
            switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                AppendUtf8(out, ReadCodePoint());
                break;
            default:
                out += e;
                break; // \" \\ \/
            }
        }
        ++i_;
        return out;
    }

    // Skips one value of any kind.
    void SkipValue() {
        const char c = Peek();
        if (c == '"') {
            SkipString();
            return;
        }
        // A number or literal has no closing character of its own: it ends before the next comma,
        // bracket or white space, which is left for the caller.
        if (c != '{' && c != '[') {
            while (!AtEnd() && s_[i_] != ',' && s_[i_] != ']' && s_[i_] != '}' && s_[i_] != ' ' &&
                   s_[i_] != '\t' && s_[i_] != '\n' && s_[i_] != '\r')
                ++i_;
            return;
        }
        // Both kinds of bracket share one counter, which is enough in well-formed text. Strings
        // are skipped whole, so a bracket inside one is not counted: [1,{"a":"]"}] takes the depth
        // through 1, 2, 1 and 0.
        int depth = 0;
        while (!AtEnd()) {
            const char d = s_[i_];
            if (d == '"') {
                SkipString();
                continue;
            }
            ++i_;
            if (d == '{' || d == '[') {
                ++depth;
            } else if (d == '}' || d == ']') {
                if (--depth == 0)
                    return;
            }
        }
    }

private:
    void SkipString() {
        ++i_;
        while (!AtEnd() && s_[i_] != '"')
            i_ += s_[i_] == '\\' ? 2 : 1;
        ++i_;
    }

    unsigned Hex4() {
        unsigned v = 0;
        for (int k = 0; k < 4 && !AtEnd(); ++k, ++i_) {
            const char h = s_[i_];
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<unsigned>(h - 'A' + 10);
        }
        return v;
    }

    // After "\u": one code point, joining a surrogate pair.
    unsigned ReadCodePoint() {
        unsigned cp = Hex4();
        if (cp >= 0xD800 && cp <= 0xDBFF && i_ + 1 < s_.size() && s_[i_] == '\\' &&
            s_[i_ + 1] == 'u') {
            i_ += 2;
            const unsigned low = Hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        return cp;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// Splits a pointer and undoes its escapes: "/a~1b/0" gives "a/b" and "0". An empty pointer gives
// no tokens, and "/" gives one empty token, which names a member with an empty name.
std::vector<std::string> PointerTokens(const std::string& pointer) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < pointer.size() && pointer[i] == '/') {
        ++i;
        std::string token;
        while (i < pointer.size() && pointer[i] != '/') {
            if (pointer[i] == '~' && i + 1 < pointer.size()) {
                token += pointer[i + 1] == '1' ? '/' : '~';
                i += 2;
            } else {
                token += pointer[i++];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

// The reverse of the unescaping in PointerTokens. Going character by character keeps the added '~'
// from being escaped again: "~1" becomes "~01".
std::string EscapeToken(const std::string& token) {
    std::string out;
    for (char c : token) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

std::string JoinPointer(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& token : path)
        out += "/" + EscapeToken(token);
    return out;
}

// Walks the value at the scanner's position; false once a problem is found.
bool Walk(Scanner& sc, std::vector<std::string>& path, int depth, int maxDepth,
          std::optional<TextProblem>& problem) {
    sc.SkipSpace();
    const char c = sc.Peek();
    if (c != '{' && c != '[') {
        sc.SkipValue();
        return true;
    }
    // `depth` is the number of containers around this one. With a limit of 64, 64 nested
    // containers pass and the 65th is refused before it is entered, which also bounds the
    // recursion. Plain values have returned above and are not refused for their depth.
    if (depth >= maxDepth) {
        problem = TextProblem{JoinPointer(path), sc.Pos(),
                              "the value is nested more than " + std::to_string(maxDepth) +
                                  " levels deep"};
        return false;
    }
    sc.Advance();
    // Made anew for each container, so the same name may occur in different objects.
    std::set<std::string> seen;
    for (std::size_t index = 0;; ++index) {
        sc.SkipSpace();
        if (sc.Peek() == '}' || sc.Peek() == ']') {
            sc.Advance();
            return true;
        }
        if (c == '{') {
            const std::size_t at = sc.Pos();
            const std::string key = sc.ReadString();
            if (!seen.insert(key).second) {
                // The key is not on the path yet, so the pointer names the object, while `at` is
                // the opening quote of the repeated name.
                problem = TextProblem{JoinPointer(path), at,
                                      "member \"" + key + "\" appears more than once"};
                return false;
            }
            sc.SkipSpace();
            sc.Advance(); // ':'
            path.push_back(key);
        } else {
            path.push_back(std::to_string(index));
        }
        // A failure leaves the path as it stands; the pointer has already been copied into the
        // problem.
        if (!Walk(sc, path, depth + 1, maxDepth, problem))
            return false;
        path.pop_back();
        sc.SkipSpace();
        if (sc.Peek() == ',')
            sc.Advance();
    }
}

} // namespace

std::pair<int, int> LineColumn(const std::string& text, std::size_t offset) {
    int line = 1;
    int column = 1;
    const std::size_t end = offset < text.size() ? offset : text.size();
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) { // not a UTF-8 continuation byte
            ++column;
        }
    }
    return {line, column};
}

std::size_t LocatePointer(const std::string& text, const std::string& pointer, bool memberName) {
    Scanner sc(text);
    sc.SkipSpace();
    const std::vector<std::string> tokens = PointerTokens(pointer);
    // `here` is the start of the deepest value reached, and the answer when the next token leads
    // nowhere. In {"a":[5,7]}, "/a/1" gives offset 8, "/a/9" gives 5 and "/b" gives 0.
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const std::string& token = tokens[t];
        const std::size_t here = sc.Pos();
        const char c = sc.Peek();
        if (c != '{' && c != '[')
            return here;
        sc.Advance();
        bool found = false;
        for (std::size_t index = 0; !found; ++index) {
            sc.SkipSpace();
            if (sc.AtEnd() || sc.Peek() == '}' || sc.Peek() == ']')
                return here;
            if (c == '{') {
                const std::size_t name = sc.Pos();
                const std::string key = sc.ReadString();
                sc.SkipSpace();
                sc.Advance(); // ':'
                sc.SkipSpace();
                found = key == token;
                if (found && memberName && t + 1 == tokens.size())
                    return name;
            } else {
                sc.SkipSpace();
                // The index is compared as text, so a token such as "01" matches no entry.
                found = std::to_string(index) == token;
            }
            if (!found) {
                // The scanner stands at the start of the value here; on a match it stays there,
                // ready for the next token or the final return.
                sc.SkipValue();
                sc.SkipSpace();
                if (sc.Peek() == ',')
                    sc.Advance();
            }
        }
    }
    return sc.Pos();
}

std::size_t CountEntries(const std::string& text, std::size_t offset) {
    if (offset >= text.size() || (text[offset] != '[' && text[offset] != '{'))
        return 0;
    Scanner sc(text);
    // Advancing to the offset skips no bracket by mistake: the scanner may begin after a byte
    // order mark, but the offset holds a bracket and so lies beyond the mark.
    while (sc.Pos() < offset)
        sc.Advance();
    const bool object = sc.Peek() == '{';
    sc.Advance();
    std::size_t count = 0;
    while (true) {
        sc.SkipSpace();
        if (sc.AtEnd() || sc.Peek() == ']' || sc.Peek() == '}')
            return count;
        if (object) {
            sc.SkipValue(); // the name
            sc.SkipSpace();
            sc.Advance(); // ':'
            sc.SkipSpace();
        }
        // Nested containers are skipped whole, so [1,[2,3],4] counts 3.
        sc.SkipValue();
        ++count;
        sc.SkipSpace();
        if (sc.Peek() != ',')
            return count;
        sc.Advance();
    }
}

std::optional<TextProblem> FindTextProblem(const std::string& text, int maxDepth) {
    Scanner sc(text);
    std::vector<std::string> path;
    std::optional<TextProblem> problem;
    // The result can be ignored, as Walk fills `problem` whenever it returns false.
    Walk(sc, path, 0, maxDepth, problem);
    return problem;
}

} // namespace scenefile::detail
