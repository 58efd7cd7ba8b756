/* What the float functions of glibc's libm (sysdeps/ieee754/flt-32) take
   from glibc's internal headers, for building them outside glibc.  */
#ifndef GLIBCMATH_MATH_PRIVATE_H
#define GLIBCMATH_MATH_PRIVATE_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

#define attribute_hidden
#define __glibc_likely(cond) __builtin_expect((cond), 1)
#define __glibc_unlikely(cond) __builtin_expect((cond), 0)
#define __set_errno(e) (errno = (e))
#define strong_alias(name, aliasname)

/* The bits of a float as an integer and back.  */
#define GET_FLOAT_WORD(i, d)                                                                       \
    do {                                                                                           \
        float get_float_word_f_ = (d);                                                             \
        memcpy(&(i), &get_float_word_f_, sizeof(float));                                           \
    } while (0)
#define SET_FLOAT_WORD(d, i)                                                                       \
    do {                                                                                           \
        uint32_t set_float_word_i_ = (i);                                                          \
        memcpy(&(d), &set_float_word_i_, sizeof(float));                                           \
    } while (0)

/* glibc's <math.h> has issignaling; only floats ask here.  */
static inline int glibcmath_issignalingf(float x) {
    uint32_t i;
    memcpy(&i, &x, sizeof i);
    return (i & 0x7fc00000) == 0x7f800000 && (i & 0x003fffff) != 0;
}
#define issignaling(x) glibcmath_issignalingf(x)

float __ieee754_acosf(float);
float __ieee754_asinf(float);
float __ieee754_atan2f(float, float);
float __atanf(float);
float __tanf(float);
float __kernel_tanf(float, float, int);

#include <math-narrow-eval.h>

#endif
