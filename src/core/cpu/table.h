// The one description of every instruction the core recognises. The interpreter's
// dispatch and its register-0 rule, the set of unrecognised words, the debugger's
// decoder, the disassembler and the tests' draw sets are all read from here.
//
// How to read a row:  X(Group, Code, Mnemonic, Form, Writes, Kind, Access)
//   Group, Code  the encoding. Fields a group does not name select registers or
//                are not looked at.
//     Op        primary opcode = Code
//     Special   opcode 0, funct = Code
//     Regimm    opcode 1, rt = Code
//     Cop1Move  opcode 17, fmt (the rs field) = Code, funct 0
//     Cop1S     opcode 17, fmt 16 (single), funct = Code
//     Bc1       bits 24-31 = 0x45, rt = Code
//   Mnemonic     as the disassembler prints it
//   Form         the operands, in the order and syntax the disassembler prints them
//   Writes       the general register it writes: None, Rd, Rt or Ra (31 always)
//   Kind         Next: sequential; Branch, Likely: a branch with a delay slot, the
//                likely form skipping it when not taken; Jump: with a delay slot;
//                Trap, Break: can pause the CPU; Syscall
//   Access       its memory access: None, or a load or store with its width,
//                signedness and unaligned form
//
// Rows are in numeric order within their group. Adding an instruction takes its
// row here and its one case in its group's switch (core/cpu/*.cpp), which holds
// its semantics. A row for a primary opcode that had none also needs its group's
// case in Executor::ExecPrimary (core/cpu/groups.h). Everything else follows.
#pragma once

#include <array>
#include <cstdint>

#include "types.h"

enum class Group : unsigned char { Op, Special, Regimm, Cop1Move, Cop1S, Bc1 };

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

