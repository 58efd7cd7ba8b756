/*
 * Draws into a picture of three bytes per pixel and manages the depth buffer that the Triangle
 * template tests against. FillRect, Line, Dot, Text and Paste write through Set and both
 * SmoothLine forms through Blend; those two drop pixels outside the picture, so shapes may hang
 * over its edge. None of them reads or writes depth, so lines or labels meant to show over a mesh
 * must be drawn after its triangles.
 */
#include "raster/Canvas.h"

#include <cmath>
#include <limits>

#include "raster/Font.h"

namespace vgfraster {

// Members are initialised in the order the class declares them, so width_ and height_ are already
// clamped when pixels_ is sized from them.
Canvas::Canvas(int width, int height, Rgb background)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3) {
    for (std::size_t i = 0; i < pixels_.size(); i += 3) {
        pixels_[i] = background.r;
        pixels_[i + 1] = background.g;
        pixels_[i + 2] = background.b;
    }
}

Rgb Canvas::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
}

void Canvas::Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(x)) *
                          3;
    pixels_[i] = c.r;
    pixels_[i + 1] = c.g;
    pixels_[i + 2] = c.b;
}

void Canvas::FillRect(const Rect& r, Rgb c) {
    for (int y = std::max(0, r.y0); y < std::min(height_, r.y1); ++y)
        for (int x = std::max(0, r.x0); x < std::min(width_, r.x1); ++x)
            Set(x, y, c);
}

void Canvas::NeedDepth() {
    // Infinity lets any finite depth win the first test at a pixel. Later calls keep the buffer,
    // so triangles still see earlier depths.
    if (depth_.empty())
        depth_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                      std::numeric_limits<double>::infinity());
}

void Canvas::ClearDepth(const Rect& r) {
    if (depth_.empty())
        return; // nothing drawn with depth yet
    for (int y = std::max(0, r.y0); y < std::min(height_, r.y1); ++y)
        for (int x = std::max(0, r.x0); x < std::min(width_, r.x1); ++x)
            depth_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)] = std::numeric_limits<double>::infinity();
}

namespace {

// Set checks only the picture's bounds, so this test is what keeps a drawing out of the
// neighbouring panel.
bool Inside(const Rect& clip, int x, int y) {
    return x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
}

} // namespace

void Canvas::Line(const Rect& clip, int x0, int y0, int x1, int y1, int thickness, Rgb c) {
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int dy = y1 > y0 ? y0 - y1 : y1 - y0; // negative
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // The brush is a square of offsets lo to hi: thickness 1 gives 0 to 0, 2 gives 0 to 1, 3 gives
    // -1 to 1.
    const int lo = -(thickness - 1) / 2;
    const int hi = thickness / 2;
    // A line far outside the clip is not walked pixel by pixel.
    const long long limit = 1LL << 20;
    if (x0 < -limit || x0 > limit || y0 < -limit || y0 > limit || x1 < -limit || x1 > limit ||
        y1 < -limit || y1 > limit)
        return;
    // dy is held negative so that one error term serves both axes. From (0, 0) to (3, 1) err
    // starts at 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    int err = dx + dy;
    int x = x0, y = y0;
    for (;;) {
        for (int oy = lo; oy <= hi; ++oy)
            for (int ox = lo; ox <= hi; ++ox)
                if (Inside(clip, x + ox, y + oy))
                    Set(x + ox, y + oy, c);
        if (x == x1 && y == y1)
            break;
        // Taken before either step, so x and y can both advance in one round.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Canvas::Blend(int x, int y, float alpha, Rgb c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0.0f)
        return;
    alpha = std::min(alpha, 1.0f);
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                static_cast<std::size_t>(x)) *
                               3];
    const std::uint8_t mix[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<std::uint8_t>(std::lround(p[i] * (1.0f - alpha) + mix[i] * alpha));
}

void Canvas::SmoothLine(float x0, float y0, float x1, float y1, Rgb c) {
    const float length = std::hypot(x1 - x0, y1 - y0);
    // At least one step, because u divides by it even when the line has no length.
    const int steps = std::max(1, static_cast<int>(std::ceil(length * 2.0f)));
    for (int i = 0; i <= steps; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(steps);
        const float x = x0 + (x1 - x0) * u, y = y0 + (y1 - y0) * u;
        // floor, unlike a plain cast, also rounds negative positions down. At x = 2.25 on a whole
        // y, column 2 gets 0.75 * 1.6 = 1.2, which Blend clamps to 1, and column 3 gets 0.4.
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
        Blend(ix, iy, (1 - fx) * (1 - fy) * 1.6f, c);
        Blend(ix + 1, iy, fx * (1 - fy) * 1.6f, c);
        Blend(ix, iy + 1, (1 - fx) * fy * 1.6f, c);
        Blend(ix + 1, iy + 1, fx * fy * 1.6f, c);
    }
}

void Canvas::SmoothLine(float x0, float y0, float x1, float y1, float width, Rgb c) {
    const float length = std::hypot(x1 - x0, y1 - y0);
    const float nx = length > 0.0f ? -(y1 - y0) / length : 0.0f;
    const float ny = length > 0.0f ? (x1 - x0) / length : 0.0f;
    // Width 3 gives 4 steps, so o runs -1, -0.5, 0, 0.5, 1; width 1 or less gives one pass at 0.
    const int steps = std::max(0, static_cast<int>(std::floor((width - 1.0f) * 2.0f)));
    for (int i = 0; i <= steps; ++i) {
        const float o = 0.5f * static_cast<float>(i) - 0.25f * static_cast<float>(steps);
        SmoothLine(x0 + nx * o, y0 + ny * o, x1 + nx * o, y1 + ny * o, c);
    }
}

// The added radius in the limit fills out the disc: radius 1 covers all of 3 x 3, and radius 2
// loses only the corners of 5 x 5.
void Canvas::Dot(const Rect& clip, int x, int y, int radius, Rgb c) {
    for (int oy = -radius; oy <= radius; ++oy)
        for (int ox = -radius; ox <= radius; ++ox)
            if (ox * ox + oy * oy <= radius * radius + radius && Inside(clip, x + ox, y + oy))
                Set(x + ox, y + oy, c);
}

void Canvas::Text(const Rect& clip, int x, int y, const std::string& text, int scale, Rgb c) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int gx = x + static_cast<int>(i) * kGlyphAdvance * scale;
        for (int r = 0; r < kGlyphHeight; ++r) {
            const std::uint8_t row = GlyphRow(text[i], r);
            for (int col = 0; col < kGlyphWidth; ++col) {
                // Bit 4 of a glyph row is its leftmost column.
                if (!(row & (0x10 >> col)))
                    continue;
                for (int oy = 0; oy < scale; ++oy)
                    for (int ox = 0; ox < scale; ++ox) {
                        const int px = gx + col * scale + ox, py = y + r * scale + oy;
                        if (Inside(clip, px, py))
                            Set(px, py, c);
                    }
            }
        }
    }
}

// Empty text is handled apart, as the formula would give it a width of -scale.
int Canvas::TextWidth(const std::string& text, int scale) {
    return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

int Canvas::TextHeight(int scale) {
    return kGlyphHeight * scale;
}

// Copies colours only; this canvas's depth and work count stay as they were.
void Canvas::Paste(const Canvas& other, int x, int y) {
    for (int oy = 0; oy < other.height_; ++oy)
        for (int ox = 0; ox < other.width_; ++ox)
            Set(x + ox, y + oy, other.At(ox, oy));
}

} // namespace vgfraster
