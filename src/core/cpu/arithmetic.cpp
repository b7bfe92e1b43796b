// Integer arithmetic, logic and shifts: the SPECIAL group and the immediate operations.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/cpu/table.h"

// Both operands are widened to 64 bits with their signs before multiplying, so the product cannot
// overflow. For -1 times 2 it is -2, which leaves HI 0xFFFFFFFF and LO 0xFFFFFFFE. HI and LO here
// are the Executor's copies, and the loop stores them in the globals when it ends.
void Executor::Mult(uint op) {
    const std::int64_t p = std::int64_t{sgn(regs[rs(op)])} * sgn(regs[rt(op)]);
    HI = static_cast<uint>(static_cast<std::uint64_t>(p) >> 32);
    LO = static_cast<uint>(p);
}

// The operands are widened with zeros instead, so the upper half differs from Mult's: 0xFFFFFFFF
// times 2 gives HI 1 and LO 0xFFFFFFFE.
void Executor::Multu(uint op) {
    const std::uint64_t p = std::uint64_t{regs[rs(op)]} * regs[rt(op)];
    HI = static_cast<uint>(p >> 32);
    LO = static_cast<uint>(p);
}

// A zero divisor leaves HI and LO alone.
void Executor::Div(uint op) {
    const std::int32_t n = sgn(regs[rs(op)]), d = sgn(regs[rt(op)]);
    // The host division below is undefined for a zero divisor. The caller still advances PC after
    // this return.
    if (d == 0) return;
    if (n == INT32_MIN && d == -1) {  // the quotient 2^31 does not fit: what MIPS hardware gives
        LO = 0x80000000u;
        HI = 0;
        return;
    }
    // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 by 2
    // leaves LO -3 and HI -1.
    LO = static_cast<uint>(n / d);
    HI = static_cast<uint>(n % d);
}

// Unsigned quotients always fit, so zero is the one divisor that needs a guard here.
void Executor::Divu(uint op) {
    const uint n = regs[rs(op)], d = regs[rt(op)];
    if (d == 0) return;
    LO = n / d;
    HI = n % d;
}

// MADD and MADDU add the 64-bit product of rs and rt (signed, unsigned) to HI:LO,
// MSUB and MSUBU subtract it; the sum wraps modulo 2^64, carrying from LO into HI.
void Executor::MultiplyAdd(uint op) {
    const std::uint64_t acc = std::uint64_t{HI} << 32 | LO;
    const uint f = funct(op);
    const bool isSigned = f == FunctOf(Instr::MADD) || f == FunctOf(Instr::MSUB);
    const std::uint64_t p =
        isSigned ? static_cast<std::uint64_t>(std::int64_t{sgn(regs[rs(op)])} * sgn(regs[rt(op)]))
                 : std::uint64_t{regs[rs(op)]} * regs[rt(op)];
    const bool subtracts = f == FunctOf(Instr::MSUB) || f == FunctOf(Instr::MSUBU);
    const std::uint64_t r = subtracts ? acc - p : acc + p;
    HI = static_cast<uint>(r >> 32);
    LO = static_cast<uint>(r);
}

// EXT: the Size bits of Rs from bit Pos, in the low bits. A field that reaches past
// bit 31 (Pos + Size > 32, which MIPS leaves unpredictable) takes only the bits
// that exist: the ones above bit 31 read as zero.
uint ExtractField(uint Rs, uint Pos, uint Size) {
    const std::uint64_t mask = (std::uint64_t{1} << Size) - 1;
    return static_cast<uint>((std::uint64_t{Rs} >> Pos) & mask);
}

// INS: the low Msb - Pos + 1 bits of Rs replace bits Pos to Msb of Rt. With Msb
// below Pos (unpredictable in MIPS) Rt comes back unchanged.
uint InsertField(uint Rt, uint Rs, uint Pos, uint Msb) {
    if (Msb < Pos) return Rt;
    const std::uint64_t ones = (std::uint64_t{1} << (Msb - Pos + 1)) - 1;
    const uint mask = static_cast<uint>(ones << Pos);
    return (Rt & ~mask) | ((Rs << Pos) & mask);
}

// BITREV: bit n of the result is bit 31 - n of V.
uint ReverseBits(uint V) {
    V = (V >> 1 & 0x55555555u) | (V & 0x55555555u) << 1;
    V = (V >> 2 & 0x33333333u) | (V & 0x33333333u) << 2;
    V = (V >> 4 & 0x0F0F0F0Fu) | (V & 0x0F0F0F0Fu) << 4;
    return __builtin_bswap32(V);
}

