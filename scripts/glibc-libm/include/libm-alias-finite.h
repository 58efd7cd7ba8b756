/* The public names come from glibcmath.c: no aliases here.  */
#define libm_alias_finite(from, to)
