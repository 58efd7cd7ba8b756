// The shared raster: antialiased lines and blends, the 5x7 font, the depth
// buffer made on first use, and PNG files written whole or not at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "raster/Canvas.h"
#include "raster/Font.h"
#include "raster/Png.h"
#include "support/Scratch.h"

namespace {

using vgfraster::Canvas;
using vgfraster::Rgb;

// Draws on small in-memory canvases and compares exact pixel values, so a change in rounding,
// coverage or clipping shows as a failure. Each test builds its own canvases and shares only these
// two colours, so the tests do not depend on their order. The PNG test also goes through the disk,
// writing a drawn canvas to a scratch folder and reading it back into an empty one.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

TEST(RasterFont, SmallLettersAreCapitalsButTheSmallX) {
    for (int r = 0; r < vgfraster::kGlyphHeight; ++r) {
        EXPECT_EQ(vgfraster::GlyphRow('y', r), vgfraster::GlyphRow('Y', r)) << r;
        EXPECT_EQ(vgfraster::GlyphRow('z', r), vgfraster::GlyphRow('Z', r)) << r;
        EXPECT_EQ(vgfraster::GlyphRow(' ', r), 0) << r;
    }
    // One differing row is enough, since two distinct glyphs may still share some rows.
    bool differs = false;
    for (int r = 0; r < vgfraster::kGlyphHeight; ++r)
        differs = differs || vgfraster::GlyphRow('x', r) != vgfraster::GlyphRow('X', r);
    EXPECT_TRUE(differs) << "the small x of \"640 x 480\" has a glyph of its own";
}

TEST(RasterFont, ACharacterWithoutAGlyphIsAHollowBox) {
    // Each row holds five dots with 0x10 as the leftmost: 0x1f sets all five, 0x11 only the two
    // edges.
    const std::uint8_t box[vgfraster::kGlyphHeight] = {0x1f, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1f};
    // Where char is signed, '\xe9' is negative, so the lookup has to cope with codes below zero as
    // well as those past the letters.
    for (const char c : {'@', '~', '\x7f', '\xe9'})
        for (int r = 0; r < vgfraster::kGlyphHeight; ++r)
            EXPECT_EQ(vgfraster::GlyphRow(c, r), box[r]) << static_cast<int>(c) << " row " << r;
    // Rows just above and below the glyph read as blank, even for a character that has one.
    EXPECT_EQ(vgfraster::GlyphRow('A', -1), 0);
    EXPECT_EQ(vgfraster::GlyphRow('A', vgfraster::kGlyphHeight), 0);
}

TEST(RasterFont, TextIsMeasuredOnItsInkAndDrawnInsideTheClip) {
    EXPECT_EQ(Canvas::TextWidth("", 1), 0);
    // 5 + 1 + 5 = 11 with no blank after the last glyph; scale 3 multiplies the whole, gap
    // included.
    EXPECT_EQ(Canvas::TextWidth("AB", 1), 11); // two glyphs and the blank between
    EXPECT_EQ(Canvas::TextWidth("AB", 3), 33);
    Canvas canvas(20, 10, kBlack);
    // The clip ends before column 3, while row 6, the last of the glyph, is the foot of the L and
    // would run on past it.
    canvas.Text({0, 0, 3, 10}, 0, 0, "L", 1, kWhite);
    EXPECT_EQ(canvas.At(0, 6), kWhite);
    EXPECT_EQ(canvas.At(2, 6), kWhite);
    EXPECT_EQ(canvas.At(3, 6), kBlack); // outside the clip
}

TEST(RasterBlend, MixesRoundsClampsAndIgnoresPixelsOutside) {
    Canvas canvas(2, 1, kBlack);
    canvas.Blend(0, 0, 0.5f, kWhite);
    EXPECT_EQ(canvas.At(0, 0), (Rgb{128, 128, 128})); // 127.5 rounds up
    canvas.Blend(1, 0, 7.0f, Rgb{10, 20, 30});
    EXPECT_EQ(canvas.At(1, 0), (Rgb{10, 20, 30})); // alpha above 1 is 1
    // Zero and negative alpha must both leave the pixel as it is.
    canvas.Blend(1, 0, 0.0f, kWhite);
    canvas.Blend(1, 0, -1.0f, kWhite);
    EXPECT_EQ(canvas.At(1, 0), (Rgb{10, 20, 30}));
    // Columns -1 and 2 and row 1 each lie just outside the 2 by 1 canvas.
    canvas.Blend(-1, 0, 1.0f, kWhite);
    canvas.Blend(2, 0, 1.0f, kWhite);
    canvas.Blend(0, 1, 1.0f, kWhite);
    EXPECT_EQ(canvas.At(0, 0), (Rgb{128, 128, 128}));
}

TEST(RasterSmoothLine, ALineOnPixelCornersIsSolidAndOnePixelWide) {
    Canvas canvas(16, 16, kBlack);
    // Both end points are drawn, so x runs from 2 to 10, nine pixels; rows 7 and 9 stay black
    // because no coverage is split between rows.
    canvas.SmoothLine(2.0f, 8.0f, 10.0f, 8.0f, kWhite);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(canvas.At(x, 8), x >= 2 && x <= 10 ? kWhite : kBlack) << x;
        EXPECT_EQ(canvas.At(x, 7), kBlack) << x;
        EXPECT_EQ(canvas.At(x, 9), kBlack) << x;
    }
}

