// The one description of every instruction the core recognises. The interpreter's
// dispatch and its register-0 rule, the set of unrecognised words, the debugger's
// decoder, the disassembler and the tests' draw sets are all read from here.
//
// How to read a row:  X(Group, Code, Id, Mnemonic, Form, Writes, Kind, Access, Isa)
//   Group, Code  the encoding. Fields a group does not name select registers or
//                are not looked at.
//     Op        primary opcode = Code
//     Special   opcode 0, funct = Code (SRL with bit 21 clear, SRLV with bit 6 clear)
//     Rotate    opcode 0, funct = Code: SRL with bit 21 set, SRLV with bit 6 set
//     Regimm    opcode 1, rt = Code
//     Cop1Move  opcode 17, fmt (the rs field) = Code, funct 0
//     Cop1S     opcode 17, fmt 16 (single), funct = Code
//     Cop1W     opcode 17, fmt 20 (word), funct = Code
//     Bc1       bits 24-31 = 0x45, rt = Code
//     Special2  opcode 28, funct = Code (the console CPU's own)
//     Special3  opcode 31, funct = Code, except funct 32
//     Bshfl     opcode 31, funct 32, sa = Code
//   Id           the row's name in code: Instr::Id, and In(Group, Instr::Id) for its
//                code where a group's switch names it
//   Mnemonic     as the disassembler prints it
//   Form         the operands, in the order and syntax the disassembler prints them
//   Writes       the general register it writes: None, Rd, Rt or Ra (31 always)
//   Kind         Next: sequential; Branch, Likely: a branch with a delay slot, the
//                likely form skipping it when not taken; Jump: with a delay slot;
//                Trap, Break: can pause the CPU; Syscall
//   Access       its memory access: None, or a load or store with its width,
//                signedness and unaligned form
//   Isa          where the instruction comes from: Mips32, R2 (added by MIPS32
//                release 2) or Console (the console CPU's own, which GNU tools
//                and QEMU do not know)
//
// Rows are in numeric order within their group. Adding an instruction takes its
// row here and its one case in its group's switch (core/cpu/*.cpp), which holds
// its semantics. A row for a primary opcode that had none also needs its group's
// case in Executor::ExecPrimary (core/cpu/groups.h). Everything else follows.
#pragma once

#include <array>
#include <cstdint>

#include "types.h"

enum class Group : unsigned char {
    Op,
    Special,
    Rotate,
    Regimm,
    Cop1Move,
    Cop1S,
    Cop1W,
    Bc1,
    Special2,
    Special3,
    Bshfl,
};

enum class Form : unsigned char {
    RdRtSa,      // sll rd,rt,sa
    RdRtRs,      // sllv rd,rt,rs
    Rs,          // jr rs, mthi rs
    Jalr,        // jalr rd,rs (rs alone when rd is ra)
    Code20,      // syscall code
    Break,       // break code (two 10-bit halves)
    Rd,          // mfhi rd
    RsRt,        // mult rs,rt
    DivRsRt,     // div zero,rs,rt
    RdRsRt,      // addu rd,rs,rt
    Trap,        // tge rs,rt (code)
    RsTarget,    // bltz rs,target
    RsImm,       // tgei rs,imm
    Index,       // j target
    RsRtTarget,  // beq rs,rt,target
    RtRsImm,     // addiu rt,rs,imm (signed)
    RtRsUimm,    // andi rt,rs,0xuimm
    RtUimm,      // lui rt,0xuimm
    RtMem,       // lw rt,offset(base)
    FtMem,       // lwc1 ft,offset(base)
    RtFs,        // mfc1 rt,fs
    RtCtl,       // cfc1 rt,fs-number
    FdFsFt,      // add.s fd,fs,ft
    FdFs,        // mov.s fd,fs
    FsFt,        // c.eq.s fs,ft
    Target,      // bc1f target
    RdRs,        // clz rd,rs
    RdRt,        // seb rd,rt
    Ext,         // ext rt,rs,pos,size
    Ins,         // ins rt,rs,pos,size
    Stype,       // sync (stype)
    CacheMem,    // cache op,offset(base)
    RtIc,        // mfic rt,$rd
    None,        // halt
};

