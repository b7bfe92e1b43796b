// Integer arithmetic, logic and shifts: the SPECIAL group and the immediate operations.
#include <cstdint>

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"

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

// Sums and differences wrap in unsigned arithmetic: ADD, SUB and ADDI never trap.
void Executor::ExecSpecial(uint op) {
    // Cases that break reach the shared Advance; those that return leave PC and nPC to the helper
    // they call. A write to register 0 is allowed, because the loop clears it afterwards.
    switch (funct(op)) {
        case 0: regs[rd(op)] = uint(SLL(int(regs[rt(op)]), int(sa(op)))); break;             // SLL
        case 2: regs[rd(op)] = uint(SRL(int(regs[rt(op)]), int(sa(op)))); break;             // SRL
        case 3: regs[rd(op)] = uint(SRA(int(regs[rt(op)]), int(sa(op)))); break;             // SRA
        // The mask keeps the count within 0 to 31, so a register holding 33 shifts by 1.
        case 4: regs[rd(op)] = uint(SLL(int(regs[rt(op)]), int(regs[rs(op)] & 31))); break;  // SLLV
        case 6: regs[rd(op)] = uint(SRL(int(regs[rt(op)]), int(regs[rs(op)] & 31))); break;  // SRLV
        case 7: regs[rd(op)] = uint(SRA(int(regs[rt(op)]), int(regs[rs(op)] & 31))); break;  // SRAV
        case 8: ExecJr(op); return;
        case 9: ExecJalr(op); return;
        case 12: ExecSyscall(op); return;
        case 13: ExecBreak(op); return;
        case 16: regs[rd(op)] = HI; break;  // MFHI
        case 17: HI = regs[rs(op)]; break;  // MTHI
        case 18: regs[rd(op)] = LO; break;  // MFLO
        case 19: LO = regs[rs(op)]; break;  // MTLO
        case 24: Mult(op); break;
        case 25: Multu(op); break;
        case 26: Div(op); break;
        case 27: Divu(op); break;
        case 32: regs[rd(op)] = regs[rs(op)] + regs[rt(op)]; break;            // ADD
        case 33: regs[rd(op)] = regs[rs(op)] + regs[rt(op)]; break;            // ADDU
        case 34: regs[rd(op)] = regs[rs(op)] - regs[rt(op)]; break;            // SUB
        case 35: regs[rd(op)] = regs[rs(op)] - regs[rt(op)]; break;            // SUBU
        case 36: regs[rd(op)] = regs[rs(op)] & regs[rt(op)]; break;            // AND
        case 37: regs[rd(op)] = regs[rs(op)] | regs[rt(op)]; break;            // OR
        case 38: regs[rd(op)] = regs[rs(op)] ^ regs[rt(op)]; break;            // XOR
        case 39: regs[rd(op)] = ~(regs[rs(op)] | regs[rt(op)]); break;         // NOR
        // The comparison stores 1 or 0. With 0xFFFFFFFF and 1 as operands, SLT gives 1 and SLTU
        // gives 0.
        case 42: regs[rd(op)] = sgn(regs[rs(op)]) < sgn(regs[rt(op)]); break;  // SLT
        case 43: regs[rd(op)] = regs[rs(op)] < regs[rt(op)]; break;            // SLTU
        // ExecTrap is called whether or not the condition holds, so it must also deal with a trap
        // that does not fire.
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

void Executor::ExecImmediate(uint op) {
    switch (opcode(op)) {
        case 8: regs[rt(op)] = regs[rs(op)] + simm(op); break;             // ADDI
        case 9: regs[rt(op)] = regs[rs(op)] + simm(op); break;             // ADDIU
        case 10: regs[rt(op)] = sgn(regs[rs(op)]) < sgn(simm(op)); break;  // SLTI
        // The immediate is sign-extended first and then compared unsigned, so 0xFFFF stands for
        // 0xFFFFFFFF.
        case 11: regs[rt(op)] = regs[rs(op)] < simm(op); break;            // SLTIU
        // The logical operations zero-extend their immediate, so ANDI always clears the upper 16
        // bits while ORI and XORI keep those of rs.
        case 12: regs[rt(op)] = regs[rs(op)] & uimm(op); break;            // ANDI
        case 13: regs[rt(op)] = regs[rs(op)] | uimm(op); break;            // ORI
        case 14: regs[rt(op)] = regs[rs(op)] ^ uimm(op); break;            // XORI
        case 15: regs[rt(op)] = uimm(op) << 16; break;                     // LUI
        default: Unrecognised(op); return;
    }
    Advance();
}