TEST(RasterSmoothLine, AWideLineIsLaidSideBySideAcrossItsWidth) {
    Canvas canvas(16, 16, kBlack);
    canvas.SmoothLine(2.0f, 8.0f, 10.0f, 8.0f, 3.0f, kWhite);
    // Offsets -1 to 1 in half pixels: rows 7 to 9 solid, a blend beside none.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(canvas.At(6, y), y >= 7 && y <= 9 ? kWhite : kBlack) << y;
    // Fractional end points give partly covered pixels, so the two overloads must agree on
    // blending too, not just on solid dots.
    Canvas one(16, 16, kBlack), widthOne(16, 16, kBlack);
    one.SmoothLine(1.3f, 2.7f, 12.1f, 13.4f, kWhite);
    widthOne.SmoothLine(1.3f, 2.7f, 12.1f, 13.4f, 1.0f, kWhite);
    EXPECT_EQ(one.Pixels(), widthOne.Pixels());
    // A line far outside the picture draws nothing and does not fail.
    Canvas far(4, 4, kBlack);
    far.SmoothLine(-50.0f, -50.0f, -40.0f, -45.0f, 2.0f, kWhite);
    EXPECT_EQ(far.Pixels(), Canvas(4, 4, kBlack).Pixels());
}

TEST(RasterDepth, TheDepthBufferMadeOnFirstUseStartsEmpty) {
    using vgfraster::ScreenCorner;
    const auto s = vgfraster::kSubPixel;
    // Corners are in sub-pixel units, so 8 * s is 8 pixels; the third value is depth, where
    // smaller is nearer. The slanted edge runs along x + y = 8, which puts (1, 1) inside and (7,
    // 7) outside.
    const ScreenCorner a{0, 0, 2.0}, b{8 * s, 0, 2.0}, c{0, 8 * s, 2.0};
    const ScreenCorner na{0, 0, 1.0}, nb{8 * s, 0, 1.0}, nc{0, 8 * s, 1.0};
    // Wraps one flat colour as the per-pixel callback, ignoring its three arguments; the inner
    // lambda copies rgb because it outlives the call.
    auto colour = [](Rgb rgb) { return [rgb](double, double, double) { return rgb; }; };
    Canvas canvas(8, 8, kBlack);
    canvas.ClearDepth({0, 0, 8, 8}); // before any triangle: nothing to clear
    // The nearer triangle goes first, so the farther one can only be hidden by the depth test, not
    // by paint order.
    canvas.Triangle({0, 0, 8, 8}, na, nb, nc, colour(kWhite));
    canvas.Triangle({0, 0, 8, 8}, a, b, c, colour(Rgb{1, 2, 3})); // farther: hidden
    EXPECT_EQ(canvas.At(1, 1), kWhite);
    // Forgets depth 1.0, so the same triangle at 2.0 that was just hidden now paints.
    canvas.ClearDepth({0, 0, 8, 8});
    canvas.Triangle({0, 0, 8, 8}, a, b, c, colour(Rgb{1, 2, 3}));
    EXPECT_EQ(canvas.At(1, 1), (Rgb{1, 2, 3}));
    EXPECT_EQ(canvas.At(7, 7), kBlack);
}

TEST(RasterPng, APictureReadsBackAsWrittenAndAFailureLeavesNoFile) {
    testsupport::ScratchDir dir;
    Canvas canvas(7, 5, Rgb{10, 20, 30});
    // The blended line and the glyph make the pixels uneven, and 7 by 5 is not square, so swapped
    // channels, rows or sides would show.
    canvas.SmoothLine(0.5f, 0.5f, 6.0f, 4.0f, 2.0f, Rgb{250, 120, 3});
    canvas.Text(canvas.Bounds(), 1, 0, "Q", 1, kWhite);
    std::string error;
    const std::string path = dir.File("p.png");
    ASSERT_TRUE(vgfraster::WritePng(canvas, path, error)) << error;
    Canvas back(0, 0, {});
    ASSERT_TRUE(vgfraster::ReadPng(path, back, error)) << error;
    EXPECT_EQ(back.Width(), 7);
    EXPECT_EQ(back.Height(), 5);
    EXPECT_EQ(back.Pixels(), canvas.Pixels());

    // The folder does not exist, so the write cannot succeed, and the error has to name the path.
    const std::string missing = dir.File("no-such-folder/p.png");
    EXPECT_FALSE(vgfraster::WritePng(canvas, missing, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(missing + ".part"));
    EXPECT_FALSE(vgfraster::ReadPng(missing, back, error));
    EXPECT_EQ(back.Width(), 7) << "a failed read leaves the canvas as it was";
}

} // namespace
