#include "PeakProbe.h"

#include "support/Sanitizers.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

#if !defined(VGFEXP_ASAN)
// A block's size as the allocator knows it. No header is put in front of
// a block: a block may be made by code that does not go through these
// operators and freed by code that does (on Windows each DLL has operators
// of its own: the stand-in host's strings are freed by the program), so
// what is freed must be exactly what malloc gave.
std::size_t BlockSize(void* block) {
#if defined(_WIN32)
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}
#endif

// Signed: blocks made elsewhere and freed here take from it.
std::atomic<long long> gHeld{0};
std::atomic<long long> gBase{0};
std::atomic<long long> gPeak{0};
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
    const long long grown = gPeak.load() - gBase.load();
    return grown > 0 ? static_cast<std::size_t>(grown) : 0;
}

} // namespace peakprobe

// AddressSanitizer's own operators must stay in place (it pairs each block
// with the operator that made it, across the module and the program): in
// such a build nothing is counted and the probe answers 0.
#if !defined(VGFEXP_ASAN)

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    const long long held = gHeld += static_cast<long long>(BlockSize(block));
    if (gProbing) {
        long long peak = gPeak.load();
        while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
        }
    }
    return block;
}

void operator delete(void* p) noexcept {
    if (p == nullptr)
        return;
    gHeld -= static_cast<long long>(BlockSize(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

#endif // !defined(VGFEXP_ASAN)
