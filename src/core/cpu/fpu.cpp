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


}  // namespace

namespace {

// The signed word of an integral value c; a NaN, an infinity or a value outside the
// signed 32-bit range gives 0x7FFFFFFF, the MIPS default for an invalid conversion.
uint WordOf(float c) {
    if (!(c >= -2147483648.0f && c < 2147483648.0f)) return 0x7FFFFFFFu;
    return static_cast<uint>(static_cast<std::int32_t>(c));
}

// C.cond.S: the four low bits of the condition select the outcomes that set CC: bit
// 0 unordered, bit 1 equal, bit 2 less. Bit 3 (the signalling forms) asks for an
// exception on unordered operands, which this coprocessor never raises.
bool Holds(uint Cond, float s, float t) {
    if (std::isnan(s) || std::isnan(t)) return Cond & 1;
    return ((Cond & 2) && s == t) || ((Cond & 4) && s < t);
}

}  // namespace

uint CeilWord(float f) { return WordOf(std::ceil(f)); }
uint FloorWord(float f) { return WordOf(std::floor(f)); }
uint TruncWord(float f) { return WordOf(std::trunc(f)); }
// Ties to even whatever the host's rounding mode (nearbyint would round in the
// current one). f - floor(f) is exact wherever it can be a half.
uint RoundWord(float f) {
    const float down = std::floor(f), diff = f - down;
    const bool up = diff > 0.5f || (diff == 0.5f && std::fmod(down, 2.0f) != 0.0f);
    const float r = up ? down + 1.0f : down;
    return WordOf(r);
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
        case 0x4600000C: SetBits(fd(op), RoundWord(s)); break;                      // ROUND.W.S
        case 0x4600000D: SetBits(fd(op), TruncWord(s)); break;                      // TRUNC.W.S
        case 0x4600000E: SetBits(fd(op), CeilWord(s)); break;                       // CEIL.W.S
        case 0x4600000F: SetBits(fd(op), FloorWord(s)); break;                      // FLOOR.W.S
        case 0x46000020: SetBits(fd(op), Bits(fs(op))); break;                      // CVT.S.S
        case 0x46000024: SetBits(fd(op), RoundWord(s)); break;                      // CVT.W.S
        case 0x46000030: case 0x46000031: case 0x46000032: case 0x46000033:
        case 0x46000034: case 0x46000035: case 0x46000036: case 0x46000037:
        case 0x46000038: case 0x46000039: case 0x4600003A: case 0x4600003B:
        case 0x4600003C: case 0x4600003D: case 0x4600003E: case 0x4600003F:
            CC = Holds(op & 15, s, t) ? 1 : 0;  // C.cond.S
            break;
        case 0x46800020:  // CVT.S.W: fs as a signed word, rounded to nearest single
            regsf[fd(op)] = static_cast<float>(sgn(Bits(fs(op))));
            break;
        default: Unrecognised(op); return;
    }
    Advance();
}

// LWC1 and SWC1 move the 32-bit pattern of ft; the address is formed as the
// integer loads and stores form it.
void Executor::ExecCop1Memory(uint op) {
    const uint ea = regs[rs(op)] + simm(op);
    if (opcode(op) == 49)
        SetBits(ft(op), uint(Read32(ea)));  // LWC1
    else
        Write32(ea, static_cast<int>(Bits(ft(op))));  // SWC1
    Advance();
}
