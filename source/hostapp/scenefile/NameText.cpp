/*
 * Converts names between raw bytes, JSON string text and a marked form in valid UTF-8, so that
 * bytes outside UTF-8 survive the trip through JSON. AppendJsonString and DecodeJsonString write
 * and read the byte escapes directly. The other route goes around a JSON library: MarkBytes before
 * writing and UnmarkJson after it, MarkByteEscapes before parsing and UnmarkBytes on the strings
 * that come out. The writing side of both routes asks Utf8Length which bytes need an escape, and
 * the marking functions must agree on the two letters that follow the marker.
 */
#include "scenefile/NameText.h"

#include <cstdint>

namespace scenefile {

namespace {

const char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at `i` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
    // negative.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = at(i);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    // The range of the second byte, narrowed below for four lead bytes: after E0 and F0 lower
    // values would be overlong, after ED higher ones would be surrogates, and after F4 they would
    // pass U+10FFFF. So ED A0 80, the form of U+D800, gives 0.
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        // A continuation byte on its own, C0 or C1 (which could only start overlong forms), or a
        // byte above F4.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this must come before the reads of the
    // following bytes.
    if (i + n > s.size())
        return 0;
    if (at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return n;
}

int HexValue(char h) {
    if (h >= '0' && h <= '9')
        return h - '0';
    if (h >= 'a' && h <= 'f')
        return h - 'a' + 10;
    if (h >= 'A' && h <= 'F')
        return h - 'A' + 10;
    return -1;
}

// The four hex digits at `i`, or -1.
long Hex4(std::string_view s, std::size_t i) {
    if (i + 4 > s.size())
        return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = HexValue(s[i + k]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// U+FDD0 in UTF-8.
const std::string_view kMarker = "\xEF\xB7\x90";

} // namespace

// Puts six bits in each following byte and the rest in the first: U+20AC becomes E2 82 AC.
// Surrogates are not checked for here; DecodeJsonString sorts them out before it calls.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            // A run of plain ASCII at once.
            std::size_t j = i + 1;
            while (j < bytes.size()) {
                const unsigned char d = static_cast<unsigned char>(bytes[j]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\')
                    break;
                ++j;
            }
            out.append(bytes.data() + i, j - i);
            i = j;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
                break;
            }
            if (const std::size_t n = Utf8Length(bytes, i)) {
                out.append(bytes.data() + i, n);
                // The index already stands after the sequence, so the step at the end of the loop
                // is skipped.
                i += n;
                continue;
            }
            out += "\\udc";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            break;
        }
        ++i;
    }
    out += '"';
}

bool DecodeJsonString(std::string_view raw, std::string& out) {
    // Cleared before `raw` is read, so `raw` must not be a view of `out`. On failure `out` keeps
    // what was decoded up to that point.
    out.clear();
    std::size_t i = 0;
    while (i < raw.size()) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c < 0x20)
            return false;
        if (c != '\\') {
            std::size_t j = i + 1;
            while (j < raw.size() && raw[j] != '\\' && static_cast<unsigned char>(raw[j]) >= 0x20)
                ++j;
            out.append(raw.data() + i, j - i);
            i = j;
            continue;
        }
        if (i + 1 >= raw.size())
            return false;
        const char e = raw[i + 1];
        i += 2;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
            continue;
        case 'b':
            out += '\b';
            continue;
        case 'f':
            out += '\f';
            continue;
        case 'n':
            out += '\n';
            continue;
        case 'r':
            out += '\r';
            continue;
        case 't':
            out += '\t';
            continue;
        case 'u':
            break;
        default:
            return false;
        }
        const long cp = Hex4(raw, i);
        if (cp < 0)
            return false;
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const long low =
                i + 1 < raw.size() && raw[i] == '\\' && raw[i + 1] == 'u' ? Hex4(raw, i + 2) : -1;
            // A high surrogate has no meaning alone, so a low one must follow at once.
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            i += 6;
            AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(cp) - 0xD800) << 10) +
                                (static_cast<unsigned long>(low) - 0xDC00));
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (cp < 0xDC80 || cp > 0xDCFF)
                return false;
            out += static_cast<char>(cp - 0xDC00);
        } else {
            AppendUtf8(out, static_cast<unsigned long>(cp));
        }
    }
    return true;
}

bool HasByteEscapes(const std::string& text) {
    // A quick test that may say yes too often: it also matches the low half of a surrogate pair,
    // or an escaped backslash followed by "udc". NeutralizeByteEscapes tells these apart.
    for (std::size_t i = text.find('\\'); i != std::string::npos; i = text.find('\\', i + 1)) {
        if (i + 3 < text.size() && text[i + 1] == 'u' && (text[i + 2] | 0x20) == 'd' &&
            (text[i + 3] | 0x20) == 'c')
            return true;
    }
    return false;
}

