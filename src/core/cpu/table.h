// The one description of every instruction the core recognises. The interpreter's
// dispatch and its register-0 rule, the set of unrecognised words, the debugger's
// decoder, the disassembler and the tests' draw sets are all read from here.
//
// How to read a row:  X(Group, Code, Mnemonic, Form, Writes, Kind, Access, Isa)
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
#define VARNEK_INSTRUCTIONS(X)                                                              \
    X(Special,   0, "sll",      RdRtSa,     Rd,   Next,    None,       Mips32)              \
    X(Special,   2, "srl",      RdRtSa,     Rd,   Next,    None,       Mips32)              \
    X(Special,   3, "sra",      RdRtSa,     Rd,   Next,    None,       Mips32)              \
    X(Special,   4, "sllv",     RdRtRs,     Rd,   Next,    None,       Mips32)              \
    X(Special,   6, "srlv",     RdRtRs,     Rd,   Next,    None,       Mips32)              \
    X(Special,   7, "srav",     RdRtRs,     Rd,   Next,    None,       Mips32)              \
    X(Special,   8, "jr",       Rs,         None, Jump,    None,       Mips32)              \
    X(Special,   9, "jalr",     Jalr,       Rd,   Jump,    None,       Mips32)              \
    X(Special,  10, "movz",     RdRsRt,     Rd,   Next,    None,       R2)                  \
    X(Special,  11, "movn",     RdRsRt,     Rd,   Next,    None,       R2)                  \
    X(Special,  12, "syscall",  Code20,     None, Syscall, None,       Mips32)              \
    X(Special,  13, "break",    Break,      None, Break,   None,       Mips32)              \
    X(Special,  15, "sync",     Stype,      None, Next,    None,       R2)                  \
    X(Special,  16, "mfhi",     Rd,         Rd,   Next,    None,       Mips32)              \
    X(Special,  17, "mthi",     Rs,         None, Next,    None,       Mips32)              \
    X(Special,  18, "mflo",     Rd,         Rd,   Next,    None,       Mips32)              \
    X(Special,  19, "mtlo",     Rs,         None, Next,    None,       Mips32)              \
    X(Special,  22, "clz",      RdRs,       Rd,   Next,    None,       Console)             \
    X(Special,  23, "clo",      RdRs,       Rd,   Next,    None,       Console)             \
    X(Special,  24, "mult",     RsRt,       None, Next,    None,       Mips32)              \
    X(Special,  25, "multu",    RsRt,       None, Next,    None,       Mips32)              \
    X(Special,  26, "div",      DivRsRt,    None, Next,    None,       Mips32)              \
    X(Special,  27, "divu",     DivRsRt,    None, Next,    None,       Mips32)              \
    X(Special,  28, "madd",     RsRt,       None, Next,    None,       Console)             \
    X(Special,  29, "maddu",    RsRt,       None, Next,    None,       Console)             \
    X(Special,  32, "add",      RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  33, "addu",     RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  34, "sub",      RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  35, "subu",     RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  36, "and",      RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  37, "or",       RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  38, "xor",      RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  39, "nor",      RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  42, "slt",      RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  43, "sltu",     RdRsRt,     Rd,   Next,    None,       Mips32)              \
    X(Special,  44, "max",      RdRsRt,     Rd,   Next,    None,       Console)             \
    X(Special,  45, "min",      RdRsRt,     Rd,   Next,    None,       Console)             \
    X(Special,  46, "msub",     RsRt,       None, Next,    None,       Console)             \
    X(Special,  47, "msubu",    RsRt,       None, Next,    None,       Console)             \
    X(Special,  48, "tge",      Trap,       None, Trap,    None,       Mips32)              \
    X(Special,  49, "tgeu",     Trap,       None, Trap,    None,       Mips32)              \
    X(Special,  50, "tlt",      Trap,       None, Trap,    None,       Mips32)              \
    X(Special,  51, "tltu",     Trap,       None, Trap,    None,       Mips32)              \
    X(Special,  52, "teq",      Trap,       None, Trap,    None,       Mips32)              \
    X(Special,  54, "tne",      Trap,       None, Trap,    None,       Mips32)              \
    X(Rotate,    2, "ror",      RdRtSa,     Rd,   Next,    None,       R2)                  \
    X(Rotate,    6, "rorv",     RdRtRs,     Rd,   Next,    None,       R2)                  \
    X(Regimm,    0, "bltz",     RsTarget,   None, Branch,  None,       Mips32)              \
    X(Regimm,    1, "bgez",     RsTarget,   None, Branch,  None,       Mips32)              \
    X(Regimm,    2, "bltzl",    RsTarget,   None, Likely,  None,       Mips32)              \
    X(Regimm,    3, "bgezl",    RsTarget,   None, Likely,  None,       Mips32)              \
    X(Regimm,    8, "tgei",     RsImm,      None, Trap,    None,       Mips32)              \
    X(Regimm,    9, "tgeiu",    RsImm,      None, Trap,    None,       Mips32)              \
    X(Regimm,   10, "tlti",     RsImm,      None, Trap,    None,       Mips32)              \
    X(Regimm,   11, "tltiu",    RsImm,      None, Trap,    None,       Mips32)              \
    X(Regimm,   12, "teqi",     RsImm,      None, Trap,    None,       Mips32)              \
    X(Regimm,   14, "tnei",     RsImm,      None, Trap,    None,       Mips32)              \
    X(Regimm,   16, "bltzal",   RsTarget,   Ra,   Branch,  None,       Mips32)              \
    X(Regimm,   17, "bgezal",   RsTarget,   Ra,   Branch,  None,       Mips32)              \
    X(Regimm,   18, "bltzall",  RsTarget,   Ra,   Likely,  None,       Mips32)              \
    X(Regimm,   19, "bgezall",  RsTarget,   Ra,   Likely,  None,       Mips32)              \
    X(Op,        2, "j",        Index,      None, Jump,    None,       Mips32)              \
    X(Op,        3, "jal",      Index,      Ra,   Jump,    None,       Mips32)              \
    X(Op,        4, "beq",      RsRtTarget, None, Branch,  None,       Mips32)              \
    X(Op,        5, "bne",      RsRtTarget, None, Branch,  None,       Mips32)              \
    X(Op,        6, "blez",     RsTarget,   None, Branch,  None,       Mips32)              \
    X(Op,        7, "bgtz",     RsTarget,   None, Branch,  None,       Mips32)              \
    X(Op,        8, "addi",     RtRsImm,    Rt,   Next,    None,       Mips32)              \
    X(Op,        9, "addiu",    RtRsImm,    Rt,   Next,    None,       Mips32)              \
    X(Op,       10, "slti",     RtRsImm,    Rt,   Next,    None,       Mips32)              \
    X(Op,       11, "sltiu",    RtRsImm,    Rt,   Next,    None,       Mips32)              \
    X(Op,       12, "andi",     RtRsUimm,   Rt,   Next,    None,       Mips32)              \
    X(Op,       13, "ori",      RtRsUimm,   Rt,   Next,    None,       Mips32)              \
    X(Op,       14, "xori",     RtRsUimm,   Rt,   Next,    None,       Mips32)              \
    X(Op,       15, "lui",      RtUimm,     Rt,   Next,    None,       Mips32)              \
    X(Op,       20, "beql",     RsRtTarget, None, Likely,  None,       Mips32)              \
    X(Op,       21, "bnel",     RsRtTarget, None, Likely,  None,       Mips32)              \
    X(Op,       22, "blezl",    RsTarget,   None, Likely,  None,       Mips32)              \
    X(Op,       23, "bgtzl",    RsTarget,   None, Likely,  None,       Mips32)              \
    X(Op,       32, "lb",       RtMem,      Rt,   Next,    Load8,      Mips32)              \
    X(Op,       33, "lh",       RtMem,      Rt,   Next,    Load16,     Mips32)              \
    X(Op,       34, "lwl",      RtMem,      Rt,   Next,    LoadLeft,   Mips32)              \
    X(Op,       35, "lw",       RtMem,      Rt,   Next,    Load32,     Mips32)              \
    X(Op,       36, "lbu",      RtMem,      Rt,   Next,    Load8U,     Mips32)              \
    X(Op,       37, "lhu",      RtMem,      Rt,   Next,    Load16U,    Mips32)              \
    X(Op,       38, "lwr",      RtMem,      Rt,   Next,    LoadRight,  Mips32)              \
    X(Op,       39, "lwu",      RtMem,      Rt,   Next,    Load32,     Mips32)              \
    X(Op,       40, "sb",       RtMem,      None, Next,    Store8,     Mips32)              \
    X(Op,       41, "sh",       RtMem,      None, Next,    Store16,    Mips32)              \
    X(Op,       42, "swl",      RtMem,      None, Next,    StoreLeft,  Mips32)              \
    X(Op,       43, "sw",       RtMem,      None, Next,    Store32,    Mips32)              \
    X(Op,       46, "swr",      RtMem,      None, Next,    StoreRight, Mips32)              \
    X(Op,       47, "cache",    CacheMem,   None, Next,    None,       R2)                  \
    X(Op,       49, "lwc1",     FtMem,      None, Next,    Load32,     Mips32)              \
    X(Op,       57, "swc1",     FtMem,      None, Next,    Store32,    R2)                  \
    X(Cop1Move,  0, "mfc1",     RtFs,       Rt,   Next,    None,       Mips32)              \
    X(Cop1Move,  2, "cfc1",     RtCtl,      Rt,   Next,    None,       Mips32)              \
    X(Cop1Move,  4, "mtc1",     RtFs,       None, Next,    None,       Mips32)              \
    X(Cop1Move,  6, "ctc1",     RtCtl,      None, Next,    None,       Mips32)              \
    X(Bc1,       0, "bc1f",     Target,     None, Branch,  None,       Mips32)              \
    X(Bc1,       1, "bc1t",     Target,     None, Branch,  None,       Mips32)              \
    X(Bc1,       2, "bc1fl",    Target,     None, Likely,  None,       Mips32)              \
    X(Bc1,       3, "bc1tl",    Target,     None, Likely,  None,       Mips32)              \
    X(Cop1S,  0x00, "add.s",    FdFsFt,     None, Next,    None,       Mips32)              \
    X(Cop1S,  0x01, "sub.s",    FdFsFt,     None, Next,    None,       Mips32)              \
    X(Cop1S,  0x02, "mul.s",    FdFsFt,     None, Next,    None,       Mips32)              \
    X(Cop1S,  0x03, "div.s",    FdFsFt,     None, Next,    None,       Mips32)              \
    X(Cop1S,  0x04, "sqrt.s",   FdFs,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x05, "abs.s",    FdFs,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x06, "mov.s",    FdFs,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x07, "neg.s",    FdFs,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x0C, "round.w.s", FdFs,      None, Next,    None,       R2)                  \
    X(Cop1S,  0x0D, "trunc.w.s", FdFs,      None, Next,    None,       R2)                  \
    X(Cop1S,  0x0E, "ceil.w.s", FdFs,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x0F, "floor.w.s", FdFs,      None, Next,    None,       R2)                  \
    X(Cop1S,  0x20, "cvt.s.s",  FdFs,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x24, "cvt.w.s",  FdFs,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x30, "c.f.s",    FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x31, "c.un.s",   FsFt,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x32, "c.eq.s",   FsFt,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x33, "c.ueq.s",  FsFt,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x34, "c.olt.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x35, "c.ult.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x36, "c.ole.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x37, "c.ule.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x38, "c.sf.s",   FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x39, "c.ngle.s", FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x3A, "c.seq.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x3B, "c.ngl.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x3C, "c.lt.s",   FsFt,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x3D, "c.nge.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1S,  0x3E, "c.le.s",   FsFt,       None, Next,    None,       Mips32)              \
    X(Cop1S,  0x3F, "c.ngt.s",  FsFt,       None, Next,    None,       R2)                  \
    X(Cop1W,  0x20, "cvt.s.w",  FdFs,       None, Next,    None,       R2)                  \
    X(Special2,  0, "halt",     None,       None, Next,    None,       Console)             \
    X(Special2, 36, "mfic",     RtIc,       Rt,   Next,    None,       Console)             \
    X(Special2, 38, "mtic",     RtIc,       None, Next,    None,       Console)             \
    X(Special3,  0, "ext",      Ext,        Rt,   Next,    None,       R2)                  \
    X(Special3,  4, "ins",      Ins,        Rt,   Next,    None,       R2)                  \
    X(Bshfl,     2, "wsbh",     RdRt,       Rd,   Next,    None,       R2)                  \
    X(Bshfl,     3, "wsbw",     RdRt,       Rd,   Next,    None,       Console)             \
    X(Bshfl,    16, "seb",      RdRt,       Rd,   Next,    None,       R2)                  \
    X(Bshfl,    20, "bitrev",   RdRt,       Rd,   Next,    None,       Console)             \
    X(Bshfl,    24, "seh",      RdRt,       Rd,   Next,    None,       R2)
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
#define VARNEK_ROW(G, C, M, F, W, K, A, I) \
    {Group::G, C, M, Form::F, Writes::W, Kind::K, Access::A, Isa::I},
    VARNEK_INSTRUCTIONS(VARNEK_ROW)
#undef VARNEK_ROW
};
inline constexpr std::size_t kInstructionCount = std::size(kInstructions);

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
    switch (i.group) {
        case Group::Op: return i.code << 26;
        case Group::Special: return i.code;
        case Group::Rotate: return i.code | RotateBit(i.code);
        case Group::Regimm: return 1u << 26 | i.code << 16;
        case Group::Cop1Move: return 0x44000000u | i.code << 21;
        case Group::Cop1S: return 0x46000000u | i.code;
        case Group::Cop1W: return 0x46800000u | i.code;
        case Group::Bc1: return 0x45000000u | i.code << 16;
        case Group::Special2: return 0x70000000u | i.code;
        case Group::Special3: return 0x7C000000u | i.code;
        case Group::Bshfl: return 0x7C000020u | i.code << 6;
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

namespace table_detail {

// Row numbers are stored + 1 in a byte, 0 for none.
static_assert(kInstructionCount < 255, "a row number must fit in the lookup's bytes");

// Row numbers by sub-encoding, 0 for none.
struct Lookup {
    std::array<unsigned char, kDispatchSlots> slot{};  // Op and Special rows
    std::array<unsigned char, 64> rotate{};             // Rotate rows, by funct
    std::array<unsigned char, 32> regimm{}, bc1{}, cop1Move{}, bshfl{};
    std::array<unsigned char, 64> cop1S{}, cop1W{}, special2{}, special3{};
};

constexpr Lookup MakeLookup() {
    Lookup l;
    for (std::size_t n = 0; n < kInstructionCount; ++n) {
        const Instruction& i = kInstructions[n];
        const auto row = static_cast<unsigned char>(n + 1);
        switch (i.group) {
            case Group::Op: l.slot[i.code] = row; break;
            case Group::Special: l.slot[64 + i.code] = row; break;
            case Group::Rotate: l.rotate[i.code] = row; break;
            case Group::Regimm: l.regimm[i.code] = row; break;
            case Group::Cop1Move: l.cop1Move[i.code] = row; break;
            case Group::Cop1S: l.cop1S[i.code] = row; break;
            case Group::Cop1W: l.cop1W[i.code] = row; break;
            case Group::Bc1: l.bc1[i.code] = row; break;
            case Group::Special2: l.special2[i.code] = row; break;
            case Group::Special3: l.special3[i.code] = row; break;
            case Group::Bshfl: l.bshfl[i.code] = row; break;
        }
    }
    return l;
}
inline constexpr Lookup kLookup = MakeLookup();

constexpr const Instruction* Row(unsigned char n) { return n ? &kInstructions[n - 1] : nullptr; }

}  // namespace table_detail

// The instruction a word encodes, or null for a word the core does not recognise.
constexpr const Instruction* Decode(uint word) {
    using namespace table_detail;
    const uint funct = word & 63;
    switch (word >> 26) {
        case 0:
            if ((funct == 2 || funct == 6) && (word & RotateBit(funct)))
                return Row(kLookup.rotate[funct]);
            return Row(kLookup.slot[64 + funct]);
        case 1: return Row(kLookup.regimm[(word >> 16) & 31]);
        case 17:
            if (word >> 24 == 0x45) return Row(kLookup.bc1[(word >> 16) & 31]);
            if (((word >> 21) & 31) == 16) return Row(kLookup.cop1S[funct]);
            if (((word >> 21) & 31) == 20) return Row(kLookup.cop1W[funct]);
            if (funct != 0) return nullptr;
            return Row(kLookup.cop1Move[(word >> 21) & 31]);
        case 28: return Row(kLookup.special2[funct]);
        case 31:
            if (funct == 32) return Row(kLookup.bshfl[(word >> 6) & 31]);
            return Row(kLookup.special3[funct]);
        default: return Row(kLookup.slot[DispatchIndex(word)]);
    }
}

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
