// PNG files of a canvas: written through libpng (one picture) or chunk by
// chunk with zlib (an animated picture), and read back through libpng.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "raster/Canvas.h"

namespace vgfraster {

// PNG files. Both write a temporary file beside `path` and rename it, so a
// failure leaves neither a partial file nor a damaged older one; on failure
// they return false and set `error`.
bool WritePng(const Canvas& canvas, const std::string& path, std::string& error);
// An animated PNG: every frame the same size, each shown for
// delayNumerator / delayDenominator seconds, looping.
// frame(i) draws frame i of frameCount; only one frame is held at a time.
bool WriteAnimatedPng(std::size_t frameCount, const std::function<Canvas(std::size_t)>& frame,
                      unsigned delayNumerator, unsigned delayDenominator, const std::string& path,
                      std::string& error);
// Reads an 8-bit RGB or RGBA PNG (alpha dropped), for tests and tools.
bool ReadPng(const std::string& path, Canvas& out, std::string& error);

} // namespace vgfraster