std::string NeutralizeByteEscapes(const std::string& text) {
    std::string out = text;
    // Set after a high surrogate, so that the low half of a pair is not taken for a byte escape.
    bool afterHigh = false;
    std::size_t i = 0;
    while ((i = out.find('\\', i)) != std::string::npos) {
        if (i + 1 >= out.size())
            break;
        if (out[i + 1] != 'u') {
            afterHigh = false;
            i += 2;
            continue;
        }
        const long cp = Hex4(out, i + 2);
        if (cp >= 0xDC80 && cp <= 0xDCFF && !afterHigh) {
            out[i + 2] = '0';
            out[i + 3] = '0';
        }
        afterHigh = cp >= 0xD800 && cp <= 0xDBFF;
        i += 2;
    }
    return out;
}

std::string MarkBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t n = Utf8Length(bytes, i);
        if (n == 0) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            out += kMarker;
            // Each half of the byte becomes a letter from 'a' to 'p', which a JSON writer leaves
            // unescaped: 0xE9 becomes "oj". The "zz" that follows a genuine U+FDD0 can therefore
            // not be mistaken for a byte.
            out += static_cast<char>('a' + (c >> 4));
            out += static_cast<char>('a' + (c & 15));
            ++i;
            continue;
        }
        const std::string_view piece = bytes.substr(i, n);
        out += piece;
        if (piece == kMarker)
            out += "zz";
        i += n;
    }
    return out;
}

std::string UnmarkJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    std::size_t i = 0;
    for (std::size_t m = json.find(kMarker); m != std::string::npos; m = json.find(kMarker, i)) {
        out.append(json, i, m - i);
        const std::size_t at = m + kMarker.size();
        if (at + 1 < json.size() && json[at] == 'z' && json[at + 1] == 'z') {
            out += kMarker;
        } else if (at + 1 < json.size()) {
            const int hi = json[at] - 'a';
            const int lo = json[at + 1] - 'a';
            out += "\\udc";
            // The mask keeps the index within the 16 digits whatever character follows the marker.
            out += kHex[hi & 15];
            out += kHex[lo & 15];
        }
        i = at + 2;
    }
    // `i` may lie past the end after a marker cut short, and append would throw for such a start.
    out.append(json, i < json.size() ? i : json.size(), std::string::npos);
    return out;
}

std::string MarkByteEscapes(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    bool afterHigh = false;
    std::size_t i = 0;
    while (i < json.size()) {
        // A U+FDD0 standing in the text as itself; the same character written as an escape is
        // handled further down.
        if (json.compare(i, kMarker.size(), kMarker) == 0) {
            out += kMarker;
            out += "zz";
            i += kMarker.size();
            afterHigh = false;
            continue;
        }
        if (json[i] != '\\' || i + 1 >= json.size()) {
            out += json[i++];
            continue;
        }
        if (json[i + 1] != 'u') {
            out.append(json, i, 2);
            i += 2;
            afterHigh = false;
            continue;
        }
        const long cp = Hex4(json, i + 2);
        if (cp >= 0xDC80 && cp <= 0xDCFF && !afterHigh) {
            out += "\\ufdd0";
            out += static_cast<char>('a' + ((cp >> 4) & 15));
            out += static_cast<char>('a' + (cp & 15));
        } else if (cp == 0xFDD0) {
            out += "\\ufdd0zz";
        } else {
            out.append(json, i, cp >= 0 ? 6 : 2);
        }
        afterHigh = cp >= 0xD800 && cp <= 0xDBFF;
        i += cp >= 0 ? 6 : 2;
    }
    return out;
}

std::string UnmarkBytes(std::string_view marked) {
    std::string out;
    out.reserve(marked.size());
    std::size_t i = 0;
    for (std::size_t m = marked.find(kMarker); m != std::string_view::npos;
         m = marked.find(kMarker, i)) {
        out.append(marked.data() + i, m - i);
        const std::size_t at = m + kMarker.size();
        if (at + 2 <= marked.size()) {
            if (marked[at] == 'z' && marked[at + 1] == 'z')
                out += kMarker;
            else
                out += static_cast<char>(((marked[at] - 'a') & 15) << 4 |
                                         ((marked[at + 1] - 'a') & 15));
            i = at + 2;
        } else {
            i = marked.size();
        }
    }
    if (i < marked.size())
        out.append(marked.data() + i, marked.size() - i);
    return out;
}

} // namespace scenefile
