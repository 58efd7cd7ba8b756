// Node name patterns: the same answers on every system (fnmatch on POSIX
// systems, the program's own matcher on Windows).
#include <gtest/gtest.h>

#include "NameMatch.h"

namespace {

TEST(NameMatch, ShellPatterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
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
        {"[]a]x", "]x", true},
        {"\\*star", "*star", true},
        {"\\*star", "xstar", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"[abc", "[abc", true},
        {"*/*", "body/arm", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vgfexpcli::NameMatches(c.pattern, c.name), c.matches)
            << "'" << c.pattern << "' against '" << c.name << "'";
}

} // namespace
