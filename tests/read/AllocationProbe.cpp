/*
 * Every plain `operator new` call passes through here, and while `gProbing` is set its requested
 * size can raise `gLargest`. Start clears the maximum before recording begins, and Stop ends
 * recording before returning it.
 */
#include "AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {
bool gProbing = false;
std::size_t gLargest = 0;
} // namespace

namespace allocprobe {

void Start() {
    gLargest = 0;
    gProbing = true;
}

std::size_t Stop() {
    gProbing = false;
    return gLargest;
}

} // namespace allocprobe

void* operator new(std::size_t size) {
    if (gProbing && size > gLargest)
        gLargest = size;
    // malloc(0) may return null, which would look like a failure, so a zero size asks for one
    // byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
