/* Host twin of fpu.S: the same single-precision steps in the same order, for native
 * builds. Built without contraction, so every operation rounds as the guest's does. */
#include <math.h>
#include <string.h>

#include "kernel.h"

static float from_bits(unsigned b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

static unsigned bits(float f) {
    unsigned b;
    memcpy(&b, &f, sizeof b);
    return b;
}

static unsigned ceil_word(float f) {
    const float c = ceilf(f);
    /* Written as a negated range test so that NaN, which fails both comparisons, also takes this
       exit; converting such values to int would be undefined. */
    if (!(c >= -2147483648.0f && c < 2147483648.0f)) return 0x7FFFFFFFu;
    return (unsigned)(int)c;
}

unsigned kernel(unsigned size) {
    unsigned x = 5, sum = 0;
    float acc = 0.0f, f11 = 0.0f;
    for (unsigned n = size * 64; n; --n) {
        /* The shift leaves 23 random bits for the fraction under the exponent of 1.0, so a and b
           lie in [1, 2) and the division and square root never meet zero or a negative. */
        const float a = from_bits((lcg(&x) >> 9) | 0x3F800000u);
        const float b = from_bits((lcg(&x) >> 9) | 0x3F800000u);
        const float s = a + b, p = a * b, q = a / b;
        float d = a - b;
        const float r = sqrtf(p);
        if (d < 0.0f) {
            d = -d;
            sum += 3;
        }
        const float e = fabsf(q - r), qr = q * r;
        acc = acc * 0.5f + qr;
        if (a <= b) sum += 5;
        else sum ^= 0x55;
        sum += ceil_word(p * 1000.0f);
        if (a == b) sum += 1000;
        int rotate = 1;
        /* When s is exactly 2.5, f11 keeps the value of an earlier step and the sum is rotated
           without adding x. */
        if (!(s == 2.5f || isnan(s))) {
            f11 = e;
            rotate = isnan(e) || isnan(qr);
            if (!rotate) sum += x;
        }
        if (rotate) sum = rotl(sum, 1);
        sum = rotl(sum ^ bits(s), 5);
        sum += bits(d);
        sum ^= bits(q);
        sum += bits(r);
        sum ^= bits(f11);
    }
    return sum ^ bits(acc);
}
