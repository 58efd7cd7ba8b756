// A 5x7 pixel font of capital letters, digits and some punctuation, for the
// labels of the pictures the preview and propview draw. Small letters are
// drawn as capitals, but for the small x.
#pragma once

#include <cstdint>

namespace vgfraster {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6; // one blank column between letters

// Row r (0 at the top) of the glyph of c: bit 4 is the leftmost dot. A
// character without a glyph gets a hollow box.
std::uint8_t GlyphRow(char c, int r);

} // namespace vgfraster
