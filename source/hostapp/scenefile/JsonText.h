// Places in a JSON text: the line and column of a byte offset, the offset of
// the value a JSON pointer names, and the checks the DOM parser does not make
// (repeated member names, nesting depth). All of them expect text that has
// already parsed as JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace scenefile::detail {

// Line and column (both from 1) of the character at `offset`; the column
// counts characters, not bytes, of UTF-8 text. An offset past the end gives
// the place just after the last character.
std::pair<int, int> LineColumn(const std::string& text, std::size_t offset);

// Offset of the first character of the value that `pointer` names (an RFC
// 6901 pointer, "" for the whole document), or with `memberName` of the name
// of the member it names. When the pointer goes further than the text does,
// the offset of the deepest value on its way.
std::size_t LocatePointer(const std::string& text, const std::string& pointer,
                          bool memberName = false);

// The number of entries of the array (or members of the object) that starts
// at `offset`; 0 when no array or object starts there.
std::size_t CountEntries(const std::string& text, std::size_t offset);

struct TextProblem {
    std::string pointer; // of the object holding the repeated member, or of the too deep value
    std::size_t offset;  // of the repeated member's name, or of the too deep value
    std::string message;
};

// The first object member whose name repeats an earlier one of the same
// object, or the first value nested deeper than `maxDepth`; none when the
// text has neither.
std::optional<TextProblem> FindTextProblem(const std::string& text, int maxDepth);

} // namespace scenefile::detail