// clang-format off
#define VARNEK_INSTRUCTIONS(X)                                                       \
    X(Special,   0, "sll",      RdRtSa,     Rd,   Next,    None)                     \
    X(Special,   2, "srl",      RdRtSa,     Rd,   Next,    None)                     \
    X(Special,   3, "sra",      RdRtSa,     Rd,   Next,    None)                     \
    X(Special,   4, "sllv",     RdRtRs,     Rd,   Next,    None)                     \
    X(Special,   6, "srlv",     RdRtRs,     Rd,   Next,    None)                     \
    X(Special,   7, "srav",     RdRtRs,     Rd,   Next,    None)                     \
    X(Special,   8, "jr",       Rs,         None, Jump,    None)                     \
    X(Special,   9, "jalr",     Jalr,       Rd,   Jump,    None)                     \
    X(Special,  12, "syscall",  Code20,     None, Syscall, None)                     \
    X(Special,  13, "break",    Break,      None, Break,   None)                     \
    X(Special,  16, "mfhi",     Rd,         Rd,   Next,    None)                     \
    X(Special,  17, "mthi",     Rs,         None, Next,    None)                     \
    X(Special,  18, "mflo",     Rd,         Rd,   Next,    None)                     \
    X(Special,  19, "mtlo",     Rs,         None, Next,    None)                     \
    X(Special,  24, "mult",     RsRt,       None, Next,    None)                     \
    X(Special,  25, "multu",    RsRt,       None, Next,    None)                     \
    X(Special,  26, "div",      DivRsRt,    None, Next,    None)                     \
    X(Special,  27, "divu",     DivRsRt,    None, Next,    None)                     \
    X(Special,  32, "add",      RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  33, "addu",     RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  34, "sub",      RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  35, "subu",     RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  36, "and",      RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  37, "or",       RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  38, "xor",      RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  39, "nor",      RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  42, "slt",      RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  43, "sltu",     RdRsRt,     Rd,   Next,    None)                     \
    X(Special,  48, "tge",      Trap,       None, Trap,    None)                     \
    X(Special,  49, "tgeu",     Trap,       None, Trap,    None)                     \
    X(Special,  50, "tlt",      Trap,       None, Trap,    None)                     \
    X(Special,  51, "tltu",     Trap,       None, Trap,    None)                     \
    X(Special,  52, "teq",      Trap,       None, Trap,    None)                     \
    X(Special,  54, "tne",      Trap,       None, Trap,    None)                     \
    X(Regimm,    0, "bltz",     RsTarget,   None, Branch,  None)                     \
    X(Regimm,    1, "bgez",     RsTarget,   None, Branch,  None)                     \
    X(Regimm,    2, "bltzl",    RsTarget,   None, Likely,  None)                     \
    X(Regimm,    3, "bgezl",    RsTarget,   None, Likely,  None)                     \
    X(Regimm,    8, "tgei",     RsImm,      None, Trap,    None)                     \
    X(Regimm,    9, "tgeiu",    RsImm,      None, Trap,    None)                     \
    X(Regimm,   10, "tlti",     RsImm,      None, Trap,    None)                     \
    X(Regimm,   11, "tltiu",    RsImm,      None, Trap,    None)                     \
    X(Regimm,   12, "teqi",     RsImm,      None, Trap,    None)                     \
    X(Regimm,   14, "tnei",     RsImm,      None, Trap,    None)                     \
    X(Regimm,   16, "bltzal",   RsTarget,   Ra,   Branch,  None)                     \
    X(Regimm,   17, "bgezal",   RsTarget,   Ra,   Branch,  None)                     \
    X(Regimm,   18, "bltzall",  RsTarget,   Ra,   Likely,  None)                     \
    X(Regimm,   19, "bgezall",  RsTarget,   Ra,   Likely,  None)                     \
    X(Op,        2, "j",        Index,      None, Jump,    None)                     \
    X(Op,        3, "jal",      Index,      Ra,   Jump,    None)                     \
    X(Op,        4, "beq",      RsRtTarget, None, Branch,  None)                     \
    X(Op,        5, "bne",      RsRtTarget, None, Branch,  None)                     \
    X(Op,        6, "blez",     RsTarget,   None, Branch,  None)                     \
    X(Op,        7, "bgtz",     RsTarget,   None, Branch,  None)                     \
    X(Op,        8, "addi",     RtRsImm,    Rt,   Next,    None)                     \
    X(Op,        9, "addiu",    RtRsImm,    Rt,   Next,    None)                     \
    X(Op,       10, "slti",     RtRsImm,    Rt,   Next,    None)                     \
    X(Op,       11, "sltiu",    RtRsImm,    Rt,   Next,    None)                     \
    X(Op,       12, "andi",     RtRsUimm,   Rt,   Next,    None)                     \
    X(Op,       13, "ori",      RtRsUimm,   Rt,   Next,    None)                     \
    X(Op,       14, "xori",     RtRsUimm,   Rt,   Next,    None)                     \
    X(Op,       15, "lui",      RtUimm,     Rt,   Next,    None)                     \
    X(Op,       20, "beql",     RsRtTarget, None, Likely,  None)                     \
    X(Op,       21, "bnel",     RsRtTarget, None, Likely,  None)                     \
    X(Op,       22, "blezl",    RsTarget,   None, Likely,  None)                     \
    X(Op,       23, "bgtzl",    RsTarget,   None, Likely,  None)                     \
    X(Op,       32, "lb",       RtMem,      Rt,   Next,    Load8)                    \
    X(Op,       33, "lh",       RtMem,      Rt,   Next,    Load16)                   \
    X(Op,       34, "lwl",      RtMem,      Rt,   Next,    LoadLeft)                 \
    X(Op,       35, "lw",       RtMem,      Rt,   Next,    Load32)                   \
    X(Op,       36, "lbu",      RtMem,      Rt,   Next,    Load8U)                   \
    X(Op,       37, "lhu",      RtMem,      Rt,   Next,    Load16U)                  \
    X(Op,       38, "lwr",      RtMem,      Rt,   Next,    LoadRight)                \
    X(Op,       39, "lwu",      RtMem,      Rt,   Next,    Load32)                   \
    X(Op,       40, "sb",       RtMem,      None, Next,    Store8)                   \
    X(Op,       41, "sh",       RtMem,      None, Next,    Store16)                  \
    X(Op,       42, "swl",      RtMem,      None, Next,    StoreLeft)                \
    X(Op,       43, "sw",       RtMem,      None, Next,    Store32)                  \
    X(Op,       46, "swr",      RtMem,      None, Next,    StoreRight)               \
    X(Op,       49, "lwc1",     FtMem,      None, Next,    Load32)                   \
    X(Cop1Move,  0, "mfc1",     RtFs,       Rt,   Next,    None)                     \
    X(Cop1Move,  2, "cfc1",     RtCtl,      Rt,   Next,    None)                     \
    X(Cop1Move,  4, "mtc1",     RtFs,       None, Next,    None)                     \
    X(Cop1Move,  6, "ctc1",     RtCtl,      None, Next,    None)                     \
    X(Bc1,       0, "bc1f",     Target,     None, Branch,  None)                     \
    X(Bc1,       1, "bc1t",     Target,     None, Branch,  None)                     \
    X(Bc1,       2, "bc1fl",    Target,     None, Likely,  None)                     \
    X(Bc1,       3, "bc1tl",    Target,     None, Likely,  None)                     \
    X(Cop1S,  0x00, "add.s",    FdFsFt,     None, Next,    None)                     \
    X(Cop1S,  0x01, "sub.s",    FdFsFt,     None, Next,    None)                     \
    X(Cop1S,  0x02, "mul.s",    FdFsFt,     None, Next,    None)                     \
    X(Cop1S,  0x03, "div.s",    FdFsFt,     None, Next,    None)                     \
    X(Cop1S,  0x04, "sqrt.s",   FdFs,       None, Next,    None)                     \
    X(Cop1S,  0x05, "abs.s",    FdFs,       None, Next,    None)                     \
    X(Cop1S,  0x06, "mov.s",    FdFs,       None, Next,    None)                     \
    X(Cop1S,  0x07, "neg.s",    FdFs,       None, Next,    None)                     \
    X(Cop1S,  0x0E, "ceil.w.s", FdFs,       None, Next,    None)                     \
    X(Cop1S,  0x20, "cvt.s.s",  FdFs,       None, Next,    None)                     \
    X(Cop1S,  0x31, "c.un.s",   FsFt,       None, Next,    None)                     \
    X(Cop1S,  0x32, "c.eq.s",   FsFt,       None, Next,    None)                     \
    X(Cop1S,  0x33, "c.ueq.s",  FsFt,       None, Next,    None)                     \
    X(Cop1S,  0x3C, "c.lt.s",   FsFt,       None, Next,    None)                     \
    X(Cop1S,  0x3E, "c.le.s",   FsFt,       None, Next,    None)