// Sums and differences wrap in unsigned arithmetic: ADD, SUB and ADDI never trap.
void Executor::ExecSpecial(uint op) {
    switch (funct(op)) {
        case FunctOf(Instr::SLL): regs[rd(op)] = uint(SLL(int(regs[rt(op)]), int(sa(op)))); break;
        // SRL, or ROR with the rotate bit: rd = rt rotated right by sa.
        case FunctOf(Instr::SRL):
            regs[rd(op)] = op & (1u << 21) ? std::rotr(regs[rt(op)], int(sa(op)))
                                           : uint(SRL(int(regs[rt(op)]), int(sa(op))));
            break;
        case FunctOf(Instr::SRA): regs[rd(op)] = uint(SRA(int(regs[rt(op)]), int(sa(op)))); break;
        case FunctOf(Instr::SLLV):
            regs[rd(op)] = uint(SLL(int(regs[rt(op)]), int(regs[rs(op)] & 31)));
            break;
        // SRLV, or RORV with the rotate bit: rd = rt rotated right by rs AND 31.
        case FunctOf(Instr::SRLV):
            regs[rd(op)] = op & (1u << 6) ? std::rotr(regs[rt(op)], int(regs[rs(op)] & 31))
                                          : uint(SRL(int(regs[rt(op)]), int(regs[rs(op)] & 31)));
            break;
        case FunctOf(Instr::SRAV):
            regs[rd(op)] = uint(SRA(int(regs[rt(op)]), int(regs[rs(op)] & 31)));
            break;
        case FunctOf(Instr::JR): ExecJr(op); return;
        case FunctOf(Instr::JALR): ExecJalr(op); return;
        case FunctOf(Instr::MOVZ):
            if (regs[rt(op)] == 0) regs[rd(op)] = regs[rs(op)];
            break;  // rd = rs if rt = 0
        case FunctOf(Instr::MOVN):
            if (regs[rt(op)] != 0) regs[rd(op)] = regs[rs(op)];
            break;  // rd = rs if rt != 0
        case FunctOf(Instr::SYSCALL): ExecSyscall(op); return;
        case FunctOf(Instr::BREAK): ExecBreak(op); return;
        case FunctOf(Instr::SYNC): break;  // memory is always in order here
        case FunctOf(Instr::MFHI): regs[rd(op)] = HI; break;
        case FunctOf(Instr::MTHI): HI = regs[rs(op)]; break;
        case FunctOf(Instr::MFLO): regs[rd(op)] = LO; break;
        case FunctOf(Instr::MTLO): LO = regs[rs(op)]; break;
        case FunctOf(Instr::CLZ):
            regs[rd(op)] = uint(std::countl_zero(regs[rs(op)]));
            break;  // 32 for 0
        case FunctOf(Instr::CLO):
            regs[rd(op)] = uint(std::countl_one(regs[rs(op)]));
            break;  // 32 for ~0
        case FunctOf(Instr::MULT): Mult(op); break;
        case FunctOf(Instr::MULTU): Multu(op); break;
        case FunctOf(Instr::DIV): Div(op); break;
        case FunctOf(Instr::DIVU): Divu(op); break;
        case FunctOf(Instr::MADD):
        case FunctOf(Instr::MADDU): MultiplyAdd(op); break;  // MADD, MADDU
        case FunctOf(Instr::ADD): regs[rd(op)] = regs[rs(op)] + regs[rt(op)]; break;
        case FunctOf(Instr::ADDU): regs[rd(op)] = regs[rs(op)] + regs[rt(op)]; break;
        case FunctOf(Instr::SUB): regs[rd(op)] = regs[rs(op)] - regs[rt(op)]; break;
        case FunctOf(Instr::SUBU): regs[rd(op)] = regs[rs(op)] - regs[rt(op)]; break;
        case FunctOf(Instr::AND): regs[rd(op)] = regs[rs(op)] & regs[rt(op)]; break;
        case FunctOf(Instr::OR): regs[rd(op)] = regs[rs(op)] | regs[rt(op)]; break;
        case FunctOf(Instr::XOR): regs[rd(op)] = regs[rs(op)] ^ regs[rt(op)]; break;
        case FunctOf(Instr::NOR): regs[rd(op)] = ~(regs[rs(op)] | regs[rt(op)]); break;
        case FunctOf(Instr::SLT): regs[rd(op)] = sgn(regs[rs(op)]) < sgn(regs[rt(op)]); break;
        case FunctOf(Instr::SLTU): regs[rd(op)] = regs[rs(op)] < regs[rt(op)]; break;
        case FunctOf(Instr::MAX):
            regs[rd(op)] = uint(std::max(sgn(regs[rs(op)]), sgn(regs[rt(op)])));
            break;  // MAX, signed
        case FunctOf(Instr::MIN):
            regs[rd(op)] = uint(std::min(sgn(regs[rs(op)]), sgn(regs[rt(op)])));
            break;  // MIN, signed
        case FunctOf(Instr::MSUB):
        case FunctOf(Instr::MSUBU): MultiplyAdd(op); break;  // MSUB, MSUBU
        case FunctOf(Instr::TGE): ExecTrap(sgn(regs[rs(op)]) >= sgn(regs[rt(op)])); return;
        case FunctOf(Instr::TGEU): ExecTrap(regs[rs(op)] >= regs[rt(op)]); return;
        case FunctOf(Instr::TLT): ExecTrap(sgn(regs[rs(op)]) < sgn(regs[rt(op)])); return;
        case FunctOf(Instr::TLTU): ExecTrap(regs[rs(op)] < regs[rt(op)]); return;
        case FunctOf(Instr::TEQ): ExecTrap(regs[rs(op)] == regs[rt(op)]); return;
        case FunctOf(Instr::TNE): ExecTrap(regs[rs(op)] != regs[rt(op)]); return;
        default: Unrecognised(op); return;
    }
    Advance();
}

