// Integer arithmetic, logic and shifts: the SPECIAL group and the immediate operations.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"

void Executor::Mult(uint op) {
    const std::int64_t p = std::int64_t{sgn(regs[rs(op)])} * sgn(regs[rt(op)]);
    HI = static_cast<uint>(static_cast<std::uint64_t>(p) >> 32);
    LO = static_cast<uint>(p);
}

void Executor::Multu(uint op) {
    const std::uint64_t p = std::uint64_t{regs[rs(op)]} * regs[rt(op)];
    HI = static_cast<uint>(p >> 32);
    LO = static_cast<uint>(p);
}

// A zero divisor leaves HI and LO alone.
void Executor::Div(uint op) {
    const std::int32_t n = sgn(regs[rs(op)]), d = sgn(regs[rt(op)]);
    if (d == 0) return;
    if (n == INT32_MIN && d == -1) {  // the quotient 2^31 does not fit: what MIPS hardware gives
        LO = 0x80000000u;
        HI = 0;
        return;
    }
    LO = static_cast<uint>(n / d);
    HI = static_cast<uint>(n % d);
}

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
    const bool isSigned = funct(op) == 28 || funct(op) == 46;
    const std::uint64_t p =
        isSigned ? static_cast<std::uint64_t>(std::int64_t{sgn(regs[rs(op)])} * sgn(regs[rt(op)]))
                 : std::uint64_t{regs[rs(op)]} * regs[rt(op)];
    const std::uint64_t r = funct(op) >= 46 ? acc - p : acc + p;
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
        case 0: regs[rd(op)] = uint(SLL(int(regs[rt(op)]), int(sa(op)))); break;             // SLL
        case 2:  // SRL, or ROR with the rotate bit: rd = rt rotated right by sa
            regs[rd(op)] = op & (1u << 21) ? std::rotr(regs[rt(op)], int(sa(op)))
                                           : uint(SRL(int(regs[rt(op)]), int(sa(op))));
            break;
        case 3: regs[rd(op)] = uint(SRA(int(regs[rt(op)]), int(sa(op)))); break;             // SRA
        case 4: regs[rd(op)] = uint(SLL(int(regs[rt(op)]), int(regs[rs(op)] & 31))); break;  // SLLV
        case 6:  // SRLV, or RORV with the rotate bit: rd = rt rotated right by rs AND 31
            regs[rd(op)] = op & (1u << 6) ? std::rotr(regs[rt(op)], int(regs[rs(op)] & 31))
                                          : uint(SRL(int(regs[rt(op)]), int(regs[rs(op)] & 31)));
            break;
        case 7: regs[rd(op)] = uint(SRA(int(regs[rt(op)]), int(regs[rs(op)] & 31))); break;  // SRAV
        case 8: ExecJr(op); return;
        case 9: ExecJalr(op); return;
        case 10: if (regs[rt(op)] == 0) regs[rd(op)] = regs[rs(op)]; break;  // MOVZ: rd = rs if rt = 0
        case 11: if (regs[rt(op)] != 0) regs[rd(op)] = regs[rs(op)]; break;  // MOVN: rd = rs if rt != 0
        case 12: ExecSyscall(op); return;
        case 13: ExecBreak(op); return;
        case 15: break;  // SYNC: memory is always in order here
        case 16: regs[rd(op)] = HI; break;  // MFHI
        case 17: HI = regs[rs(op)]; break;  // MTHI
        case 18: regs[rd(op)] = LO; break;  // MFLO
        case 19: LO = regs[rs(op)]; break;  // MTLO
        case 22: regs[rd(op)] = uint(std::countl_zero(regs[rs(op)])); break;  // CLZ: 32 for 0
        case 23: regs[rd(op)] = uint(std::countl_one(regs[rs(op)])); break;   // CLO: 32 for ~0
        case 24: Mult(op); break;
        case 25: Multu(op); break;
        case 26: Div(op); break;
        case 27: Divu(op); break;
        case 28:
        case 29: MultiplyAdd(op); break;  // MADD, MADDU
        case 32: regs[rd(op)] = regs[rs(op)] + regs[rt(op)]; break;            // ADD
        case 33: regs[rd(op)] = regs[rs(op)] + regs[rt(op)]; break;            // ADDU
        case 34: regs[rd(op)] = regs[rs(op)] - regs[rt(op)]; break;            // SUB
        case 35: regs[rd(op)] = regs[rs(op)] - regs[rt(op)]; break;            // SUBU
        case 36: regs[rd(op)] = regs[rs(op)] & regs[rt(op)]; break;            // AND
        case 37: regs[rd(op)] = regs[rs(op)] | regs[rt(op)]; break;            // OR
        case 38: regs[rd(op)] = regs[rs(op)] ^ regs[rt(op)]; break;            // XOR
        case 39: regs[rd(op)] = ~(regs[rs(op)] | regs[rt(op)]); break;         // NOR
        case 42: regs[rd(op)] = sgn(regs[rs(op)]) < sgn(regs[rt(op)]); break;  // SLT
        case 43: regs[rd(op)] = regs[rs(op)] < regs[rt(op)]; break;            // SLTU
        case 44: regs[rd(op)] = uint(std::max(sgn(regs[rs(op)]), sgn(regs[rt(op)]))); break;  // MAX, signed
        case 45: regs[rd(op)] = uint(std::min(sgn(regs[rs(op)]), sgn(regs[rt(op)]))); break;  // MIN, signed
        case 46:
        case 47: MultiplyAdd(op); break;  // MSUB, MSUBU
        case 48: ExecTrap(sgn(regs[rs(op)]) >= sgn(regs[rt(op)])); return;     // TGE
        case 49: ExecTrap(regs[rs(op)] >= regs[rt(op)]); return;               // TGEU
        case 50: ExecTrap(sgn(regs[rs(op)]) < sgn(regs[rt(op)])); return;      // TLT
        case 51: ExecTrap(regs[rs(op)] < regs[rt(op)]); return;                // TLTU
        case 52: ExecTrap(regs[rs(op)] == regs[rt(op)]); return;               // TEQ
        case 54: ExecTrap(regs[rs(op)] != regs[rt(op)]); return;               // TNE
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
        case 0: regs[rt(op)] = ExtractField(regs[rs(op)], sa(op), rd(op) + 1); break;  // EXT
        case 4: regs[rt(op)] = InsertField(t, regs[rs(op)], sa(op), rd(op)); break;    // INS
        case 32:
            switch (sa(op)) {
                case 2: regs[rd(op)] = (t >> 8 & 0x00FF00FFu) | (t & 0x00FF00FFu) << 8; break;  // WSBH
                case 3: regs[rd(op)] = __builtin_bswap32(t); break;                                // WSBW
                case 16: regs[rd(op)] = uint(int(static_cast<signed char>(t))); break;         // SEB
                case 20: regs[rd(op)] = ReverseBits(t); break;                                 // BITREV
                case 24: regs[rd(op)] = uint(int(static_cast<short>(t))); break;               // SEH
                default: Unrecognised(op); return;
            }
            break;
        default: Unrecognised(op); return;
    }
    Advance();
}

void Executor::ExecImmediate(uint op) {
    switch (opcode(op)) {
        case 8: regs[rt(op)] = regs[rs(op)] + simm(op); break;             // ADDI
        case 9: regs[rt(op)] = regs[rs(op)] + simm(op); break;             // ADDIU
        case 10: regs[rt(op)] = sgn(regs[rs(op)]) < sgn(simm(op)); break;  // SLTI
        case 11: regs[rt(op)] = regs[rs(op)] < simm(op); break;            // SLTIU
        case 12: regs[rt(op)] = regs[rs(op)] & uimm(op); break;            // ANDI
        case 13: regs[rt(op)] = regs[rs(op)] | uimm(op); break;            // ORI
        case 14: regs[rt(op)] = regs[rs(op)] ^ uimm(op); break;            // XORI
        case 15: regs[rt(op)] = uimm(op) << 16; break;                     // LUI
        default: Unrecognised(op); return;
    }
    Advance();
}
