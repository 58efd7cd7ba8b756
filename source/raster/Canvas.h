// An RGB picture with a depth buffer, and the few things the pictures of the
// preview and of propview are drawn with: filled triangles, lines (exact
// pixels, or antialiased over a blend), dots and 5x7 text. Screen positions
// are in pixels with y down; pixel (x, y) covers [x, x + 1) x [y, y + 1) and
// its centre is (x + 0.5, y + 0.5). The depth buffer is made the first time a
// triangle needs it, so a picture of lines alone holds none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vgfraster {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// A rectangle of pixels: x0 <= x < x1, y0 <= y < y1.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Sub-pixel steps of the triangle rasteriser: corners snap to 1/16 pixel.
inline constexpr int kSubPixel = 16;

// One corner of a triangle on the screen: position in 1/16 pixels, depth
// (smaller is nearer) and the colour it gets there.
struct ScreenCorner {
    long long x = 0, y = 0;
    double depth = 0.0;
};

class Canvas {
public:
    Canvas(int width, int height, Rgb background);
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb At(int x, int y) const;
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; } // RGB rows, top first
    Rect Bounds() const { return {0, 0, width_, height_}; }

    void Set(int x, int y, Rgb c); // ignores pixels outside the picture
    void FillRect(const Rect& r, Rgb c);
    // Sets every depth in r to "nothing drawn yet".
    void ClearDepth(const Rect& r);

    // Fills the pixels of r whose centres lie inside the triangle, or on an
    // edge that is a top or a left edge (so two triangles that share an edge
    // fill each pixel along it once). A pixel is written where the depth at
    // its centre is nearer than what is there; `shade` gives its colour from
    // the barycentric weights of corners a, b, c.
    template <typename Shade>
    void Triangle(const Rect& clip, const ScreenCorner& a, const ScreenCorner& b,
                  const ScreenCorner& c, Shade&& shade);

    // A line between two pixels (Bresenham), `thickness` pixels wide, inside
    // clip; no depth test.
    void Line(const Rect& clip, int x0, int y0, int x1, int y1, int thickness, Rgb c);
    // An antialiased line one pixel wide: samples every half pixel along it,
    // each blended into the four pixels nearest to it by their share of it
    // (times 1.6, so that a line across pixel centres looks solid); ignores
    // pixels outside the picture.
    void SmoothLine(float x0, float y0, float x1, float y1, Rgb c);
    // An antialiased line `width` pixels wide: the one-pixel line laid side by
    // side across the width in half-pixel steps.
    void SmoothLine(float x0, float y0, float x1, float y1, float width, Rgb c);
    // Mixes c into pixel (x, y) by `alpha` (clamped to 1; nothing at 0 or
    // below), rounding each channel to the nearest value.
    void Blend(int x, int y, float alpha, Rgb c);
    // A filled disc of the given radius around pixel (x, y), inside clip.
    void Dot(const Rect& clip, int x, int y, int radius, Rgb c);
    // Text with its top-left corner at (x, y), `scale` pixels per font dot.
    void Text(const Rect& clip, int x, int y, const std::string& text, int scale, Rgb c);
    static int TextWidth(const std::string& text, int scale);
    static int TextHeight(int scale);

    // Copies another canvas's pixels into this one with its top-left at (x, y).
    void Paste(const Canvas& other, int x, int y);

    // The work of the triangles drawn so far: one unit for each row of a
    // triangle's clipped bounding box and one for each pixel tested in the
    // row's span. Once it passes the budget (unbounded unless set), further
    // triangles are not drawn and Exhausted() says so.
    void SetWorkBudget(std::uint64_t units) { budget_ = units; }
    std::uint64_t Work() const { return work_; }
    bool Exhausted() const { return work_ > budget_; }

private:
    void NeedDepth();

    int width_, height_;
    std::vector<std::uint8_t> pixels_;
    std::vector<double> depth_;
    std::uint64_t work_ = 0;
    std::uint64_t budget_ = ~std::uint64_t{0};
};

// ---------------------------------------------------------------------------

