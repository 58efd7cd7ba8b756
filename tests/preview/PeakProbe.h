// The most memory held at once through the global operator new between
// Start() and Stop(), above what was held at Start(). The replacement
// operators live in PeakProbe.cpp and serve the whole test program; a
// block's size is the allocator's own (no header, so that blocks made and
// freed across modules stay what malloc made). Under AddressSanitizer the
// operators are its own and the probe answers 0.
#pragma once

#include <cstddef>

namespace peakprobe {

void Start();
// Returns the largest number of bytes held at once since Start(), beyond
// those held when it was called.
std::size_t Stop();

} // namespace peakprobe
