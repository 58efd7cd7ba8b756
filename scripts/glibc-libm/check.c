/* Prints a hash of the results of glibc's float functions over many
   inputs, one line a function, so that the Windows library's results can
   be compared with the system's on GNU/Linux:

     check <stride> [sse2|fma]

   Unary functions take every <stride>-th float bit pattern (1: all 2^32);
   the two-argument ones as many pairs from a fixed pseudo-random sequence.
   Built for GNU/Linux it calls the system's libm (which picks its variant
   itself; GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA makes it take the
   plain one); built for Windows, glibcmath.dll's functions, the variant
   named or else the one the library picks.  */
#define _GNU_SOURCE 1 /* sincosf */
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
__declspec(dllimport) float glibc_sinf(float);
__declspec(dllimport) float glibc_cosf(float);
__declspec(dllimport) void glibc_sincosf(float, float*, float*);
__declspec(dllimport) float glibc_powf(float, float);
__declspec(dllimport) float glibc_sinf_sse2(float);
__declspec(dllimport) float glibc_cosf_sse2(float);
__declspec(dllimport) void glibc_sincosf_sse2(float, float*, float*);
__declspec(dllimport) float glibc_powf_sse2(float, float);
__declspec(dllimport) float glibc_sinf_fma(float);
__declspec(dllimport) float glibc_cosf_fma(float);
__declspec(dllimport) void glibc_sincosf_fma(float, float*, float*);
__declspec(dllimport) float glibc_powf_fma(float, float);
__declspec(dllimport) float glibc_acosf(float);
__declspec(dllimport) float glibc_asinf(float);
__declspec(dllimport) float glibc_atanf(float);
__declspec(dllimport) float glibc_atan2f(float, float);
__declspec(dllimport) float glibc_tanf(float);
static float (*f_sinf)(float) = glibc_sinf;
static float (*f_cosf)(float) = glibc_cosf;
static void (*f_sincosf)(float, float*, float*) = glibc_sincosf;
static float (*f_powf)(float, float) = glibc_powf;
static float (*f_acosf)(float) = glibc_acosf;
static float (*f_asinf)(float) = glibc_asinf;
static float (*f_atanf)(float) = glibc_atanf;
static float (*f_atan2f)(float, float) = glibc_atan2f;
static float (*f_tanf)(float) = glibc_tanf;
#else
static float (*f_sinf)(float) = sinf;
static float (*f_cosf)(float) = cosf;
static void (*f_sincosf)(float, float*, float*) = sincosf;
static float (*f_powf)(float, float) = powf;
static float (*f_acosf)(float) = acosf;
static float (*f_asinf)(float) = asinf;
static float (*f_atanf)(float) = atanf;
static float (*f_atan2f)(float, float) = atan2f;
static float (*f_tanf)(float) = tanf;
#endif

static uint64_t mix(uint64_t h, float v) {
    uint32_t b;
    memcpy(&b, &v, sizeof b);
    /* Every NaN counts as one: their payloads are no result.  */
    if ((b & 0x7f800000) == 0x7f800000 && (b & 0x007fffff) != 0)
        b = 0x7fc00000;
    for (int i = 0; i < 4; ++i)
        h = (h ^ ((b >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    return h;
}

static float as_float(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

static uint64_t next(uint64_t* s) {
    *s ^= *s << 13;
    *s ^= *s >> 7;
    *s ^= *s << 17;
    return *s;
}

int main(int argc, char** argv) {
    uint64_t stride = argc > 1 ? strtoull(argv[1], NULL, 10) : 65537;
    if (stride == 0)
        stride = 1;
#ifdef _WIN32
    if (argc > 2 && strcmp(argv[2], "sse2") == 0) {
        f_sinf = glibc_sinf_sse2;
        f_cosf = glibc_cosf_sse2;
        f_sincosf = glibc_sincosf_sse2;
        f_powf = glibc_powf_sse2;
    } else if (argc > 2 && strcmp(argv[2], "fma") == 0) {
        f_sinf = glibc_sinf_fma;
        f_cosf = glibc_cosf_fma;
        f_sincosf = glibc_sincosf_fma;
        f_powf = glibc_powf_fma;
    }
#endif
    float (*unary[])(float) = {f_sinf, f_cosf, f_acosf, f_asinf, f_atanf, f_tanf};
    const char* unary_names[] = {"sinf", "cosf", "acosf", "asinf", "atanf", "tanf"};
    uint64_t h[6], hs = 0xcbf29ce484222325ull;
    for (int k = 0; k < 6; ++k)
        h[k] = 0xcbf29ce484222325ull;
    uint64_t count = 0;
    for (uint64_t b = 0; b < (1ull << 32); b += stride, ++count) {
        float x = as_float((uint32_t)b), s, c;
        for (int k = 0; k < 6; ++k)
            h[k] = mix(h[k], unary[k](x));
        f_sincosf(x, &s, &c);
        hs = mix(mix(hs, s), c);
    }
    for (int k = 0; k < 6; ++k)
        printf("%s %" PRIu64 " %016" PRIx64 "\n", unary_names[k], count, h[k]);
    printf("sincosf %" PRIu64 " %016" PRIx64 "\n", count, hs);
    /* Two arguments: random bit patterns, and powers of moderate numbers
       (where pow's results are neither 0, 1 nor infinite).  */
    uint64_t hp = 0xcbf29ce484222325ull, ha = hp, seed = 0x9e3779b97f4a7c15ull;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t r = next(&seed);
        float x = as_float((uint32_t)r), y = as_float((uint32_t)(r >> 32));
        ha = mix(ha, f_atan2f(x, y));
        hp = mix(hp, f_powf(x, y));
        float m = (float)(r % 1000000) / 1000.0f;
        float e = (float)((int64_t)((r >> 20) % 4000) - 2000) / 100.0f;
        hp = mix(hp, f_powf(m, e));
    }
    printf("atan2f %" PRIu64 " %016" PRIx64 "\n", count, ha);
    printf("powf %" PRIu64 " %016" PRIx64 "\n", count * 2, hp);
    return 0;
}
