/* The console CPU's own instructions and the MIPS32r2 ones it has, each on a
 * table of operands, against the same operation written in plain C; a line for
 * each disagreement, then the count. */
#include "console_ops.h"
#include "psp.h"

/* The values sit at the edges where these operations change: zero, all ones, and the sign bit of a
   byte, a halfword and a word. */
static const unsigned operands[] = {0u, 1u, 0x7Fu, 0x80u, 0x8000u, 0x12345678u, 0x7FFFFFFFu,
                                    0x80000000u, 0xFFFF0000u, 0xFFFFFFFFu, 0xA5C3F00Fu, 0x00FF00FFu};
enum { COUNT = sizeof operands / sizeof operands[0] };

/* Testing n < 32 first keeps the shift in range and makes zero give 32; 0x7F gives 25. */
static unsigned ref_clz(unsigned a) {
    unsigned n = 0;
    while (n < 32 && !(a & (0x80000000u >> n))) ++n;
    return n;
}
static unsigned ref_bitrev(unsigned a) {
    unsigned r = 0;
    for (int i = 0; i < 32; ++i) r |= (a >> i & 1u) << (31 - i);
    return r;
}
/* A zero count is split off because a << 32 is undefined in C; n must be 0 to 31. */
static unsigned ref_rotr(unsigned a, unsigned n) { return n ? a >> n | a << (32 - n) : a; }
/* Size 32 takes its own mask, since 1u << 32 is undefined. Position 4, size 8 of 0x12345678 gives
   0x67. */
static unsigned ref_ext(unsigned a, unsigned pos, unsigned size) {
    return (a >> pos) & (size == 32 ? ~0u : (1u << size) - 1);
}
/* Bits of `into` outside the field survive: position 8, size 12 replaces only those under
   0x000FFF00. */
static unsigned ref_ins(unsigned into, unsigned a, unsigned pos, unsigned size) {
    unsigned mask = (size == 32 ? ~0u : (1u << size) - 1) << pos;
    return (into & ~mask) | ((a << pos) & mask);
}

static int checked, wrong;
static void check(const char *name, unsigned a, unsigned got, unsigned want) {
    ++checked;
    if (got != want) ++wrong, print("%s %08x: %08x, expected %08x\n", name, a, got, want);
}

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    for (int i = 0; i < COUNT; ++i) {
        /* The table has twelve distinct values, so an offset of 5, wrapping at the end, never
           pairs an operand with itself. */
        unsigned a = operands[i], b = operands[(i + 5) % COUNT];
        check("clz", a, op_clz(a), ref_clz(a));
        /* Leading ones of a are the leading zeros of its complement. */
        check("clo", a, op_clo(a), ref_clz(~a));
        /* Compared as signed, so 0x80000000 is the smallest operand. */
        check("max", a, op_max(a, b), (int)a > (int)b ? a : b);
        check("min", a, op_min(a, b), (int)a < (int)b ? a : b);
        check("seb", a, op_seb(a), (unsigned)(int)(signed char)(a & 0xFF));
        check("seh", a, op_seh(a), (unsigned)(int)(short)(a & 0xFFFF));
        /* Swaps the bytes within each halfword: 0x12345678 becomes 0x34127856. */
        check("wsbh", a, op_wsbh(a), (a & 0xFF00FF00u) >> 8 | (a & 0x00FF00FFu) << 8);
        check("wsbw", a, op_wsbw(a), a >> 24 | (a >> 8 & 0xFF00u) | (a << 8 & 0xFF0000u) | a << 24);
        check("bitrev", a, op_bitrev(a), ref_bitrev(a));
        check("rotr 7", a, op_rotr(a, 7), ref_rotr(a, 7));
        check("rotr 31", a, op_rotr(a, 31), ref_rotr(a, 31));
        check("ext 4,8", a, op_ext(a, 4, 8), ref_ext(a, 4, 8));
        check("ext 0,32", a, op_ext(a, 0, 32), ref_ext(a, 0, 32));
        check("ext 31,1", a, op_ext(a, 31, 1), ref_ext(a, 31, 1));
        check("ins 8,12", a, op_ins(b, a, 8, 12), ref_ins(b, a, 8, 12));
        check("ins 0,1", a, op_ins(b, a, 0, 1), ref_ins(b, a, 0, 1));
    }
    print("console instructions: %d checked, %d wrong\n", checked, wrong);
    return 0;
}
