/* Integer arithmetic: multiply and divide, signed and unsigned, with the high words
 * of 64-bit products, shifts and a gcd by remainders. */
#include "kernel.h"

static unsigned gcd(unsigned a, unsigned b) {
    while (b) {
        const unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

unsigned kernel(unsigned size) {
    unsigned x = 12345, acc = 0x9E3779B9u;
    for (unsigned i = 0; i < size * 64; ++i) {
        const unsigned r = lcg(&x);
        const int a = (int)r >> 5;                       /* any sign */
        const int b = (int)((r >> 13) | 1);              /* positive */
        const int c = -(int)((r >> 19) | 3);             /* negative */
        const unsigned d = (r >> (i & 15)) | 1;
        acc += (unsigned)(a / b) ^ (unsigned)(a % b);
        acc += (unsigned)(a / c) + (unsigned)(a % c) * 3u;
        acc ^= r / d + r % d;
        const unsigned long long up = (unsigned long long)r * (acc | 1u);
        const long long sp = (long long)a * c;
        acc = rotl(acc, i) + (unsigned)(up >> 32) + (unsigned)(sp >> 32) + (unsigned)sp;
        acc -= (unsigned)((int)acc >> (r & 31)) + (acc << (r >> 27));
        if ((i & 7) == 0) acc += gcd(r | 1u, acc | 1u);
    }
    return acc;
}
