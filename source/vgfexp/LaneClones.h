// VGFEXP_LANE_CLONES marks a function whose loops run independent lanes side
// by side (the same operations in each lane as one item alone would take).
#pragma once

#include <cmath> // defines __GLIBC__ where glibc is the C library

// On x86 processors with AVX the lane loops run eight lanes to an
// instruction instead of four; the operations, and so the bits, are the same
// (no multiply and add is fused: the build forbids contraction).
//
// GCC only: GCC gives a cloned function one symbol that callers in other
// files reach through the header's plain declaration. Clang names the clones
// apart and leaves such callers undefined (the tests call InverseLanes and
// BindPoseBatch directly), so a Clang build runs the lanes four to an
// instruction, with the same bits.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__)) &&      \
    defined(__ELF__) && defined(__GLIBC__) && !defined(__AVX__)
#define VGFEXP_LANE_CLONES __attribute__((target_clones("avx", "default")))
#else
#define VGFEXP_LANE_CLONES
#endif