enum class Writes : unsigned char { None, Rd, Rt, Ra };

enum class Kind : unsigned char { Next, Branch, Likely, Jump, Trap, Break, Syscall };

enum class Access : unsigned char {
    None,
    Load8,
    Load8U,
    Load16,
    Load16U,
    Load32,
    LoadLeft,
    LoadRight,
    Store8,
    Store16,
    Store32,
    StoreLeft,
    StoreRight,
};

enum class Isa : unsigned char { Mips32, R2, Console };

// clang-format off
#define VARNEK_INSTRUCTIONS(X)                                                                      \
    X(Special,  0,    SLL,       "sll",       RdRtSa,     Rd,   Next,    None,       Mips32)        \
    X(Special,  2,    SRL,       "srl",       RdRtSa,     Rd,   Next,    None,       Mips32)        \
    X(Special,  3,    SRA,       "sra",       RdRtSa,     Rd,   Next,    None,       Mips32)        \
    X(Special,  4,    SLLV,      "sllv",      RdRtRs,     Rd,   Next,    None,       Mips32)        \
    X(Special,  6,    SRLV,      "srlv",      RdRtRs,     Rd,   Next,    None,       Mips32)        \
    X(Special,  7,    SRAV,      "srav",      RdRtRs,     Rd,   Next,    None,       Mips32)        \
    X(Special,  8,    JR,        "jr",        Rs,         None, Jump,    None,       Mips32)        \
    X(Special,  9,    JALR,      "jalr",      Jalr,       Rd,   Jump,    None,       Mips32)        \
    X(Special,  10,   MOVZ,      "movz",      RdRsRt,     Rd,   Next,    None,       R2)            \
    X(Special,  11,   MOVN,      "movn",      RdRsRt,     Rd,   Next,    None,       R2)            \
    X(Special,  12,   SYSCALL,   "syscall",   Code20,     None, Syscall, None,       Mips32)        \
    X(Special,  13,   BREAK,     "break",     Break,      None, Break,   None,       Mips32)        \
    X(Special,  15,   SYNC,      "sync",      Stype,      None, Next,    None,       R2)            \
    X(Special,  16,   MFHI,      "mfhi",      Rd,         Rd,   Next,    None,       Mips32)        \
    X(Special,  17,   MTHI,      "mthi",      Rs,         None, Next,    None,       Mips32)        \
    X(Special,  18,   MFLO,      "mflo",      Rd,         Rd,   Next,    None,       Mips32)        \
    X(Special,  19,   MTLO,      "mtlo",      Rs,         None, Next,    None,       Mips32)        \
    X(Special,  22,   CLZ,       "clz",       RdRs,       Rd,   Next,    None,       Console)       \
    X(Special,  23,   CLO,       "clo",       RdRs,       Rd,   Next,    None,       Console)       \
    X(Special,  24,   MULT,      "mult",      RsRt,       None, Next,    None,       Mips32)        \
    X(Special,  25,   MULTU,     "multu",     RsRt,       None, Next,    None,       Mips32)        \
    X(Special,  26,   DIV,       "div",       DivRsRt,    None, Next,    None,       Mips32)        \
    X(Special,  27,   DIVU,      "divu",      DivRsRt,    None, Next,    None,       Mips32)        \
    X(Special,  28,   MADD,      "madd",      RsRt,       None, Next,    None,       Console)       \
    X(Special,  29,   MADDU,     "maddu",     RsRt,       None, Next,    None,       Console)       \
    X(Special,  32,   ADD,       "add",       RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  33,   ADDU,      "addu",      RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  34,   SUB,       "sub",       RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  35,   SUBU,      "subu",      RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  36,   AND,       "and",       RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  37,   OR,        "or",        RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  38,   XOR,       "xor",       RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  39,   NOR,       "nor",       RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  42,   SLT,       "slt",       RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  43,   SLTU,      "sltu",      RdRsRt,     Rd,   Next,    None,       Mips32)        \
    X(Special,  44,   MAX,       "max",       RdRsRt,     Rd,   Next,    None,       Console)       \
    X(Special,  45,   MIN,       "min",       RdRsRt,     Rd,   Next,    None,       Console)       \
    X(Special,  46,   MSUB,      "msub",      RsRt,       None, Next,    None,       Console)       \
    X(Special,  47,   MSUBU,     "msubu",     RsRt,       None, Next,    None,       Console)       \
    X(Special,  48,   TGE,       "tge",       Trap,       None, Trap,    None,       Mips32)        \
    X(Special,  49,   TGEU,      "tgeu",      Trap,       None, Trap,    None,       Mips32)        \
    X(Special,  50,   TLT,       "tlt",       Trap,       None, Trap,    None,       Mips32)        \
    X(Special,  51,   TLTU,      "tltu",      Trap,       None, Trap,    None,       Mips32)        \
    X(Special,  52,   TEQ,       "teq",       Trap,       None, Trap,    None,       Mips32)        \
    X(Special,  54,   TNE,       "tne",       Trap,       None, Trap,    None,       Mips32)        \
    X(Rotate,   2,    ROR,       "ror",       RdRtSa,     Rd,   Next,    None,       R2)            \
    X(Rotate,   6,    RORV,      "rorv",      RdRtRs,     Rd,   Next,    None,       R2)            \
    X(Regimm,   0,    BLTZ,      "bltz",      RsTarget,   None, Branch,  None,       Mips32)        \
    X(Regimm,   1,    BGEZ,      "bgez",      RsTarget,   None, Branch,  None,       Mips32)        \
    X(Regimm,   2,    BLTZL,     "bltzl",     RsTarget,   None, Likely,  None,       Mips32)        \
    X(Regimm,   3,    BGEZL,     "bgezl",     RsTarget,   None, Likely,  None,       Mips32)        \
    X(Regimm,   8,    TGEI,      "tgei",      RsImm,      None, Trap,    None,       Mips32)        \
    X(Regimm,   9,    TGEIU,     "tgeiu",     RsImm,      None, Trap,    None,       Mips32)        \
    X(Regimm,   10,   TLTI,      "tlti",      RsImm,      None, Trap,    None,       Mips32)        \
    X(Regimm,   11,   TLTIU,     "tltiu",     RsImm,      None, Trap,    None,       Mips32)        \
    X(Regimm,   12,   TEQI,      "teqi",      RsImm,      None, Trap,    None,       Mips32)        \
    X(Regimm,   14,   TNEI,      "tnei",      RsImm,      None, Trap,    None,       Mips32)        \
    X(Regimm,   16,   BLTZAL,    "bltzal",    RsTarget,   Ra,   Branch,  None,       Mips32)        \
    X(Regimm,   17,   BGEZAL,    "bgezal",    RsTarget,   Ra,   Branch,  None,       Mips32)        \
    X(Regimm,   18,   BLTZALL,   "bltzall",   RsTarget,   Ra,   Likely,  None,       Mips32)        \
    X(Regimm,   19,   BGEZALL,   "bgezall",   RsTarget,   Ra,   Likely,  None,       Mips32)        \
    X(Op,       2,    J,         "j",         Index,      None, Jump,    None,       Mips32)        \
    X(Op,       3,    JAL,       "jal",       Index,      Ra,   Jump,    None,       Mips32)        \
    X(Op,       4,    BEQ,       "beq",       RsRtTarget, None, Branch,  None,       Mips32)        \
    X(Op,       5,    BNE,       "bne",       RsRtTarget, None, Branch,  None,       Mips32)        \
    X(Op,       6,    BLEZ,      "blez",      RsTarget,   None, Branch,  None,       Mips32)        \
    X(Op,       7,    BGTZ,      "bgtz",      RsTarget,   None, Branch,  None,       Mips32)        \
    X(Op,       8,    ADDI,      "addi",      RtRsImm,    Rt,   Next,    None,       Mips32)        \
    X(Op,       9,    ADDIU,     "addiu",     RtRsImm,    Rt,   Next,    None,       Mips32)        \
    X(Op,       10,   SLTI,      "slti",      RtRsImm,    Rt,   Next,    None,       Mips32)        \
    X(Op,       11,   SLTIU,     "sltiu",     RtRsImm,    Rt,   Next,    None,       Mips32)        \
    X(Op,       12,   ANDI,      "andi",      RtRsUimm,   Rt,   Next,    None,       Mips32)        \
    X(Op,       13,   ORI,       "ori",       RtRsUimm,   Rt,   Next,    None,       Mips32)        \
    X(Op,       14,   XORI,      "xori",      RtRsUimm,   Rt,   Next,    None,       Mips32)        \
    X(Op,       15,   LUI,       "lui",       RtUimm,     Rt,   Next,    None,       Mips32)        \
    X(Op,       20,   BEQL,      "beql",      RsRtTarget, None, Likely,  None,       Mips32)        \
    X(Op,       21,   BNEL,      "bnel",      RsRtTarget, None, Likely,  None,       Mips32)        \
    X(Op,       22,   BLEZL,     "blezl",     RsTarget,   None, Likely,  None,       Mips32)        \
    X(Op,       23,   BGTZL,     "bgtzl",     RsTarget,   None, Likely,  None,       Mips32)        \
    X(Op,       32,   LB,        "lb",        RtMem,      Rt,   Next,    Load8,      Mips32)        \
    X(Op,       33,   LH,        "lh",        RtMem,      Rt,   Next,    Load16,     Mips32)        \
    X(Op,       34,   LWL,       "lwl",       RtMem,      Rt,   Next,    LoadLeft,   Mips32)        \
    X(Op,       35,   LW,        "lw",        RtMem,      Rt,   Next,    Load32,     Mips32)        \
    X(Op,       36,   LBU,       "lbu",       RtMem,      Rt,   Next,    Load8U,     Mips32)        \
    X(Op,       37,   LHU,       "lhu",       RtMem,      Rt,   Next,    Load16U,    Mips32)        \
    X(Op,       38,   LWR,       "lwr",       RtMem,      Rt,   Next,    LoadRight,  Mips32)        \
    X(Op,       39,   LWU,       "lwu",       RtMem,      Rt,   Next,    Load32,     Mips32)        \
    X(Op,       40,   SB,        "sb",        RtMem,      None, Next,    Store8,     Mips32)        \
    X(Op,       41,   SH,        "sh",        RtMem,      None, Next,    Store16,    Mips32)        \
    X(Op,       42,   SWL,       "swl",       RtMem,      None, Next,    StoreLeft,  Mips32)        \
    X(Op,       43,   SW,        "sw",        RtMem,      None, Next,    Store32,    Mips32)        \
    X(Op,       46,   SWR,       "swr",       RtMem,      None, Next,    StoreRight, Mips32)        \
    X(Op,       47,   CACHE,     "cache",     CacheMem,   None, Next,    None,       R2)            \
    X(Op,       49,   LWC1,      "lwc1",      FtMem,      None, Next,    Load32,     Mips32)        \
    X(Op,       57,   SWC1,      "swc1",      FtMem,      None, Next,    Store32,    R2)            \
    X(Cop1Move, 0,    MFC1,      "mfc1",      RtFs,       Rt,   Next,    None,       Mips32)        \
    X(Cop1Move, 2,    CFC1,      "cfc1",      RtCtl,      Rt,   Next,    None,       Mips32)        \
    X(Cop1Move, 4,    MTC1,      "mtc1",      RtFs,       None, Next,    None,       Mips32)        \
    X(Cop1Move, 6,    CTC1,      "ctc1",      RtCtl,      None, Next,    None,       Mips32)        \
    X(Bc1,      0,    BC1F,      "bc1f",      Target,     None, Branch,  None,       Mips32)        \
    X(Bc1,      1,    BC1T,      "bc1t",      Target,     None, Branch,  None,       Mips32)        \
    X(Bc1,      2,    BC1FL,     "bc1fl",     Target,     None, Likely,  None,       Mips32)        \
    X(Bc1,      3,    BC1TL,     "bc1tl",     Target,     None, Likely,  None,       Mips32)        \
    X(Cop1S,    0x00, ADD_S,     "add.s",     FdFsFt,     None, Next,    None,       Mips32)        \
    X(Cop1S,    0x01, SUB_S,     "sub.s",     FdFsFt,     None, Next,    None,       Mips32)        \
    X(Cop1S,    0x02, MUL_S,     "mul.s",     FdFsFt,     None, Next,    None,       Mips32)        \
    X(Cop1S,    0x03, DIV_S,     "div.s",     FdFsFt,     None, Next,    None,       Mips32)        \
    X(Cop1S,    0x04, SQRT_S,    "sqrt.s",    FdFs,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x05, ABS_S,     "abs.s",     FdFs,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x06, MOV_S,     "mov.s",     FdFs,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x07, NEG_S,     "neg.s",     FdFs,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x0C, ROUND_W_S, "round.w.s", FdFs,       None, Next,    None,       R2)            \
    X(Cop1S,    0x0D, TRUNC_W_S, "trunc.w.s", FdFs,       None, Next,    None,       R2)            \
    X(Cop1S,    0x0E, CEIL_W_S,  "ceil.w.s",  FdFs,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x0F, FLOOR_W_S, "floor.w.s", FdFs,       None, Next,    None,       R2)            \
    X(Cop1S,    0x20, CVT_S_S,   "cvt.s.s",   FdFs,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x24, CVT_W_S,   "cvt.w.s",   FdFs,       None, Next,    None,       R2)            \
    X(Cop1S,    0x30, C_F_S,     "c.f.s",     FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x31, C_UN_S,    "c.un.s",    FsFt,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x32, C_EQ_S,    "c.eq.s",    FsFt,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x33, C_UEQ_S,   "c.ueq.s",   FsFt,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x34, C_OLT_S,   "c.olt.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x35, C_ULT_S,   "c.ult.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x36, C_OLE_S,   "c.ole.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x37, C_ULE_S,   "c.ule.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x38, C_SF_S,    "c.sf.s",    FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x39, C_NGLE_S,  "c.ngle.s",  FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x3A, C_SEQ_S,   "c.seq.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x3B, C_NGL_S,   "c.ngl.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x3C, C_LT_S,    "c.lt.s",    FsFt,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x3D, C_NGE_S,   "c.nge.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1S,    0x3E, C_LE_S,    "c.le.s",    FsFt,       None, Next,    None,       Mips32)        \
    X(Cop1S,    0x3F, C_NGT_S,   "c.ngt.s",   FsFt,       None, Next,    None,       R2)            \
    X(Cop1W,    0x20, CVT_S_W,   "cvt.s.w",   FdFs,       None, Next,    None,       R2)            \
    X(Special2, 0,    HALT,      "halt",      None,       None, Next,    None,       Console)       \
    X(Special2, 36,   MFIC,      "mfic",      RtIc,       Rt,   Next,    None,       Console)       \
    X(Special2, 38,   MTIC,      "mtic",      RtIc,       None, Next,    None,       Console)       \
    X(Special3, 0,    EXT,       "ext",       Ext,        Rt,   Next,    None,       R2)            \
    X(Special3, 4,    INS,       "ins",       Ins,        Rt,   Next,    None,       R2)            \
    X(Bshfl,    2,    WSBH,      "wsbh",      RdRt,       Rd,   Next,    None,       R2)            \
    X(Bshfl,    3,    WSBW,      "wsbw",      RdRt,       Rd,   Next,    None,       Console)       \
    X(Bshfl,    16,   SEB,       "seb",       RdRt,       Rd,   Next,    None,       R2)            \
    X(Bshfl,    20,   BITREV,    "bitrev",    RdRt,       Rd,   Next,    None,       Console)       \
    X(Bshfl,    24,   SEH,       "seh",       RdRt,       Rd,   Next,    None,       R2)
// clang-format on

struct Instruction {
    Group group;
    uint code;
    const char* mnemonic;
    Form form;
    Writes writes;
    Kind kind;
    Access access;
    Isa isa;
};

inline constexpr Instruction kInstructions[] = {
#define VARNEK_ROW(G, C, N, M, F, W, K, A, I) \
    {Group::G, C, M, Form::F, Writes::W, Kind::K, Access::A, Isa::I},
    VARNEK_INSTRUCTIONS(VARNEK_ROW)
#undef VARNEK_ROW
};
inline constexpr std::size_t kInstructionCount = std::size(kInstructions);

// The rows by name, in table order.
enum class Instr : unsigned char {
#define VARNEK_ID(G, C, N, ...) N,
    VARNEK_INSTRUCTIONS(VARNEK_ID)
#undef VARNEK_ID
};

constexpr const Instruction& RowOf(Instr r) { return kInstructions[static_cast<std::size_t>(r)]; }
constexpr Instr RowOf(const Instruction& i) { return static_cast<Instr>(&i - kInstructions); }

// The code of row r, which must be of group g: the case label of a group's
// switch, which names the instruction it executes (a row of another group does not
// compile).
consteval uint In(Group g, Instr r) {
    if (RowOf(r).group != g) throw "the row is not of this group";
    return RowOf(r).code;
}

// The primary opcode of a group's words, and the SPECIAL3 funct of the byte
// shuffles, which select by sa.
constexpr uint OpcodeOf(Group g) {
    switch (g) {
        case Group::Op: return 0;  // each row its own: the row's code
        case Group::Special:
        case Group::Rotate: return 0;
        case Group::Regimm: return 1;
        case Group::Cop1Move:
        case Group::Cop1S:
        case Group::Cop1W:
        case Group::Bc1: return 17;
        case Group::Special2: return 28;
        case Group::Special3:
        case Group::Bshfl: return 31;
    }
    return 0;
}
inline constexpr uint kBshflFunct = 32;
// The fmt field of COP1's single and word formats, and bits 24-31 of a BC1.
inline constexpr uint kFmtSingle = 16, kFmtWord = 20, kBc1High = 0x45;

// The bits an instruction's encoding decodes, and the value they hold for it. SRL
// and SRLV decode the rotate bit that tells them from ROR and RORV.
constexpr uint RotateBit(uint Funct) { return Funct == 2 ? 1u << 21 : 1u << 6; }
constexpr uint MaskOf(const Instruction& i) {
    switch (i.group) {
        case Group::Op: return 0xFC000000u;
        case Group::Special:
            return 0xFC00003Fu | (i.code == 2 || i.code == 6 ? RotateBit(i.code) : 0);
        case Group::Rotate: return 0xFC00003Fu | RotateBit(i.code);
        case Group::Regimm: return 0xFC1F0000u;
        case Group::Cop1Move: return 0xFFE0003Fu;
        case Group::Cop1S: return 0xFFE0003Fu;
        case Group::Cop1W: return 0xFFE0003Fu;
        case Group::Bc1: return 0xFF1F0000u;
        case Group::Special2: return 0xFC00003Fu;
        case Group::Special3: return 0xFC00003Fu;
        case Group::Bshfl: return 0xFC0007FFu;
    }
    return 0;
}
constexpr uint MatchOf(const Instruction& i) {
    const uint op = OpcodeOf(i.group) << 26;
    switch (i.group) {
        case Group::Op: return i.code << 26;
        case Group::Special: return i.code;
        case Group::Rotate: return i.code | RotateBit(i.code);
        case Group::Regimm: return op | i.code << 16;
        case Group::Cop1Move: return op | i.code << 21;
        case Group::Cop1S: return op | kFmtSingle << 21 | i.code;
        case Group::Cop1W: return op | kFmtWord << 21 | i.code;
        case Group::Bc1: return kBc1High << 24 | i.code << 16;
        case Group::Special2:
        case Group::Special3: return op | i.code;
        case Group::Bshfl: return op | kBshflFunct | i.code << 6;
    }
    return 0;
}

// The interpreter's dispatch index of a word: its opcode, or 64 + funct for SPECIAL.
constexpr std::size_t DispatchIndex(uint word) {
    return word >> 26 == 0 ? 64 + (word & 63) : word >> 26;
}
inline constexpr std::size_t kDispatchSlots = 128;

// The dispatch index of an instruction's words.
constexpr std::size_t DispatchIndexOf(const Instruction& i) {
    switch (i.group) {
        case Group::Op: return i.code;
        case Group::Special:
        case Group::Rotate: return 64 + i.code;
        case Group::Regimm:
        case Group::Cop1Move:
        case Group::Cop1S:
        case Group::Cop1W:
        case Group::Bc1:
        case Group::Special2:
        case Group::Special3:
        case Group::Bshfl: return OpcodeOf(i.group);
    }
    return 0;
}

namespace table_detail {

// Row numbers are stored + 1 in a byte, 0 for none.
static_assert(kInstructionCount < 255, "a row number must fit in the lookup's bytes");

// Row numbers by sub-encoding, 0 for none.
struct Lookup {
    std::array<unsigned char, kDispatchSlots> slot{};  // Op and Special rows
    std::array<unsigned char, 64> rotate{};            // Rotate rows, by funct
    std::array<unsigned char, 32> regimm{}, bc1{}, cop1Move{}, bshfl{};
    std::array<unsigned char, 64> cop1S{}, cop1W{}, special2{}, special3{};
};

constexpr Lookup MakeLookup() {
    Lookup l;
    for (std::size_t n = 0; n < kInstructionCount; ++n) {
        const Instruction& i = kInstructions[n];
        const auto row = static_cast<unsigned char>(n + 1);
        unsigned char* place = nullptr;
        switch (i.group) {
            case Group::Op: place = &l.slot[i.code]; break;
            case Group::Special: place = &l.slot[64 + i.code]; break;
            case Group::Rotate: place = &l.rotate[i.code]; break;
            case Group::Regimm: place = &l.regimm[i.code]; break;
            case Group::Cop1Move: place = &l.cop1Move[i.code]; break;
            case Group::Cop1S: place = &l.cop1S[i.code]; break;
            case Group::Cop1W: place = &l.cop1W[i.code]; break;
            case Group::Bc1: place = &l.bc1[i.code]; break;
            case Group::Special2: place = &l.special2[i.code]; break;
            case Group::Special3: place = &l.special3[i.code]; break;
            case Group::Bshfl: place = &l.bshfl[i.code]; break;
        }
        // Two rows of one encoding would leave the first unreachable.
        if (*place != 0) throw "two rows share an encoding";
        *place = row;
    }
    return l;
}
inline constexpr Lookup kLookup = MakeLookup();

constexpr const Instruction* RowAt(unsigned char n) { return n ? &kInstructions[n - 1] : nullptr; }

}  // namespace table_detail

// The instruction a word encodes, or null for a word the core does not recognise.
constexpr const Instruction* Decode(uint word) {
    using namespace table_detail;
    const uint funct = word & 63, fmt = (word >> 21) & 31;
    switch (word >> 26) {
        case OpcodeOf(Group::Special):
            if ((funct == 2 || funct == 6) && (word & RotateBit(funct)))
                return RowAt(kLookup.rotate[funct]);
            return RowAt(kLookup.slot[64 + funct]);
        case OpcodeOf(Group::Regimm): return RowAt(kLookup.regimm[(word >> 16) & 31]);
        case OpcodeOf(Group::Cop1S):
            if (word >> 24 == kBc1High) return RowAt(kLookup.bc1[(word >> 16) & 31]);
            if (fmt == kFmtSingle) return RowAt(kLookup.cop1S[funct]);
            if (fmt == kFmtWord) return RowAt(kLookup.cop1W[funct]);
            if (funct != 0) return nullptr;
            return RowAt(kLookup.cop1Move[fmt]);
        case OpcodeOf(Group::Special2): return RowAt(kLookup.special2[funct]);
        case OpcodeOf(Group::Special3):
            if (funct == kBshflFunct) return RowAt(kLookup.bshfl[(word >> 6) & 31]);
            return RowAt(kLookup.special3[funct]);
        default: return RowAt(kLookup.slot[DispatchIndex(word)]);
    }
}

// The case labels of the groups' switches, by the field each switches on.
consteval uint OpcodeOf(Instr r) { return In(Group::Op, r); }
consteval uint FunctOf(Instr r) { return In(Group::Special, r); }

// The bits of row r's words that its group decodes, as a case label of a switch on
// the masked word.
consteval uint Match(Instr r) { return MatchOf(RowOf(r)); }

// Whether a word encodes an instruction of kind K.
constexpr bool IsKind(uint word, Kind K) {
    const Instruction* i = Decode(word);
    return i && i->kind == K;
}

// Whether any instruction has code at a dispatch index, and whether any of them
// can write a general register from a field (Ra is never register 0).
constexpr bool DispatchedAt(std::size_t index) {
    for (const Instruction& i : kInstructions)
        if (DispatchIndexOf(i) == index) return true;
    return false;
}
constexpr bool WritesFromField(Writes w) {
    switch (w) {
        case Writes::Rd:
        case Writes::Rt: return true;
        case Writes::None:
        case Writes::Ra: return false;
    }
    return false;
}
constexpr bool WritesGprAt(std::size_t index) {
    for (const Instruction& i : kInstructions)
        if (DispatchIndexOf(i) == index && WritesFromField(i.writes)) return true;
    return false;
}

// The general register an instruction writes, or -1.
constexpr int DestinationOf(const Instruction& i, uint word) {
    switch (i.writes) {
        case Writes::None: return -1;
        case Writes::Rd: return int((word >> 11) & 31);
        case Writes::Rt: return int((word >> 16) & 31);
        case Writes::Ra: return 31;
    }
    return -1;
}

constexpr bool HasDelaySlot(Kind k) {
    return k == Kind::Branch || k == Kind::Likely || k == Kind::Jump;
}
constexpr bool CanPause(Kind k) { return k == Kind::Trap || k == Kind::Break; }

constexpr bool IsStore(Access a) { return a >= Access::Store8; }
// Bytes moved by a plain access; the unaligned forms touch part of an aligned word.
constexpr uint WidthOf(Access a) {
    switch (a) {
        case Access::Load8:
        case Access::Load8U:
        case Access::Store8: return 1;
        case Access::Load16:
        case Access::Load16U:
        case Access::Store16: return 2;
        case Access::None: return 0;
        default: return 4;
    }
}
constexpr bool IsUnaligned(Access a) {
    return a == Access::LoadLeft || a == Access::LoadRight || a == Access::StoreLeft ||
           a == Access::StoreRight;
}
constexpr bool IsSignedLoad(Access a) { return a == Access::Load8 || a == Access::Load16; }
