// propview's PNG, drawn on the shared raster: the picture's layout, the
// captions and labels in the shared 5x7 font, and a file that cannot be
// written.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "raster/Canvas.h"
#include "raster/Font.h"
#include "raster/Png.h"
#include "support/Command.h"
#include "support/Scratch.h"

namespace {

using vgfraster::Canvas;
using vgfraster::Rgb;

constexpr int kPanel = 280, kCaption = 24, kColumns = 3, kRows = 3;

#ifdef VGFEXP_PROPVIEW_PATH
const char* const kPropview = VGFEXP_PROPVIEW_PATH;
#else
const char* const kPropview = nullptr;
#endif

// Runs propview with `arguments` in `dir`, stderr into err.txt; its status.
int Propview(const testsupport::ScratchDir& dir, const std::string& arguments) {
    return testsupport::RunCommand(testsupport::InFolder(dir.Path().string()) +
                                   testsupport::QuoteArg(kPropview) + " " + arguments +
                                   " >out.txt 2>err.txt");
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Canvas Picture(const testsupport::ScratchDir& dir) {
    EXPECT_EQ(Propview(dir, "--png p.png"), 0) << Slurp(dir.File("err.txt"));
    Canvas picture(0, 0, {});
    std::string error;
    EXPECT_TRUE(vgfraster::ReadPng(dir.File("p.png"), picture, error)) << error;
    return picture;
}

// Whether `glyph` stands at (x, y) at `scale`: every dot of it one colour,
// and that colour on no blank dot of its box.
bool GlyphAt(const Canvas& picture, int x, int y, char glyph, int scale) {
    const Rgb ink = [&] {
        for (int r = 0; r < vgfraster::kGlyphHeight; ++r)
            for (int c = 0; c < vgfraster::kGlyphWidth; ++c)
                if (vgfraster::GlyphRow(glyph, r) & (0x10 >> c))
                    return picture.At(x + c * scale, y + r * scale);
        return Rgb{};
    }();
    for (int r = 0; r < vgfraster::kGlyphHeight * scale; ++r)
        for (int c = 0; c < vgfraster::kGlyphWidth * scale; ++c) {
            const bool dot = vgfraster::GlyphRow(glyph, r / scale) & (0x10 >> (c / scale));
            if ((picture.At(x + c, y + r) == ink) != dot)
                return false;
        }
    return true;
}

// Whether `glyph` stands anywhere in the panel at (ox, oy).
bool GlyphInPanel(const Canvas& picture, int ox, int oy, char glyph, int scale) {
    for (int y = oy; y < oy + kPanel; ++y)
        for (int x = ox; x < ox + kPanel; ++x)
            if (GlyphAt(picture, x, y, glyph, scale))
                return true;
    return false;
}

TEST(Propview, CaptionsAreTheSharedFontCentredUnderEachPanel) {
    if (kPropview == nullptr)
        GTEST_SKIP() << "propview is not built here";
    testsupport::ScratchDir dir;
    const Canvas picture = Picture(dir);
    ASSERT_EQ(picture.Width(), kColumns * kPanel);
    ASSERT_EQ(picture.Height(), kRows * (kPanel + kCaption));
    const std::array<std::string, 3> captions = {"DEFAULTS: CROSS", "BOX", "CENTRE MARKER"};
    for (int i = 0; i < 3; ++i) {
        // The strip as the raster draws the caption on its own.
        Canvas strip(kPanel, kCaption, Rgb{16, 16, 16});
        strip.Text(strip.Bounds(), (kPanel - Canvas::TextWidth(captions[i], 1)) / 2, 8, captions[i],
                   1, Rgb{224, 224, 224});
        for (int y = 0; y < kCaption; ++y)
            for (int x = 0; x < kPanel; ++x)
                ASSERT_EQ(picture.At(i * kPanel + x, kPanel + y), strip.At(x, y))
                    << captions[i] << " at " << x << ", " << y;
    }
    // The panel's own background inside its dark border.
    EXPECT_EQ(picture.At(1, 1), (Rgb{61, 61, 66}));
    EXPECT_EQ(picture.At(0, 0), (Rgb{16, 16, 16}));
}

TEST(Propview, TheTripodsLabelsAreTheSharedGlyphs) {
    if (kPropview == nullptr)
        GTEST_SKIP() << "propview is not built here";
    testsupport::ScratchDir dir;
    const Canvas picture = Picture(dir);
    // AXIS TRIPOD, the first panel of the second row; labels at twice the font.
    const int ox = 0, oy = kPanel + kCaption;
    EXPECT_TRUE(GlyphInPanel(picture, ox, oy, 'x', 2)); // the small x
    EXPECT_TRUE(GlyphInPanel(picture, ox, oy, 'Y', 2)); // small y and z drawn as capitals
    EXPECT_TRUE(GlyphInPanel(picture, ox, oy, 'Z', 2));
    EXPECT_FALSE(GlyphInPanel(picture, ox, oy, 'X', 2));
    // No label in the panel without a tripod.
    EXPECT_FALSE(GlyphInPanel(picture, kPanel, 0, 'Y', 2));
}

TEST(Propview, AFileThatCannotBeWrittenIsNamedAndNothingIsLeft) {
    if (kPropview == nullptr)
        GTEST_SKIP() << "propview is not built here";
    testsupport::ScratchDir dir;
    EXPECT_EQ(Propview(dir, "--png missing/p.png"), 1);
    const std::string err = Slurp(dir.File("err.txt"));
    EXPECT_NE(err.find("propview: cannot write missing/p.png"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    // An older picture stays whole when the new one fails.
    std::ofstream(dir.File("old.png")) << "older";
    EXPECT_EQ(Propview(dir, "--panel 99 --png old.png"), 2);
    EXPECT_EQ(Slurp(dir.File("old.png")), "older");
}

} // namespace
