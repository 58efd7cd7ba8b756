// The rules of fnmatch without flags, in the "C" locale, for systems whose C
// library has none: * ? [...] with ranges, negation (! or ^) and the POSIX
// character classes, and \ escapes. Where the C library is ambiguous in
// print, this follows what GNU fnmatch does (the tests compare the two):
// - a bracket expression without its closing ] is an ordinary '[';
// - a class with an unknown name ([[:foo:]]) matches nothing, even negated,
//   unless a character before it in the same brackets matched already;
// - "[:" not closed by ":]" before a character outside a-y is an ordinary '['
//   (so "[[:Alpha:]]" is a set of characters);
// - a range ends in a plain character ("[a-[:digit:]]" is the range a-[);
// - a pattern ending in a lone \ matches nothing.
// Collating symbols and equivalence classes ([.a.], [=a=]) are not read.
#include "NameMatch.h"

namespace vgfexpcli {

namespace {

// Whether byte c is in the "C" locale's class `name`; `known` says whether
// there is such a class.
bool InClass(const std::string& name, unsigned char c, bool& known) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool graph = c >= 0x21 && c <= 0x7e;
    known = true;
    if (name == "alpha")
        return upper || lower;
    if (name == "digit")
        return digit;
    if (name == "alnum")
        return upper || lower || digit;
    if (name == "upper")
        return upper;
    if (name == "lower")
        return lower;
    if (name == "xdigit")
        return digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (name == "space")
        return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "blank")
        return c == ' ' || c == '\t';
    if (name == "cntrl")
        return c < 0x20 || c == 0x7f;
    if (name == "print")
        return graph || c == ' ';
    if (name == "graph")
        return graph;
    if (name == "punct")
        return graph && !upper && !lower && !digit;
    known = false;
    return false;
}

enum class Bracket {
    Match,
    NoMatch,
    Unterminated, // no closing ]: the '[' is an ordinary character
    Invalid,      // an unknown class was reached: nothing matches here
};

// The bracket expression starting at p[i] == '[', tested against c; sets
// `end` past its closing ']'.
Bracket InSet(const std::string& p, size_t i, unsigned char c, size_t& end) {
    const size_t n = p.size();
    size_t j = i + 1;
    const bool negate = j < n && (p[j] == '!' || p[j] == '^');
    if (negate)
        ++j;
    bool found = false;
    for (bool first = true;; first = false) {
        if (j >= n)
            return Bracket::Unterminated;
        if (p[j] == ']' && !first) {
            end = j + 1;
            return found != negate ? Bracket::Match : Bracket::NoMatch;
        }
        if (p[j] == '[' && j + 1 < n && p[j + 1] == ':') {
            // "[:name:]", the name of lower-case letters a to y.
            size_t k = j + 2;
            while (k < n && !(p[k] == ':' && k + 1 < n && p[k + 1] == ']') && p[k] >= 'a' &&
                   p[k] < 'z')
                ++k;
            if (k + 1 < n && p[k] == ':' && p[k + 1] == ']') {
                if (!found) {
                    bool known = false;
                    found = InClass(p.substr(j + 2, k - (j + 2)), c, known);
                    if (!known)
                        return Bracket::Invalid;
                }
                j = k + 2;
                continue;
            }
        }
        unsigned char lo = static_cast<unsigned char>(p[j]);
        if (lo == '\\') {
            if (++j >= n)
                return Bracket::Unterminated;
            lo = static_cast<unsigned char>(p[j]);
        }
        ++j;
        unsigned char hi = lo;
        if (j + 1 < n && p[j] == '-' && p[j + 1] != ']') {
            j += 1;
            hi = static_cast<unsigned char>(p[j]);
            if (hi == '\\') {
                if (++j >= n)
                    return Bracket::Unterminated;
                hi = static_cast<unsigned char>(p[j]);
            }
            ++j;
        }
        if (lo <= c && c <= hi)
            found = true;
    }
}

bool Match(const std::string& p, size_t pi, const std::string& s, size_t si) {
    while (pi < p.size()) {
        const char c = p[pi];
        if (c == '*') {
            while (pi < p.size() && p[pi] == '*')
                ++pi;
            if (pi == p.size())
                return true;
            for (size_t k = si; k <= s.size(); ++k)
                if (Match(p, pi, s, k))
                    return true;
            return false;
        }
        if (si == s.size())
            return false;
        if (c == '?') {
            ++pi;
            ++si;
            continue;
        }
        if (c == '[') {
            size_t end = pi;
            const Bracket in = InSet(p, pi, static_cast<unsigned char>(s[si]), end);
            if (in == Bracket::Invalid || in == Bracket::NoMatch)
                return false;
            if (in == Bracket::Match) {
                pi = end;
                ++si;
                continue;
            }
        }
        char literal = c;
        if (c == '\\') {
            if (pi + 1 == p.size())
                return false; // a lone \ at the end matches nothing
            literal = p[++pi];
        }
        if (literal != s[si])
            return false;
        ++pi;
        ++si;
    }
    return si == s.size();
}

} // namespace

bool NameMatchesByRules(const std::string& pattern, const std::string& name) {
    return Match(pattern, 0, name, 0);
}

} // namespace vgfexpcli
