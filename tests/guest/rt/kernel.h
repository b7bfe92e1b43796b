/* A guest kernel: does `size` units of work and returns a checksum of all of it.
 * The same source builds three ways (see start_bare.S, start_linux.c and
 * start_native.c): bare for the interpreter, as a Linux program for qemu-mipsel,
 * and natively for the host. Kernels use no library: the MIPS builds link none. */
#ifndef GUEST_KERNEL_H
#define GUEST_KERNEL_H

unsigned kernel(unsigned size);

/* The generator every kernel draws its data from. */
static inline unsigned lcg(unsigned *x) {
    *x = *x * 1664525u + 1013904223u;
    return *x;
}

static inline unsigned rotl(unsigned v, unsigned n) {
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

#endif
