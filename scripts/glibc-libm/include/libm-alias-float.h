/* The public names come from glibcmath.c: no aliases here.  */
#define libm_alias_float(from, to)
#define libm_alias_float_other(from, to)
