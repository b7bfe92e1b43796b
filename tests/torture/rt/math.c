/* The math functions the tests call, in plain double arithmetic (the soft-float
 * routines underneath). Accurate to a few units in the last place, which is what
 * the tests that call them at run time check. */
#include <math.h>

/* A test that defines one of these functions itself keeps its own. */
#define WEAK __attribute__((weak))

WEAK double fabs(double x) { return __builtin_signbit(x) ? -x : x; }

/* Past 2^52 every double is an integer. */
WEAK double floor(double x) {
    if (!(fabs(x) < 4503599627370496.0)) return x;
    double t = (double)(long long)x;
    return t > x ? t - 1 : t;
}

WEAK double ceil(double x) { return -floor(-x); }

WEAK double ldexp(double x, int e) {
    for (; e > 0; --e) x *= 2;
    for (; e < 0; ++e) x /= 2;
    return x;
}

WEAK double sqrt(double x) {
    if (x < 0) return __builtin_nan("");
    if (x == 0 || x != x || x == __builtin_inf()) return x;
    double r = x < 1 ? 1 : x;
    for (int i = 0; i < 2000; ++i) {
        const double next = 0.5 * (r + x / r);
        if (next == r) break;
        r = next;
    }
    return r;
}

WEAK double cbrt(double x) {
    if (x == 0 || x != x) return x;
    const double a = fabs(x);
    double r = a < 1 ? 1 : a;
    for (int i = 0; i < 2000; ++i) {
        const double next = (2 * r + a / (r * r)) / 3;
        if (fabs(next - r) <= 1e-16 * r) {
            r = next;
            break;
        }
        r = next;
    }
    return x < 0 ? -r : r;
}

/* e^x = 2^k * e^r with |r| <= ln2/2, the series for e^r. */
WEAK double exp(double x) {
    if (x != x) return x;
    if (x > 709.8) return __builtin_inf();
    if (x < -745.2) return 0;
    const double ln2 = 0.69314718055994530942;
    const int k = (int)(x / ln2 + (x < 0 ? -0.5 : 0.5));
    const double r = x - k * ln2;
    double term = 1, sum = 1;
    for (int n = 1; n < 30; ++n) {
        term *= r / n;
        sum += term;
    }
    return ldexp(sum, k);
}

/* ln x = 2 atanh((m - 1) / (m + 1)) + e ln2, with m in [1, 2). */
static double log_of(double x) {
    int e = 0;
    while (x >= 2) x /= 2, ++e;
    while (x < 1) x *= 2, --e;
    const double z = (x - 1) / (x + 1), z2 = z * z;
    double term = z, sum = 0;
    for (int n = 1; n < 200; n += 2) {
        sum += term / n;
        term *= z2;
    }
    return 2 * sum + e * 0.69314718055994530942;
}

WEAK double pow(double x, double y) {
    if (y == 0) return 1;
    if (y == (double)(long long)y && fabs(y) < 1e18) {
        long long n = (long long)y;
        const int negative = n < 0;
        if (negative) n = -n;
        double r = 1, b = x;
        for (; n; n >>= 1, b *= b)
            if (n & 1) r *= b;
        return negative ? 1 / r : r;
    }
    if (x < 0) return __builtin_nan("");
    if (x == 0) return y > 0 ? 0 : __builtin_inf();
    return exp(y * log_of(x));
}

/* Reduced to [-pi, pi], then the series. */
WEAK double sin(double x) {
    if (x != x || fabs(x) == __builtin_inf()) return __builtin_nan("");
    const double two_pi = 6.28318530717958647692;
    x -= two_pi * floor(x / two_pi + 0.5);
    double term = x, sum = x;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
