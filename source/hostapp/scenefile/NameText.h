// Names are bytes: the host takes whatever a file gives, and files from
// other tools hold names that are not UTF-8. JSON text is UTF-8, so a byte
// that is not part of a valid UTF-8 sequence is written as the escape of a
// lone low surrogate, "\udc80" to "\udcff" for the bytes 0x80 to 0xff (the
// convention Python calls "surrogateescape"). Valid UTF-8 never holds a
// surrogate, so the escape is unambiguous, and the reader turns it back into
// the same byte. Text that is valid UTF-8 is written as it is.
#pragma once

#include <string>
#include <string_view>

namespace scenefile {

// Appends `bytes` as a JSON string with its quotes: '"', '\' and control
// characters escaped as nlohmann::json writes them, other valid UTF-8 as it
// is, and every other byte as "\udcXX".
void AppendJsonString(std::string& out, std::string_view bytes);

// Decodes the text between the quotes of a JSON string into bytes,
// "\udc80" to "\udcff" standing alone turning back into single bytes.
// False when the text is not a valid JSON string (a control character, an
// unknown escape, another lone surrogate).
bool DecodeJsonString(std::string_view raw, std::string& out);

// Whether the text holds an escape "\udcXX" (of any case) at all.
bool HasByteEscapes(const std::string& text);

// The text with every lone "\udcXX" byte escape replaced by "\u00XX", of the
// same length: for parsers that refuse lone surrogates, so that they check
// the rest of the text with its places unchanged.
std::string NeutralizeByteEscapes(const std::string& text);

// For text written by nlohmann::json, which refuses bytes that are not
// UTF-8: MarkBytes gives valid UTF-8 in which each such byte is a marker,
// and UnmarkJson turns the markers in the written JSON text into the byte
// escapes above. The marker is the noncharacter U+FDD0 with two letters
// after it; a U+FDD0 of the name itself is marked too, so nothing else is
// changed.
std::string MarkBytes(std::string_view bytes);
std::string UnmarkJson(const std::string& json);

// The other way, for reading such JSON text back with nlohmann::json:
// MarkByteEscapes turns the byte escapes of the text into markers (and marks
// the text's own U+FDD0), and UnmarkBytes turns a string read from it back
// into the bytes.
std::string MarkByteEscapes(const std::string& json);
std::string UnmarkBytes(std::string_view marked);

// Appends the code point `cp` (at most U+10FFFF) to `out` as UTF-8.
void AppendUtf8(std::string& out, unsigned long cp);

} // namespace scenefile