template <typename Shade>
void Canvas::Triangle(const Rect& clip, const ScreenCorner& a, const ScreenCorner& b0,
                      const ScreenCorner& c0, Shade&& shade) {
    // Edge function of the edge p -> q at s: positive on its inner side once
    // the corners are ordered so that the doubled area is positive.
    auto edge = [](const ScreenCorner& p, const ScreenCorner& q, long long sx, long long sy) {
        return (q.x - p.x) * (sy - p.y) - (q.y - p.y) * (sx - p.x);
    };
    const ScreenCorner* b = &b0;
    const ScreenCorner* c = &c0;
    long long area = edge(a, *b, c->x, c->y);
    bool swapped = false;
    if (area == 0)
        return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
        swapped = true;
    }
    // With y down and the inside on the positive side, an edge going up is a
    // left edge and a horizontal edge going right is a top edge.
    auto topLeft = [](const ScreenCorner& p, const ScreenCorner& q) {
        const long long dy = q.y - p.y;
        return dy < 0 || (dy == 0 && q.x > p.x);
    };
    NeedDepth();
    const bool tl0 = topLeft(*b, *c), tl1 = topLeft(*c, a), tl2 = topLeft(a, *b);
    auto floorDiv = [](long long v) {
        return v >= 0 ? v / kSubPixel : -((-v + kSubPixel - 1) / kSubPixel);
    };
    long long minX = std::min(a.x, std::min(b->x, c->x)),
              maxX = std::max(a.x, std::max(b->x, c->x));
    long long minY = std::min(a.y, std::min(b->y, c->y)),
              maxY = std::max(a.y, std::max(b->y, c->y));
    const long long px0 = std::max<long long>(clip.x0, std::max<long long>(0, floorDiv(minX)));
    const long long px1 = std::min<long long>(std::min(clip.x1, width_) - 1, floorDiv(maxX));
    const long long py0 = std::max<long long>(clip.y0, std::max<long long>(0, floorDiv(minY)));
    const long long py1 = std::min<long long>(std::min(clip.y1, height_) - 1, floorDiv(maxY));
    const double inverseArea = 1.0 / static_cast<double>(area);
    if (Exhausted())
        return;
    // floor(v / d) for d > 0.
    auto floorBy = [](long long v, long long d) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
    for (long long py = py0; py <= py1; ++py) {
        const long long sy = py * kSubPixel + kSubPixel / 2;
        // The pixels of the row where every edge function is >= 0: each is
        // C - D * sx along the row, so each edge bounds sx on one side. The
        // pixels between are still tested one by one (for the top-left rule),
        // but a long thin triangle costs its length, not its bounding box.
        long long lo = px0, hi = px1;
        for (const auto& [p, q] :
             {std::pair<const ScreenCorner*, const ScreenCorner*>{b, c}, {c, &a}, {&a, b}}) {
            const long long dy = q->y - p->y;
            const long long cst = (q->x - p->x) * (sy - p->y) + dy * p->x;
            if (dy == 0) {
                if (cst < 0)
                    hi = lo - 1;
            } else if (dy > 0) { // sx <= cst / dy
                hi = std::min(hi, floorBy(floorBy(cst, dy) - kSubPixel / 2, kSubPixel));
            } else {                                        // sx >= cst / dy = -cst / -dy
                const long long least = -floorBy(cst, -dy); // ceil(-cst / -dy)
                lo = std::max(lo, -floorBy(kSubPixel / 2 - least, kSubPixel));
            }
        }
        work_ += 1 + static_cast<std::uint64_t>(hi >= lo ? hi - lo + 1 : 0);
        for (long long px = lo; px <= hi; ++px) {
            const long long sx = px * kSubPixel + kSubPixel / 2;
            const long long w0 = edge(*b, *c, sx, sy);
            const long long w1 = edge(*c, a, sx, sy);
            const long long w2 = edge(a, *b, sx, sy);
            if (w0 < 0 || w1 < 0 || w2 < 0)
                continue;
            if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2))
                continue;
            const double la = static_cast<double>(w0) * inverseArea;
            double lb = static_cast<double>(w1) * inverseArea;
            double lc = static_cast<double>(w2) * inverseArea;
            const double depth = la * a.depth + lb * b->depth + lc * c->depth;
            const std::size_t i = static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                                  static_cast<std::size_t>(px);
            if (!(depth < depth_[i]))
                continue;
            depth_[i] = depth;
            if (swapped)
                std::swap(lb, lc);
            const Rgb colour = shade(la, lb, lc);
            pixels_[i * 3] = colour.r;
            pixels_[i * 3 + 1] = colour.g;
            pixels_[i * 3 + 2] = colour.b;
        }
    }
}

} // namespace vgfraster
