/* Stand-in for the target description: o32 MIPS, 32-bit words, little-endian. */
#ifndef TORTURE_TM_H
#define TORTURE_TM_H
#define BITS_PER_UNIT 8
#define MIN_UNITS_PER_WORD 4
#define LIBGCC2_UNITS_PER_WORD 4
#endif
