#include "PeakProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The block's size, kept in front of it; the header keeps the block aligned
// as malloc aligns.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<std::size_t> gHeld{0};
std::atomic<std::size_t> gBase{0};
std::atomic<std::size_t> gPeak{0};
std::atomic<bool> gProbing{false};

} // namespace

namespace peakprobe {

void Start() {
    gBase = gHeld.load();
    gPeak = gHeld.load();
    gProbing = true;
}

std::size_t Stop() {
    gProbing = false;
    return gPeak.load() - gBase.load();
}

} // namespace peakprobe

void* operator new(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t held = gHeld += size;
    if (gProbing) {
        std::size_t peak = gPeak.load();
        while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
        }
    }
    return static_cast<char*>(block) + kHeader;
}

void operator delete(void* p) noexcept {
    if (p == nullptr)
        return;
    void* block = static_cast<char*>(p) - kHeader;
    gHeld -= *static_cast<std::size_t*>(block);
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