// EXT and INS name the field by its lowest bit (sa) and its size - 1 (EXT) or its
// highest bit (INS) in rd. The byte shuffles, by sa: WSBH swaps the bytes of each
// halfword, WSBW all four bytes of the word, SEB and SEH sign-extend the low byte
// and halfword, BITREV reverses the 32 bits.
void Executor::ExecSpecial3(uint op) {
    const uint t = regs[rt(op)];
    switch (funct(op)) {
        case In(Group::Special3, Instr::EXT):
            regs[rt(op)] = ExtractField(regs[rs(op)], sa(op), rd(op) + 1);
            break;
        case In(Group::Special3, Instr::INS):
            regs[rt(op)] = InsertField(t, regs[rs(op)], sa(op), rd(op));
            break;
        case kBshflFunct:
            switch (sa(op)) {
                case In(Group::Bshfl, Instr::WSBH):
                    regs[rd(op)] = (t >> 8 & 0x00FF00FFu) | (t & 0x00FF00FFu) << 8;
                    break;
                case In(Group::Bshfl, Instr::WSBW): regs[rd(op)] = __builtin_bswap32(t); break;
                case In(Group::Bshfl, Instr::SEB):
                    regs[rd(op)] = uint(int(static_cast<signed char>(t)));
                    break;
                case In(Group::Bshfl, Instr::BITREV): regs[rd(op)] = ReverseBits(t); break;
                case In(Group::Bshfl, Instr::SEH):
                    regs[rd(op)] = uint(int(static_cast<short>(t)));
                    break;
                default: Unrecognised(op); return;
            }
            break;
        default: Unrecognised(op); return;
    }
    Advance();
}

void Executor::ExecImmediate(uint op) {
    switch (opcode(op)) {
        case OpcodeOf(Instr::ADDI): regs[rt(op)] = regs[rs(op)] + simm(op); break;
        case OpcodeOf(Instr::ADDIU): regs[rt(op)] = regs[rs(op)] + simm(op); break;
        case OpcodeOf(Instr::SLTI): regs[rt(op)] = sgn(regs[rs(op)]) < sgn(simm(op)); break;
        case OpcodeOf(Instr::SLTIU): regs[rt(op)] = regs[rs(op)] < simm(op); break;
        case OpcodeOf(Instr::ANDI): regs[rt(op)] = regs[rs(op)] & uimm(op); break;
        case OpcodeOf(Instr::ORI): regs[rt(op)] = regs[rs(op)] | uimm(op); break;
        case OpcodeOf(Instr::XORI): regs[rt(op)] = regs[rs(op)] ^ uimm(op); break;
        case OpcodeOf(Instr::LUI): regs[rt(op)] = uimm(op) << 16; break;
        default: Unrecognised(op); return;
    }
    Advance();
}
