// Records the largest single allocation made through the global operator new
// between Start() and Stop(). The replacement operators live in their own
// file, AllocationProbe.cpp, and serve the whole test program.
#pragma once

#include <cstddef>

namespace allocprobe {

void Start();
// Returns the largest size asked of operator new since Start().
std::size_t Stop();

} // namespace allocprobe
