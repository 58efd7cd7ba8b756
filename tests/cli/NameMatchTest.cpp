// Node name patterns: the same answers on every system (fnmatch on POSIX
// systems, the program's own matcher on Windows). On POSIX systems the
// program's own rules are held against fnmatch too, case by case.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "NameMatch.h"

#ifndef _WIN32
#include <fnmatch.h>
#endif

namespace {

struct Case {
    const char* pattern;
    const char* name;
    bool matches;
};

// What fnmatch (no flags, "C" locale) answers; checked against it where the
// C library has one.
const Case kCases[] = {
    {"Bip01", "Bip01", true},
    {"Bip01", "Bip01 Head", false},
    {"Bip01*", "Bip01 Head", true},
    {"Bip01*", "Bip0", false},
    {"*", "", true},
    {"*Hand", "Bip01 L Hand", true},
    {"*Hand", "Bip01 L Hand2", false},
    {"Prop?", "Prop1", true},
    {"Prop?", "Prop", false},
    {"Prop?", "Prop12", false},
    {"[A-C]_hand", "B_hand", true},
    {"[A-C]_hand", "D_hand", false},
    {"[!A-C]_hand", "D_hand", true},
    {"[!A-C]_hand", "A_hand", false},
    {"[^A-C]_hand", "A_hand", false},
    {"[]a]x", "]x", true},
    {"[!]a]x", "]x", false},
    {"[a-]", "-", true},
    {"[]-a]", "^", true},
    {"[z-a]", "m", false},
    {"[\\]]", "]", true},
    {"[a-\\z]", "q", true},
    {"\\*star", "*star", true},
    {"\\*star", "xstar", false},
    {"a*b*c", "aXbYbZc", true},
    {"a*b*c", "aXbYbZ", false},
    {"[abc", "[abc", true},
    {"x[x[", "x[x[", true},
    {"*/*", "body/arm", true},
    // A lone \ at the end matches nothing, not even itself.
    {"a\\", "a\\", false},
    {"[a\\", "[a\\", false},
    // The classes of the "C" locale.
    {"[[:alpha:]]", "a", true},
    {"[[:alpha:]]", "Z", true},
    {"[[:alpha:]]", "1", false},
    {"[[:alpha:]]", "\xc3", false},
    {"[[:digit:]]", "7", true},
    {"[[:digit:]]", "x", false},
    {"[[:alnum:]]", "Z", true},
    {"[[:alnum:]]", "_", false},
    {"[[:upper:]]", "A", true},
    {"[[:upper:]]", "a", false},
    {"[[:lower:]]", "a", true},
    {"[[:lower:]]", "A", false},
    {"[[:xdigit:]]", "f", true},
    {"[[:xdigit:]]", "g", false},
    {"[[:space:]]", "\v", true},
    {"[[:space:]]", "_", false},
    {"[[:blank:]]", "\t", true},
    {"[[:blank:]]", "\n", false},
    {"[[:cntrl:]]", "\x01", true},
    {"[[:cntrl:]]", "\x7f", true},
    {"[[:cntrl:]]", " ", false},
    {"[[:print:]]", " ", true},
    {"[[:print:]]", "\x7f", false},
    {"[[:graph:]]", "~", true},
    {"[[:graph:]]", " ", false},
    {"[[:punct:]]", "_", true},
    {"[[:punct:]]", "a", false},
    {"Bip[[:digit:]][[:digit:]]*", "Bip01 Head", true},
    {"Bip[[:digit:]][[:digit:]]*", "BipXY Head", false},
    {"*[[:digit:]]", "Bip01", true},
    {"[[:alpha:]]x", "ax", true},
    // Classes among characters, ranges and other classes; negated.
    {"[[:digit:]_]", "_", true},
    {"[x[:digit:]]", "x", true},
    {"[[:digit:][:upper:]]", "Q", true},
    {"[[:digit:][:upper:]]", "q", false},
    {"[![:digit:]]", "x", true},
    {"[![:digit:]]", "5", false},
    {"[![:alpha:][:digit:]]", "_", true},
    {"[![:alpha:][:digit:]]", "a", false},
    {"[[:alpha:]-z]", "-", true},
    {"[[:alpha:]-z]", "1", false},
    {"[[:alpha:]-[:digit:]]", "-", true},
    // A range ends in a plain character: a-[ (empty), then ":digit:" and ].
    {"[a-[:digit:]]", "d]", true},
    {"[a-[:digit:]]", "a]", false},
    // An unknown class matches nothing, unless something before it did.
    {"[[:foo:]]", "a", false},
    {"[![:foo:]]", "a", false},
    {"[[:foo:]a]", "a", false},
    {"[a[:foo:]]", "a", true},
    {"[[:alpha:][:foo:]]", "a", true},
    {"[[::]]", ":", false},
    {"*[[:foo:]]", "ab", false},
    // "[:" without ":]" after lower-case letters is an ordinary '['.
    {"[[:ALPHA:]]", "a", false},
    {"[[:ALPHA:]]", "A]", true},
    {"[[:alpha]]", "a]", true},
    {"[[:]", ":", true},
    {"[[:]]", ":]", true},
    {"[[\\:alpha:]]", "a", false},
    {"[[:alpha\\:]]", "a", false},
    {"[\\[:alpha:]]", "a]", true},
    // Without its closing ] a bracket expression is an ordinary '['.
    {"[[:alpha:]", "a", false},
    {"[[:digit:]", "[d", true},
    {"[x[:alpha:]", "x", false},
    {"[[:dig", "[[:dig", true},
    {"[[:foo:]", "[f", false},
};

TEST(NameMatch, ShellPatterns) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("'") + c.pattern + "' against '" + c.name + "'");
        EXPECT_EQ(vgfexpcli::NameMatches(c.pattern, c.name), c.matches);
        EXPECT_EQ(vgfexpcli::NameMatchesByRules(c.pattern, c.name), c.matches);
#ifndef _WIN32
        EXPECT_EQ(::fnmatch(c.pattern, c.name, 0) == 0, c.matches) << "fnmatch";
#endif
    }
}

#ifndef _WIN32
// Patterns made of the pieces where the rules have corners (brackets,
// classes, escapes, ranges, negation), against short names of the same
// characters: the written-out rules answer as fnmatch does.
TEST(NameMatch, RulesAnswerAsFnmatchDoes) {
    const char* const pieces[] = {
        "[", "]", "!",         "^",         "-",         ":",       "a",  "Z",  "5",  "\\",
        "*", "?", "[:alpha:]", "[:digit:]", "[:upper:]", "[:foo:]", "[:", ":]", "[]", "[!"};
    const char letters[] = {'a', 'Z', '5', '-', ':', '[', ']', '!', '\\', '_'};
    std::mt19937 random(20261224u);

    for (int i = 0; i < 40000; ++i) {
        std::string pattern;
        const int pieceCount = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < pieceCount; ++k)
            pattern += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        std::string name;
        const int length = static_cast<int>(random() % 4);
        for (int k = 0; k < length; ++k)
            name += letters[random() % sizeof letters];
        const bool want = ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        ASSERT_EQ(vgfexpcli::NameMatchesByRules(pattern, name), want)
            << "'" << pattern << "' against '" << name << "'";
    }
}
#endif

} // namespace
