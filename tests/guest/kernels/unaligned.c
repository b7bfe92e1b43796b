/* Unaligned word copies: words read and written at every byte offset through a
 * packed type, which MIPS compilers turn into LWL/LWR and SWL/SWR. */
#include "kernel.h"

struct __attribute__((packed, may_alias)) word {
    unsigned v;
};

static unsigned char src[2048 + 8], dst[2048 + 8];

static void copy(unsigned char *d, const unsigned char *s, unsigned n) {
    for (; n >= 4; n -= 4, d += 4, s += 4) ((struct word *)d)->v = ((const struct word *)s)->v;
    while (n--) *d++ = *s++;
}

unsigned kernel(unsigned size) {
    unsigned x = 3, acc = 0;
    for (unsigned i = 0; i < sizeof src; ++i) src[i] = (unsigned char)(lcg(&x) >> 24);
    for (unsigned round = 0; round < size; ++round) {
        const unsigned so = round & 3, dof = (round >> 2) & 3;
        const unsigned n = 1024 + (lcg(&x) >> 22);
        copy(dst + dof, src + so, n);
        for (unsigned i = 0; i + 4 <= n; i += 4) {
            acc = rotl(acc, 5) ^ ((const struct word *)(dst + dof + i))->v;
        }
        acc += dst[dof + n - 1];
        src[(round * 7) & 2047] ^= (unsigned char)acc;
    }
    return acc;
}
