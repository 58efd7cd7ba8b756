// Dialog templates as the resource compiler lays them out in a module's
// resource section (the layout the system's CreateDialogParam reads):
//
//   DLGTEMPLATE:   style, exStyle (32 bits each), item count (16), x, y, cx,
//                  cy (16 each), then menu, class and title, then the font
//                  (point size, face name) when the style has DS_SETFONT;
//   DLGTEMPLATEEX: version 1, signature 0xFFFF, help id, exStyle, style,
//                  then as above, the font with weight, italic and character
//                  set between size and face;
//   each item, on a 4-byte boundary: (help id,) style and exStyle (in the
//   template's order), x, y, cx, cy, id (16 bits, 32 in the extended form),
//   class, title, and a 16-bit count of creation data bytes that follow.
//
// Menu, class and title are "sz_Or_Ord": 0x0000 for none, 0xFFFF followed
// by a 16-bit number, or a zero-terminated UTF-16 string. The bytes come
// from a file the host did not write, so every read is checked against the
// resource's size.
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "standin/dialogres.h"

namespace standin {

namespace {

constexpr unsigned long kDsSetFont = 0x00000040UL;

// The predefined control classes a template names by atom.
const char* AtomClass(unsigned atom) {
    switch (atom) {
    case 0x0080:
        return "Button";
    case 0x0081:
        return "Edit";
    case 0x0082:
        return "Static";
    case 0x0083:
        return "ListBox";
    case 0x0084:
        return "ScrollBar";
    case 0x0085:
        return "ComboBox";
    default:
        return nullptr;
    }
}

struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Pos() const { return pos_; }

    [[noreturn]] void Fail(const std::string& what) const {
        throw Malformed(what + " at byte " + std::to_string(pos_) + " of " + std::to_string(size_));
    }

    void Need(std::size_t n, const char* what) const {
        if (size_ - pos_ < n)
            Fail(std::string(what) + " runs past the end of the template");
    }

    uint16_t U16(const char* what) {
        Need(2, what);
        const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }

    int I16(const char* what) { return static_cast<int16_t>(U16(what)); }

    uint32_t U32(const char* what) {
        const uint32_t lo = U16(what);
        const uint32_t hi = U16(what);
        return lo | (hi << 16);
    }

    void Skip(std::size_t n, const char* what) {
        Need(n, what);
        pos_ += n;
    }

    // To the next 4-byte boundary from the template's start; the padding
    // after the last item may be missing, so this checks nothing.
    void Align4() { pos_ = pos_ + 3 < size_ ? (pos_ + 3) & ~std::size_t(3) : size_; }

    // A zero-terminated UTF-16 string, whose first unit `first` was read
    // already, as UTF-8. A lone surrogate becomes U+FFFD, as the system's
    // conversion does.
    std::string Text(uint16_t first, const char* what) {
        std::string out;
        uint16_t unit = first;
        while (unit != 0) {
            uint32_t code = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const std::size_t at = pos_;
                const uint16_t next = U16(what);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    code = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (next - 0xDC00);
                } else {
                    code = 0xFFFD;
                    pos_ = at;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                code = 0xFFFD;
            }
            AppendUtf8(out, code);
            unit = U16(what);
        }
        return out;
    }

    // sz_Or_Ord: "" for none, "#n" for a number, else the string.
    std::string NameOrNumber(const char* what) {
        const uint16_t first = U16(what);
        if (first == 0x0000)
            return std::string();
        if (first == 0xFFFF)
            return "#" + std::to_string(U16(what));
        return Text(first, what);
    }

private:
    static void AppendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

DialogResource Parse(Reader& r, int id) {
    DialogResource d{};
    d.id = id;
    const uint16_t version = r.U16("template header");
    const uint16_t signature = r.U16("template header");
    const bool extended = signature == 0xFFFF;
    if (extended) {
        if (version != 1) {
            r.Fail("extended template of version " + std::to_string(version) +
                   " (only version 1 is known)");
        }
        r.U32("template header"); // help id
        d.exStyle = r.U32("template header");
        d.style = r.U32("template header");
    } else {
        d.style = version | (static_cast<unsigned long>(signature) << 16);
        d.exStyle = r.U32("template header");
    }
    const unsigned count = r.U16("template header");
    d.x = r.I16("template header");
    d.y = r.I16("template header");
    d.width = r.I16("template header");
    d.height = r.I16("template header");
    d.menu = r.NameOrNumber("menu name");
    d.windowClass = r.NameOrNumber("class name");
    d.caption = r.Text(r.U16("title"), "title");
    if ((d.style & kDsSetFont) != 0) {
        d.fontSize = r.U16("font");
        if (extended)
            r.Skip(4, "font"); // weight, italic, character set
        d.fontName = r.Text(r.U16("font name"), "font name");
    }
    for (unsigned i = 0; i < count; ++i) {
        r.Align4();
        const std::string at = "control " + std::to_string(i + 1) + " of " + std::to_string(count);
        const char* what = at.c_str();
        DialogItem item{};
        if (extended) {
            r.U32(what); // help id
            item.exStyle = r.U32(what);
            item.style = r.U32(what);
        } else {
            item.style = r.U32(what);
            item.exStyle = r.U32(what);
        }
        item.x = r.I16(what);
        item.y = r.I16(what);
        item.width = r.I16(what);
        item.height = r.I16(what);
        if (extended) {
            item.id = static_cast<int>(static_cast<int32_t>(r.U32(what)));
        } else {
            // A 16-bit id; 0xFFFF is the "no id" of static controls.
            const uint16_t word = r.U16(what);
            item.id = word == 0xFFFF ? -1 : word;
        }
        const std::size_t classAt = r.Pos();
        const uint16_t first = r.U16(what);
        if (first == 0xFFFF) {
            const uint16_t atom = r.U16(what);
            const char* name = AtomClass(atom);
            if (name == nullptr) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "0x%04X", atom);
                r.Fail(at + ": unknown class atom " + hex + " (class at byte " +
                       std::to_string(classAt) + ")");
            }
            item.windowClass = name;
        } else if (first == 0x0000) {
            r.Fail(at + ": no class");
        } else {
            item.windowClass = CanonicalClassName(r.Text(first, what));
        }
        item.text = r.NameOrNumber(what);
        r.Skip(r.U16(what), what); // creation data
        d.items.push_back(std::move(item));
    }
    return d;
}

} // namespace

std::string CanonicalClassName(const std::string& name) {
    // The predefined classes and the host's own controls that the rollups
    // bind to.
    static const char* const kKnown[] = {"Button",    "Edit",     "Static",   "ListBox",
                                         "ScrollBar", "ComboBox", "CustEdit", "SpinnerControl"};
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const char* k : kKnown) {
        const std::string known = k;
        bool same = known.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = lower(known[i]) == lower(name[i]);
        if (same)
            return known;
    }
    return name;
}

bool ParseDialogTemplate(const void* data, std::size_t size, int id, DialogResource& out,
                         std::string& error) {
    if (data == nullptr && size != 0) {
        error = "no template data";
        return false;
    }
    Reader r(static_cast<const unsigned char*>(data), size);
    try {
        out = Parse(r, id);
    } catch (const Malformed& e) {
        error = e.what();
        return false;
    }
    return true;
}

} // namespace standin
