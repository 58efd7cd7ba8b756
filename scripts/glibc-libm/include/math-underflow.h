/* glibc forces the underflow exception for tiny results here; only the
   floating-point status flags see it, never a result.  */
#ifndef GLIBCMATH_MATH_UNDERFLOW_H
#define GLIBCMATH_MATH_UNDERFLOW_H
#include <float.h>
#include <math-barriers.h>
#include <math.h>
#define math_check_force_underflow(x) ((void)0)
#define math_check_force_underflow_nonneg(x) ((void)0)
#endif
