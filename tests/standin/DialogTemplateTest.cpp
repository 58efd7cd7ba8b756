// Dialog templates read from bytes laid out as a module's resource section
// holds them (DLGTEMPLATE and DLGTEMPLATEEX), and templates that are not
// whole: each fails with a message, none is read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standin/dialogres.h"
#include "support/Bytes.h"
#include "support/DialogEquality.h"

namespace {

using testbytes::ByteBuilder;

// A template under construction: little-endian words, UTF-16 strings and
// the 4-byte alignment of the items.
class Template {
public:
    Template& U8(uint8_t v) { return Do(b_.U8(v)); }
    Template& U16(uint16_t v) { return Do(b_.U16(v)); }
    Template& U32(uint32_t v) { return Do(b_.U32(v)); }
    Template& I16(int16_t v) { return Do(b_.U16(static_cast<uint16_t>(v))); }
    // x, y, cx, cy.
    Template& Box(int16_t x, int16_t y, int16_t cx, int16_t cy) {
        return I16(x).I16(y).I16(cx).I16(cy);
    }
    // UTF-16 units, then the terminating zero.
    Template& Text(const std::u16string& text) {
        for (char16_t unit : text)
            U16(static_cast<uint16_t>(unit));
        return U16(0);
    }
    Template& Number(uint16_t n) { return U16(0xFFFF).U16(n); }
    Template& None() { return U16(0); }
    Template& Align4() {
        while (b_.Size() % 4 != 0)
            b_.U8(0);
        return *this;
    }
    Template& Raw(std::initializer_list<uint8_t> bytes) { return Do(b_.Raw(bytes)); }
    std::vector<uint8_t> Bytes() const { return b_.Bytes(); }

private:
    Template& Do(ByteBuilder&) { return *this; }
    ByteBuilder b_;
};

constexpr uint32_t kChildVisible = 0x50000000u;
constexpr uint32_t kSetFont = 0x40u;
constexpr uint32_t kShellFont = 0x48u;

standin::DialogItem Item(int id, const char* cls, const char* text, unsigned long style, int x,
                         int y, int w, int h, unsigned long exStyle = 0) {
    return standin::DialogItem{id, cls, text, style, x, y, w, h, exStyle};
}

// A classic template: font, atom and string classes, a title given by
// number, the 16-bit "no id", creation data of odd length before the next
// item, and no padding after the last.
std::vector<uint8_t> Classic() {
    Template t;
    t.U32(kChildVisible | kSetFont).U32(0).U16(3).Box(0, 0, 108, 110);
    t.None().None().Text(u"Rollup").U16(8).Text(u"MS Sans Serif");
    t.Align4().U32(0x50010003u).U32(0).Box(12, 24, 53, 10).U16(1061).Number(0x0080);
    t.Text(u"Axis Tripod").U16(3).Raw({1, 2, 3});
    t.Align4().U32(0x50020002u).U32(0).Box(19, 63, 27, 8).U16(0xFFFF).Number(0x0082);
    t.Number(5).U16(0);
    t.Align4().U32(0x50010000u).U32(0x200u).Box(-4, 63, 28, 10).U16(1059);
    t.Text(u"CUSTEDIT").Text(u"").U16(0);
    return t.Bytes();
}

standin::DialogResource ClassicRead() {
    standin::DialogResource d{};
    d.id = 118;
    d.width = 108;
    d.height = 110;
    d.style = kChildVisible | kSetFont;
    d.caption = "Rollup";
    d.fontName = "MS Sans Serif";
    d.fontSize = 8;
    d.items = {Item(1061, "Button", "Axis Tripod", 0x50010003u, 12, 24, 53, 10),
               Item(-1, "Static", "#5", 0x50020002u, 19, 63, 27, 8),
               Item(1059, "CustEdit", "", 0x50010000u, -4, 63, 28, 10, 0x200u)};
    return d;
}

// An extended template: help ids, the font's weight, italic and character
// set, a menu by number, a class by name, texts beyond ASCII, 32-bit ids, a
// class name in another spelling, creation data.
std::vector<uint8_t> Extended() {
    Template t;
    t.U16(1).U16(0xFFFF).U32(77).U32(0x10000u).U32(kChildVisible | kShellFont).U16(3);
    t.Box(5, 6, 200, 100).Number(7).Text(u"MyDialogClass").Text(u"Gr\u00f6\u00dfe \U0001F600");
    t.U16(9).U16(400).U8(1).U8(0).Text(u"MS Shell Dlg");
    t.Align4().U32(12).U32(0x200u).U32(0x50810080u).Box(1, 2, 3, 4).U32(70000).Number(0x0081);
    t.Text(u"Gr\u00f6\u00dfe").U16(0);
    t.Align4().U32(0).U32(0).U32(0x50000007u).Box(5, 1, 98, 105).U32(0xFFFFFFFFu);
    t.Text(u"button").Text(u"Display:").U16(0);
    t.Align4().U32(0).U32(0).U32(0x50210003u).Box(0, 0, 50, 80).U32(1).Number(0x0085);
    t.None().U16(4).Raw({9, 9, 9, 9});
    return t.Bytes();
}

standin::DialogResource ExtendedRead() {
    standin::DialogResource d{};
    d.id = 300;
    d.x = 5;
    d.y = 6;
    d.width = 200;
    d.height = 100;
    d.style = kChildVisible | kShellFont;
    d.exStyle = 0x10000u;
    d.menu = "#7";
    d.windowClass = "MyDialogClass";
    d.caption = "Gr\xc3\xb6\xc3\x9f"
                "e \xf0\x9f\x98\x80";
    d.fontName = "MS Shell Dlg";
    d.fontSize = 9;
    d.items = {Item(70000, "Edit",
                    "Gr\xc3\xb6\xc3\x9f"
                    "e",
                    0x50810080u, 1, 2, 3, 4, 0x200u),
               Item(-1, "Button", "Display:", 0x50000007u, 5, 1, 98, 105),
               Item(1, "ComboBox", "", 0x50210003u, 0, 0, 50, 80)};
    return d;
}

// No font (the style lacks DS_SETFONT: what follows the title is the first
// item), a menu by name, the class by number, no title, a lone surrogate.
std::vector<uint8_t> NoFont() {
    Template t;
    t.U32(kChildVisible).U32(0).U16(1).Box(0, 0, 10, 10);
    t.Text(u"MAINMENU").Number(0x8002).None();
    t.Align4().U32(kChildVisible).U32(0).Box(0, 0, 5, 5).U16(2).Number(0x0083);
    t.Text(std::u16string(u"a") + char16_t(0xD800) + u"b").U16(0);
    return t.Bytes();
}

standin::DialogResource NoFontRead() {
    standin::DialogResource d{};
    d.id = 1;
    d.width = 10;
    d.height = 10;
    d.style = kChildVisible;
    d.menu = "MAINMENU";
    d.windowClass = "#32770";
    d.items = {Item(2, "ListBox",
                    "a\xef\xbf\xbd"
                    "b",
                    kChildVisible, 0, 0, 5, 5)};
    return d;
}

// No controls at all.
std::vector<uint8_t> Empty() {
    Template t;
    t.U16(1).U16(0xFFFF).U32(0).U32(0).U32(kChildVisible).U16(0).Box(0, 0, 1, 1);
    t.None().None().None();
    return t.Bytes();
}

standin::DialogResource EmptyRead() {
    standin::DialogResource d{};
    d.id = 2;
    d.width = 1;
    d.height = 1;
    d.style = kChildVisible;
    return d;
}

struct WellFormed {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    standin::DialogResource (*read)();
};

const WellFormed kWellFormed[] = {
    {"classic", &Classic, &ClassicRead},
    {"extended", &Extended, &ExtendedRead},
    {"no font", &NoFont, &NoFontRead},
    {"no controls", &Empty, &EmptyRead},
};

standin::DialogResource Parsed(const std::vector<uint8_t>& bytes, int id) {
    standin::DialogResource d{};
    std::string error;
    EXPECT_TRUE(standin::ParseDialogTemplate(bytes.data(), bytes.size(), id, d, error)) << error;
    EXPECT_EQ(error, "");
    return d;
}

TEST(DialogTemplate, ReadsEveryFieldOfBothLayouts) {
    for (const WellFormed& c : kWellFormed) {
        SCOPED_TRACE(c.name);
        const standin::DialogResource want = c.read();
        testsupport::ExpectSameDialog(Parsed(c.bytes(), want.id), want);
        // Bytes after the last control (padding, the next resource) are not
        // part of the template.
        std::vector<uint8_t> padded = c.bytes();
        padded.insert(padded.end(), {0, 0, 0xAB});
        testsupport::ExpectSameDialog(Parsed(padded, want.id), want);
    }
}

// Every shorter piece of a template, odd sizes included, is refused with a
// message (each in a buffer of just its size, so that a read past the end
// is one past the allocation).
TEST(DialogTemplate, RefusesEveryTruncation) {
    for (const WellFormed& c : kWellFormed) {
        const std::vector<uint8_t> whole = c.bytes();
        for (size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(std::string(c.name) + ", first " + std::to_string(n) + " of " +
                         std::to_string(whole.size()) + " bytes");
            const std::vector<uint8_t> piece(whole.begin(), whole.begin() + n);
            standin::DialogResource d{};
            std::string error;
            EXPECT_FALSE(standin::ParseDialogTemplate(piece.data(), piece.size(), 1, d, error));
            EXPECT_NE(error.find("runs past the end"), std::string::npos) << error;
            EXPECT_NE(error.find("of " + std::to_string(n)), std::string::npos) << error;
        }
    }
    standin::DialogResource d{};
    std::string error;
    EXPECT_FALSE(standin::ParseDialogTemplate(nullptr, 0, 1, d, error));
    EXPECT_FALSE(error.empty());
}

std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
    return bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(DialogTemplate, RefusesMalformedTemplatesNamingTheFault) {
    const std::vector<uint8_t> classic = Classic();
    const std::vector<uint8_t> extended = Extended();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message; // a part of the message
    } cases[] = {
        {"more controls than bytes", Patched(classic, 8, 4), "control 4 of 4 runs past the end"},
        {"creation data past the end", Patched(classic, classic.size() - 2, 1),
         "control 3 of 3 runs past the end"},
        {"extended template of version 2", Patched(extended, 0, 2), "version 2"},
        {"unknown class atom", Patched(classic, 0x58, 0x0090), "unknown class atom 0x0090"},
        {"control without a class", Patched(classic, 0x56, 0), "control 1 of 3: no class"},
        {"title without its terminator", Cut(classic, 0x18), "title runs past the end"},
        {"surrogate pair cut at the end",
         Template()
             .U32(kChildVisible)
             .U32(0)
             .U16(0)
             .Box(0, 0, 1, 1)
             .None()
             .None()
             .U16(0xD83D)
             .Bytes(),
         "title runs past the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::DialogResource d{};
        std::string error;
        EXPECT_FALSE(standin::ParseDialogTemplate(c.bytes.data(), c.bytes.size(), 1, d, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
    }
}

TEST(DialogTemplate, KnownClassesTakeOneSpelling) {
    EXPECT_EQ(standin::CanonicalClassName("BUTTON"), "Button");
    EXPECT_EQ(standin::CanonicalClassName("static"), "Static");
    EXPECT_EQ(standin::CanonicalClassName("comboBOX"), "ComboBox");
    EXPECT_EQ(standin::CanonicalClassName("CUSTEDIT"), "CustEdit");
    EXPECT_EQ(standin::CanonicalClassName("SPINNERCONTROL"), "SpinnerControl");
    EXPECT_EQ(standin::CanonicalClassName("MYCLASS"), "MYCLASS");
    EXPECT_EQ(standin::CanonicalClassName("Buttons"), "Buttons");
    EXPECT_EQ(standin::CanonicalClassName(""), "");
}

} // namespace
