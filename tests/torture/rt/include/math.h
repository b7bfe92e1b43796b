/* The few math functions the tests call (math.c), in double precision. */
#ifndef TORTURE_MATH_H
#define TORTURE_MATH_H
#define HUGE_VAL (__builtin_huge_val())
#define INFINITY (__builtin_inff())
#define NAN (__builtin_nanf(""))
#define signbit(x) __builtin_signbit(x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf_sign(x)
#define isfinite(x) __builtin_isfinite(x)
double fabs(double x);
double floor(double x);
double ceil(double x);
double pow(double x, double y);
double exp(double x);
double sin(double x);
double cbrt(double x);
double sqrt(double x);
double ldexp(double x, int e);
#endif
