// VGFEXP_ASAN is defined when the test is built with AddressSanitizer, by
// GCC (__SANITIZE_ADDRESS__) or by Clang (__has_feature). Its allocator ends
// the process on a failed allocation instead of throwing, and it sees reads
// past a buffer, so a few outcomes differ in such a build.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VGFEXP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VGFEXP_ASAN 1
#endif
#endif
