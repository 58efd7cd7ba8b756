/*
 * Hands the pattern to fnmatch; its errors count as no match.
 */
#include <fnmatch.h>

#include "NameMatch.h"

namespace vgfexpcli {

bool NameMatches(const std::string& pattern, const std::string& name) {
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

} // namespace vgfexpcli
