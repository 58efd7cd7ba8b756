/* The float functions of glibc's libm that Assimp calls, under names of
   their own (glibc_sinf, ...), so that a program built for Windows computes
   with them the very bits the same program computes on GNU/Linux.

   glibc on x86_64 picks between two builds of sinf, cosf, sincosf and powf
   when it loads: one compiled with FMA and AVX2 where the processor and the
   system support both, the plain SSE2 one elsewhere; the two can differ in
   the last bit. This library carries both builds and picks the same way.
   The others (acosf, asinf, atanf, atan2f, tanf) have one build there and
   here. The variants are exported too, for the check that compares every
   one with glibc's own.  */

#include <errno.h>

#define GLIBCMATH_EXPORT __attribute__((dllexport))

float __sinf_sse2(float);
float __sinf_fma(float);
float __cosf_sse2(float);
float __cosf_fma(float);
void __sincosf_sse2(float, float*, float*);
void __sincosf_fma(float, float*, float*);
float __powf_sse2(float, float);
float __powf_fma(float, float);
float __ieee754_acosf(float);
float __ieee754_asinf(float);
float __ieee754_atan2f(float, float);
float __atanf(float);
float __tanf(float);

static float (*sinf_impl)(float) = __sinf_sse2;
static float (*cosf_impl)(float) = __cosf_sse2;
static void (*sincosf_impl)(float, float*, float*) = __sincosf_sse2;
static float (*powf_impl)(float, float) = __powf_sse2;

/* glibc's test (sysdeps/x86_64/fpu/multiarch/ifunc-fma.h): FMA and AVX2
   both usable, the system saving the AVX state included.  */
__attribute__((constructor)) static void choose(void) {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2")) {
        sinf_impl = __sinf_fma;
        cosf_impl = __cosf_fma;
        sincosf_impl = __sincosf_fma;
        powf_impl = __powf_fma;
    }
}

GLIBCMATH_EXPORT int glibc_math_uses_fma(void) {
    return sinf_impl == __sinf_fma;
}

GLIBCMATH_EXPORT float glibc_sinf(float x) {
    return sinf_impl(x);
}

GLIBCMATH_EXPORT float glibc_cosf(float x) {
    return cosf_impl(x);
}

GLIBCMATH_EXPORT void glibc_sincosf(float x, float* s, float* c) {
    sincosf_impl(x, s, c);
}

GLIBCMATH_EXPORT float glibc_powf(float x, float y) {
    return powf_impl(x, y);
}

/* glibc's wrappers around these set errno for domain and range errors and
   return the kernel's result unchanged; errno is set here the same way.  */
GLIBCMATH_EXPORT float glibc_acosf(float x) {
    if (__builtin_isgreater(__builtin_fabsf(x), 1.0f))
        errno = EDOM;
    return __ieee754_acosf(x);
}

GLIBCMATH_EXPORT float glibc_asinf(float x) {
    if (__builtin_isgreater(__builtin_fabsf(x), 1.0f))
        errno = EDOM;
    return __ieee754_asinf(x);
}

GLIBCMATH_EXPORT float glibc_atan2f(float y, float x) {
    float z = __ieee754_atan2f(y, x);
    if (z == 0.0f && y != 0.0f && __builtin_isfinite(x))
        errno = ERANGE;
    return z;
}

GLIBCMATH_EXPORT float glibc_atanf(float x) {
    return __atanf(x);
}

GLIBCMATH_EXPORT float glibc_tanf(float x) {
    return __tanf(x);
}

#define VARIANT(name, type, params, args)                                                          \
    GLIBCMATH_EXPORT type glibc_##name params {                                                    \
        return __##name args;                                                                      \
    }
VARIANT(sinf_sse2, float, (float x), (x))
VARIANT(sinf_fma, float, (float x), (x))
VARIANT(cosf_sse2, float, (float x), (x))
VARIANT(cosf_fma, float, (float x), (x))
VARIANT(sincosf_sse2, void, (float x, float* s, float* c), (x, s, c))
VARIANT(sincosf_fma, void, (float x, float* s, float* c), (x, s, c))
VARIANT(powf_sse2, float, (float x, float y), (x, y))
VARIANT(powf_fma, float, (float x, float y), (x, y))
