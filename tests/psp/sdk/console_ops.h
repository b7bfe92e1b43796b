/* The console CPU's own instructions and the MIPS32r2 ones it has, which the
 * build's MIPS II compiler does not emit: each written as its instruction word
 * with the operands in fixed registers (a0 and a1 in, v0 out), encoded here from
 * the CPU's published encodings. */
#ifndef PSP_CONSOLE_OPS_H
#define PSP_CONSOLE_OPS_H

/* Register numbers of the fixed operands. */
#define OP_A0 4u
#define OP_A1 5u
#define OP_V0 2u

#define SPECIAL_WORD(funct) ((OP_A0 << 21) | (OP_A1 << 16) | (OP_V0 << 11) | (funct))
/* SPECIAL3's byte-shuffle group (seb, seh, wsbh, bitrev, ...): v0 = f(a0). */
#define BSHFL_WORD(sa) (0x7C000020u | (OP_A0 << 16) | (OP_V0 << 11) | ((sa) << 6))

/* v0 = the instruction WORD applied to a and b. */
#define CONSOLE_OP(word, a, b)                                                       \
    __extension__({                                                                  \
        register unsigned op_a __asm__("a0") = (a);                                  \
        register unsigned op_b __asm__("a1") = (b);                                  \
        register unsigned op_r __asm__("v0");                                        \
        __asm__ volatile(".word %3" : "=r"(op_r) : "r"(op_a), "r"(op_b), "i"(word)); \
        op_r;                                                                        \
    })
/* As CONSOLE_OP, with v0 read too (ins keeps the bits it does not insert). */
#define CONSOLE_OP_INTO(word, into, a)                                    \
    __extension__({                                                       \
        register unsigned op_a __asm__("a0") = (a);                       \
        register unsigned op_r __asm__("v0") = (into);                    \
        __asm__ volatile(".word %2" : "+r"(op_r) : "r"(op_a), "i"(word)); \
        op_r;                                                             \
    })

#define op_clz(a) CONSOLE_OP(SPECIAL_WORD(0x16) & ~(0x1Fu << 16), a, 0)
#define op_clo(a) CONSOLE_OP(SPECIAL_WORD(0x17) & ~(0x1Fu << 16), a, 0)
#define op_max(a, b) CONSOLE_OP(SPECIAL_WORD(0x2C), a, b)
#define op_min(a, b) CONSOLE_OP(SPECIAL_WORD(0x2D), a, b)
#define op_seb(a) CONSOLE_OP(BSHFL_WORD(0x10), a, 0)
#define op_seh(a) CONSOLE_OP(BSHFL_WORD(0x18), a, 0)
#define op_wsbh(a) CONSOLE_OP(BSHFL_WORD(0x02), a, 0)
#define op_wsbw(a) CONSOLE_OP(BSHFL_WORD(0x03), a, 0)
#define op_bitrev(a) CONSOLE_OP(BSHFL_WORD(0x14), a, 0)
/* rotr v0, a0, n: SRL with its rs field 1. */
#define op_rotr(a, n) \
    CONSOLE_OP(0x00200002u | (OP_A0 << 16) | (OP_V0 << 11) | ((unsigned)(n) << 6), a, 0)
/* ext v0, a0, pos, size and ins v0, a0, pos, size (SPECIAL3 functs 0 and 4). */
#define op_ext(a, pos, size)                                                                \
    CONSOLE_OP(0x7C000000u | (OP_A0 << 21) | (OP_V0 << 16) | (((unsigned)(size)-1) << 11) | \
                   ((unsigned)(pos) << 6),                                                  \
               a, 0)
#define op_ins(into, a, pos, size)                                                     \
    CONSOLE_OP_INTO(0x7C000004u | (OP_A0 << 21) | (OP_V0 << 16) |                      \
                        (((unsigned)(pos) + (size)-1) << 11) | ((unsigned)(pos) << 6), \
                    into, a)

#endif
