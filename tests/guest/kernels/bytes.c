/* Byte and halfword loads and stores, signed and unsigned: scatter, a histogram
 * and sums that depend on sign extension. */
#include "kernel.h"

static unsigned char bytes[4096];
static short halves[2048];
static unsigned short counts[256];

unsigned kernel(unsigned size) {
    unsigned x = 7, acc = 0;
    for (unsigned round = 0; round < size; ++round) {
        for (unsigned i = 0; i < 512; ++i) {
            const unsigned r = lcg(&x);
            /* The masks keep each index inside its array, so no draw can write out of bounds. */
            bytes[(r >> 8) & 4095] = (unsigned char)(r >> 24);
            halves[(r >> 4) & 2047] = (short)(r >> 16);
        }
        for (unsigned i = 0; i < 256; ++i) counts[i] = 0;
        for (unsigned i = 0; i < 4096; ++i) {
            /* A count cannot exceed 4096, so the halfword never wraps. */
            counts[bytes[i]]++;
            /* The cast through signed char sign-extends: byte 0xFF at i = 2 adds -1 * 3, that is
               0xFFFFFFFD modulo 2^32, where an unsigned load would add 765. */
            acc += (unsigned)(signed char)bytes[i] * (i | 1u);
        }
        for (unsigned i = 0; i < 2048; i += 2) {
            acc ^= (unsigned)(halves[i] * 3 + halves[i + 1]);
            halves[i] = (short)(halves[i] >> 1);
            acc = rotl(acc, 3) + (unsigned short)halves[i + 1];
        }
        for (unsigned i = 0; i < 256; ++i) acc += counts[i] * (i + 1u);
    }
    return acc;
}
