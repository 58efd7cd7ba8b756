// A small RGB raster for propview: lines, crosses and a 5x7 pixel font,
// written out as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Raster {
public:
    Raster(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Plot(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // An antialiased line of one pixel width.
    void Line(float x0, float y0, float x1, float y1, std::uint8_t r, std::uint8_t g,
              std::uint8_t b);
    // An antialiased line `width` pixels wide.
    void ThickLine(float x0, float y0, float x1, float y1, float width, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b);
    void Rect(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // Text with its top-left corner at (x, y), `scale` pixels per font dot.
    void Text(int x, int y, const std::string& s, int scale, std::uint8_t r, std::uint8_t g,
              std::uint8_t b);
    static int TextWidth(const std::string& s, int scale) {
        return static_cast<int>(s.size()) * 6 * scale;
    }
    // False when the file cannot be written.
    bool WritePng(const std::string& path) const;

private:
    void Blend(int x, int y, float a, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};
