/*
 * Draws into a packed 8-bit RGB buffer held in memory and saves it as a PNG through libpng. Each
 * drawing call ends in Blend, which clips to the image and mixes the colour into one pixel, so
 * shapes may run past the edges. ThickLine is built from parallel Line calls, Line from weighted
 * Blend calls, and Rect and Text from opaque Plot calls. Later calls draw over earlier ones, so
 * the caller decides what lies on top. WritePng only reads the buffer.
 */
#include "Raster.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// 5x7 glyphs: seven rows, the low five bits of each, bit 4 the leftmost dot.
const std::map<char, std::array<std::uint8_t, 7>>& Font() {
    // Built once, on the first call. Among lower-case letters only x, y and z have their own
    // glyphs. In 'L', six rows of 0x10 set just the leftmost dot and the final 0x1F sets all five.
    static const std::map<char, std::array<std::uint8_t, 7>> font = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
        {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
        {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
        {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
        {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
        {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
        {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
        {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
        {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
        {'y', {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
        {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
        {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
        {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
        {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
        {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
        {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
        {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
        {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
        {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
        {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
        {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
        {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
        {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
        {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
        {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    };
    return font;
}

} // namespace

// Pixels are stored row by row, three bytes each, without padding. The size is multiplied as int
// before the cast, so width * height * 3 must fit in an int.
Raster::Raster(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width * height * 3)) {
    for (size_t i = 0; i < pixels_.size(); i += 3) {
        pixels_[i] = r;
        pixels_[i + 1] = g;
        pixels_[i + 2] = b;
    }
}

void Raster::Blend(int x, int y, float a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || a <= 0.0f)
        return;
    // Line passes weights of up to 1.6. Without this cap, 1 - a would turn negative and the result
    // could leave the byte range.
    a = std::min(a, 1.0f);
    auto* p = &pixels_[static_cast<size_t>((y * width_ + x) * 3)];
    const std::uint8_t c[3] = {r, g, b};
    // Rounded linear mix: an old value of 16 and a new one of 224 at a = 0.5 give 120.
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<std::uint8_t>(std::lround(p[i] * (1.0f - a) + c[i] * a));
}

void Raster::Plot(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Blend(x, y, 1.0f, r, g, b);
}

void Raster::Line(float x0, float y0, float x1, float y1, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b) {
    // Samples along the line, each spread over the four nearest pixels.
    float len = std::hypot(x1 - x0, y1 - y0);
    // About two samples per pixel of length, so no gaps appear. A zero-length line still gets one
    // step, which keeps the division by steps valid and draws a dot.
    int steps = std::max(1, static_cast<int>(std::ceil(len * 2.0f)));
    for (int i = 0; i <= steps; ++i) {
        float u = static_cast<float>(i) / static_cast<float>(steps);
        float x = x0 + (x1 - x0) * u, y = y0 + (y1 - y0) * u;
        // floor, not a plain cast, keeps the fractions within 0 to 1 for negative coordinates:
        // -0.3 gives pixel -1 and fraction 0.7.
        int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
        // The four bilinear weights sum to 1 before the 1.6 boost. At x = 2.25 on a whole y, pixel
        // 2 gets 1.2, capped to 1, and pixel 3 gets 0.4. Neighbouring samples overlap, so coverage
        // builds up along the line.
        Blend(ix, iy, (1 - fx) * (1 - fy) * 1.6f, r, g, b);
        Blend(ix + 1, iy, fx * (1 - fy) * 1.6f, r, g, b);
        Blend(ix, iy + 1, (1 - fx) * fy * 1.6f, r, g, b);
        Blend(ix + 1, iy + 1, fx * fy * 1.6f, r, g, b);
    }
}

void Raster::ThickLine(float x0, float y0, float x1, float y1, float width, std::uint8_t r,
                       std::uint8_t g, std::uint8_t b) {
    // The one-pixel line, laid side by side across the width in half-pixel steps.
    const float len = std::hypot(x1 - x0, y1 - y0);
    // Unit normal of the line. A zero-length line gets a zero normal instead of a division by
    // zero.
    const float nx = len > 0.0f ? -(y1 - y0) / len : 0.0f, ny = len > 0.0f ? (x1 - x0) / len : 0.0f;
    const int steps = std::max(0, static_cast<int>(std::floor((width - 1.0f) * 2.0f)));
    for (int i = 0; i <= steps; ++i) {
        // Centres the copies on the line: width 3 gives steps = 4 and offsets -1, -0.5, 0, 0.5 and
        // 1. A width of 1 or less gives one copy at offset 0.
        const float o = 0.5f * static_cast<float>(i) - 0.25f * static_cast<float>(steps);
        Line(x0 + nx * o, y0 + ny * o, x1 + nx * o, y1 + ny * o, r, g, b);
    }
}

// Both corners are inclusive and should be given in ascending order, since a reversed range leaves
// its loop without a pass.
void Raster::Rect(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int x = x0; x <= x1; ++x) {
        Plot(x, y0, r, g, b);
        Plot(x, y1, r, g, b);
    }
    for (int y = y0; y <= y1; ++y) {
        Plot(x0, y, r, g, b);
        Plot(x1, y, r, g, b);
    }
}

void Raster::Text(int x, int y, const std::string& s, int scale, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b) {
    for (size_t i = 0; i < s.size(); ++i) {
        char ch = s[i];
        auto it = Font().find(ch);
        // The exact character is tried first so that x, y and z keep their small glyphs; other
        // lower-case letters fall back to capitals. The unsigned char cast is needed because
        // toupper is undefined for negative values other than EOF.
        if (it == Font().end())
            it = Font().find(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
        if (it == Font().end())
            continue; // spaces and unknown characters
        // The position comes from the index, so skipped characters still take a cell of five dots
        // plus one gap, matching TextWidth. At scale 2, character 3 starts 36 pixels in.
        int ox = x + static_cast<int>(i) * 6 * scale;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if ((it->second[static_cast<size_t>(row)] >> (4 - col)) & 1) {
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            Plot(ox + col * scale + dx, y + row * scale + dy, r, g, b);
                }
            }
        }
    }
}

bool Raster::WritePng(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // With no handlers given, a libpng error in the calls below jumps back to this setjmp, which
    // then returns non-zero and enters the cleanup. The null tests come first so that png_jmpbuf
    // is not used on a null struct. A partly written file stays on disk.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height_; ++y)
        png_write_row(png, &pixels_[static_cast<size_t>(y * width_ * 3)]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a write that fails this late, as on a full disk, still
    // gives false.
    return std::fclose(f) == 0;
}
