// "Did you mean": the nearest of a list of names to a mistyped one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vgfexpcli {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of two neighbours each count 1.
std::size_t EditDistance(const std::string& a, const std::string& b);

// The candidate nearest to `word`, when it is near enough to be the one
// meant (at most a third of its length away, and at least 1 and at most 3
// edits); else "".
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

} // namespace vgfexpcli
