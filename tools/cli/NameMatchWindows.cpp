// The C runtime of Windows has no fnmatch: the rules written out
// (NameMatchRules.cpp) answer in its place.
#include "NameMatch.h"

namespace vgfexpcli {

bool NameMatches(const std::string& pattern, const std::string& name) {
    return NameMatchesByRules(pattern, name);
}

} // namespace vgfexpcli
