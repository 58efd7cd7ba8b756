// The host's assertion reporter.
#pragma once

// Reports a failed assertion at `line` of source `file`. The host shows it
// and carries on.
void assert1(int line, const char* file);

#define DbgAssertAt(expr, file, line)                                                              \
    do {                                                                                           \
        if (!(expr))                                                                               \
            assert1((line), (file));                                                               \
    } while (0)
