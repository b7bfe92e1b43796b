// The floating-point coprocessor: single-precision arithmetic, moves, compares,
// the branches on the condition flag and the word load.
//
// Arithmetic is the host's IEEE single precision, rounding to nearest even, with
// no traps; the guest sees no exception flag. When an operand of ADD.S, SUB.S,
// MUL.S or DIV.S is a NaN, the result is that NaN with its quiet bit set, and fs's
// when both are: one rule, where the host's own choice between two NaNs would
// depend on the order the compiler gives the operands (it is also what SSE gives
// for its first operand, so translated code follows it as it stands). Moves copy bit patterns, so a
// register may hold an integer word or a NaN with any payload. NEG.S flips the
// sign bit. ABS.S clears it only for a value that compares below zero: -0.0 and a
// NaN with its sign set come through unchanged (QEMU clears their sign).
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/memory.h"

namespace {

uint Bits(uint f) { return std::bit_cast<uint>(regsf[f]); }
void SetBits(uint f, uint bits) { regsf[f] = std::bit_cast<float>(bits); }

float Quiet(float f) { return std::bit_cast<float>(std::bit_cast<uint>(f) | 0x00400000u); }

// R, the result of an operation on s and t, with the NaN rule above.
float Arithmetic(float s, float t, float R) {
    if (std::isnan(s)) return Quiet(s);
    if (std::isnan(t)) return Quiet(t);
    return R;
}

// The square root in double precision rounds to the correctly rounded single result.
float Sqrt(float f) { return static_cast<float>(std::sqrt(static_cast<double>(f))); }

void Compare(bool holds) { CC = holds ? 1 : 0; }

}  // namespace

// Rounds toward plus infinity. A NaN, an infinity or a result outside the signed
// 32-bit range gives 0x7FFFFFFF, the MIPS default for an invalid conversion.
uint CeilWord(float f) {
    const float c = std::ceil(f);
    if (!(c >= -2147483648.0f && c < 2147483648.0f)) return 0x7FFFFFFFu;
    return static_cast<uint>(static_cast<std::int32_t>(c));
}

// The branches on the condition flag follow the integer branch rules.
void Executor::ExecBc1(uint op) {
    switch (rt(op)) {
        case 0: Branch(op, CC == 0); break;        // BC1F
        case 1: Branch(op, CC != 0); break;        // BC1T
        case 2: BranchLikely(op, CC == 0); break;  // BC1FL
        case 3: BranchLikely(op, CC != 0); break;  // BC1TL
        default: Unrecognised(op); break;
    }
}

// Bits 24-31 of 0x45 (rs 8 to 15) make a branch. Every other word is looked up with
// ft, fs and fd masked out, which leaves the opcode, the fmt field and funct.
void Executor::ExecCop1(uint op) {
    if ((op >> 24) == 0x45) {
        ExecBc1(op);
        return;
    }
    const float s = regsf[fs(op)], t = regsf[ft(op)];
    switch (op & 0xFFE0003Fu) {
        case 0x44000000: regs[rt(op)] = Bits(fs(op)); break;              // MFC1
        case 0x44400000: regs[rt(op)] = CC; break;                        // CFC1
        case 0x44800000: SetBits(fs(op), regs[rt(op)]); break;            // MTC1
        case 0x44C00000: CC = regs[rt(op)]; break;                        // CTC1
        case 0x46000000: regsf[fd(op)] = Arithmetic(s, t, s + t); break;  // ADD.S
        case 0x46000001: regsf[fd(op)] = Arithmetic(s, t, s - t); break;  // SUB.S
        case 0x46000002: regsf[fd(op)] = Arithmetic(s, t, s * t); break;  // MUL.S
        case 0x46000003: regsf[fd(op)] = Arithmetic(s, t, s / t); break;  // DIV.S
        case 0x46000004: regsf[fd(op)] = Sqrt(s); break;                  // SQRT.S
        case 0x46000005:
            SetBits(fd(op), s < 0.0f ? Bits(fs(op)) & 0x7FFFFFFFu : Bits(fs(op)));
            break;                                                                  // ABS.S
        case 0x46000006: SetBits(fd(op), Bits(fs(op))); break;                      // MOV.S
        case 0x46000007: SetBits(fd(op), Bits(fs(op)) ^ 0x80000000u); break;        // NEG.S
        case 0x4600000E: SetBits(fd(op), CeilWord(s)); break;                       // CEIL.W.S
        case 0x46000020: SetBits(fd(op), Bits(fs(op))); break;                      // CVT.S.S
        case 0x46000031: Compare(std::isnan(s) || std::isnan(t)); break;            // C.UN.S
        case 0x46000032: Compare(s == t); break;                                    // C.EQ.S
        case 0x46000033: Compare(s == t || std::isnan(s) || std::isnan(t)); break;  // C.UEQ.S
        case 0x4600003C: Compare(s < t); break;                                     // C.LT.S
        case 0x4600003E: Compare(s <= t); break;                                    // C.LE.S
        default: Unrecognised(op); return;
    }
    Advance();
}

void Executor::ExecLwc1(uint op) {
    SetBits(ft(op), uint(Read32(regs[rs(op)] + simm(op))));
    Advance();
}
