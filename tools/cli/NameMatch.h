// Shell-style patterns for node names ("Bip01*", "Prop?", "[A-C]_hand"), as
// the --node options take them. One implementation per platform: the C
// library's fnmatch where it has one, the same rules written out elsewhere.
#pragma once

#include <string>

namespace vgfexpcli {

// Whether `name` matches `pattern`: * any run of characters, ? any one,
// [abc], [a-z], [[:alpha:]] and [!a-z] one of (or none of) a set, \ takes the
// next character as it is. Characters are bytes, classes those of the "C"
// locale.
bool NameMatches(const std::string& pattern, const std::string& name);

// The rules of fnmatch without flags in the "C" locale, written out: what
// NameMatches is where the C library has no fnmatch (Windows). Built on every
// system, so that the tests hold it against fnmatch.
bool NameMatchesByRules(const std::string& pattern, const std::string& name);

} // namespace vgfexpcli