// clang-format on

struct Instruction {
    Group group;
    uint code;
    const char* mnemonic;
    Form form;
    Writes writes;
    Kind kind;
    Access access;
};

inline constexpr Instruction kInstructions[] = {
#define VARNEK_ROW(G, C, M, F, W, K, A) {Group::G, C, M, Form::F, Writes::W, Kind::K, Access::A},
    VARNEK_INSTRUCTIONS(VARNEK_ROW)
#undef VARNEK_ROW
};
inline constexpr std::size_t kInstructionCount = std::size(kInstructions);

// The bits a group decodes, and the value they hold for an instruction.
constexpr uint MaskOf(Group g) {
    switch (g) {
        case Group::Op: return 0xFC000000u;
        case Group::Special: return 0xFC00003Fu;
        case Group::Regimm: return 0xFC1F0000u;
        case Group::Cop1Move: return 0xFFE0003Fu;
        case Group::Cop1S: return 0xFFE0003Fu;
        case Group::Bc1: return 0xFF1F0000u;
    }
    return 0;
}
constexpr uint MatchOf(const Instruction& i) {
    switch (i.group) {
        case Group::Op: return i.code << 26;
        case Group::Special: return i.code;
        case Group::Regimm: return 1u << 26 | i.code << 16;
        case Group::Cop1Move: return 0x44000000u | i.code << 21;
        case Group::Cop1S: return 0x46000000u | i.code;
        case Group::Bc1: return 0x45000000u | i.code << 16;
    }
    return 0;
}

// The interpreter's dispatch index of a word: its opcode, or 64 + funct for SPECIAL.
constexpr std::size_t DispatchIndex(uint word) {
    return word >> 26 == 0 ? 64 + (word & 63) : word >> 26;
}
inline constexpr std::size_t kDispatchSlots = 128;

namespace table_detail {

// Row numbers by sub-encoding, 0 for none (row numbers are stored + 1).
struct Lookup {
    std::array<unsigned char, kDispatchSlots> slot{};  // Op and Special rows
    std::array<unsigned char, 32> regimm{}, bc1{}, cop1Move{};
    std::array<unsigned char, 64> cop1S{};
};

constexpr Lookup MakeLookup() {
    Lookup l;
    for (std::size_t n = 0; n < kInstructionCount; ++n) {
        const Instruction& i = kInstructions[n];
        const auto row = static_cast<unsigned char>(n + 1);
        switch (i.group) {
            case Group::Op: l.slot[i.code] = row; break;
            case Group::Special: l.slot[64 + i.code] = row; break;
            case Group::Regimm: l.regimm[i.code] = row; break;
            case Group::Cop1Move: l.cop1Move[i.code] = row; break;
            case Group::Cop1S: l.cop1S[i.code] = row; break;
            case Group::Bc1: l.bc1[i.code] = row; break;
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
    switch (word >> 26) {
        case 1: return Row(kLookup.regimm[(word >> 16) & 31]);
        case 17:
            if (word >> 24 == 0x45) return Row(kLookup.bc1[(word >> 16) & 31]);
            if (((word >> 21) & 31) == 16) return Row(kLookup.cop1S[word & 63]);
            if ((word & 63) != 0) return nullptr;
            return Row(kLookup.cop1Move[(word >> 21) & 31]);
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
    if (index == 1 || index == 17) return true;  // REGIMM and COP1 decode further
    return table_detail::kLookup.slot[index] != 0;
}
constexpr bool WritesGprAt(std::size_t index) {
    for (const Instruction& i : kInstructions) {
        const bool here = i.group == Group::Op        ? index == i.code
                          : i.group == Group::Special ? index == 64 + i.code
                          : i.group == Group::Regimm  ? index == 1
                                                      : index == 17;
        if (here && (i.writes == Writes::Rd || i.writes == Writes::Rt)) return true;
    }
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
