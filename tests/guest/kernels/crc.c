/* Checksums over a byte stream: CRC-32 bit by bit and by table, Adler-32 and a
 * Fletcher sum, on a buffer rewritten from the generator every round. */
#include "kernel.h"

/* Fills the lookup table first, since the table-driven CRC reads it, then runs rounds chained
   through one accumulator. Each round refills the buffer, seeds both CRCs from the accumulator and
   folds in the two sums, so one wrong step carries into later rounds. */
#define N 2048
static unsigned char data[N];
static unsigned table[256];

static unsigned crc_bitwise(const unsigned char *p, int n, unsigned crc) {
    for (int i = 0; i < n; ++i) {
        crc ^= p[i];
        /* The negated low bit is a mask of all ones or zero, so the polynomial applies only when a
           1 is shifted out. */
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
    }
    return crc;
}

static unsigned crc_table(const unsigned char *p, int n, unsigned crc) {
    for (int i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static unsigned adler(const unsigned char *p, int n) {
    unsigned a = 1, b = 0;
    for (int i = 0; i < n; ++i) {
        a += p[i];
        /* One subtraction is enough: at most 65520 + 255 = 65775, below 2 * 65521. */
        if (a >= 65521u) a -= 65521u;
        b += a;
        if (b >= 65521u) b -= 65521u;
    }
    return b << 16 | a;
}

static unsigned fletcher(const unsigned char *p, int n) {
    unsigned s1 = 0, s2 = 0;
    /* An odd last byte is skipped; both sums wrap modulo 2^32. */
    for (int i = 0; i + 1 < n; i += 2) {
        s1 += (unsigned)p[i] | (unsigned)p[i + 1] << 8;
        s2 += s1;
    }
    return s2 ^ (s1 << 7);
}

unsigned kernel(unsigned size) {
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    unsigned x = 7, acc = 0;
    for (unsigned round = 0; round < size; ++round) {
        for (int i = 0; i < N; i += 4) {
            const unsigned r = lcg(&x);
            /* Storing by shifts gives the same bytes whatever the host's byte order. */
            data[i] = (unsigned char)r;
            data[i + 1] = (unsigned char)(r >> 8);
            data[i + 2] = (unsigned char)(r >> 16);
            data[i + 3] = (unsigned char)(r >> 24);
        }
        acc ^= crc_table(data, N, ~acc);
        acc += crc_bitwise(data, N / 8, acc);
        acc = rotl(acc, 5) ^ adler(data, N) ^ fletcher(data, N);
    }
    return acc;
}
