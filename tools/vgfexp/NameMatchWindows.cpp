// The C runtime of Windows has no fnmatch: the rules of fnmatch without
// flags, for the parts the patterns use (no character classes).
#include "NameMatch.h"

namespace vgfexpcli {

namespace {

// The bracket expression starting at p[i] == '['; sets `end` past its ']' and
// answers whether c is in it. A '[' without a closing ']' is an ordinary
// character (end == i).
bool InSet(const std::string& p, size_t i, unsigned char c, size_t& end) {
    size_t j = i + 1;
    const bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
    if (negate)
        ++j;
    bool found = false;
    bool first = true;
    while (j < p.size() && (p[j] != ']' || first)) {
        first = false;
        unsigned char lo = static_cast<unsigned char>(p[j]);
        if (lo == '\\' && j + 1 < p.size())
            lo = static_cast<unsigned char>(p[++j]);
        unsigned char hi = lo;
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
            hi = static_cast<unsigned char>(p[j + 2]);
            if (hi == '\\' && j + 3 < p.size())
                hi = static_cast<unsigned char>(p[j + 3]), ++j;
            j += 2;
        }
        if (lo <= c && c <= hi)
            found = true;
        ++j;
    }
    if (j >= p.size()) {
        end = i;
        return false;
    }
    end = j + 1;
    return found != negate;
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
            const bool in = InSet(p, pi, static_cast<unsigned char>(s[si]), end);
            if (end != pi) {
                if (!in)
                    return false;
                pi = end;
                ++si;
                continue;
            }
        }
        char literal = c;
        if (c == '\\' && pi + 1 < p.size())
            literal = p[++pi];
        if (literal != s[si])
            return false;
        ++pi;
        ++si;
    }
    return si == s.size();
}

} // namespace

bool NameMatches(const std::string& pattern, const std::string& name) {
    return Match(pattern, 0, name, 0);
}

} // namespace vgfexpcli
