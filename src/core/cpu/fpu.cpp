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
#include "core/cpu/table.h"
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
        case In(Group::Bc1, Instr::BC1F): Branch(op, CC == 0); break;
        case In(Group::Bc1, Instr::BC1T): Branch(op, CC != 0); break;
        case In(Group::Bc1, Instr::BC1FL): BranchLikely(op, CC == 0); break;
        case In(Group::Bc1, Instr::BC1TL): BranchLikely(op, CC != 0); break;
        default: Unrecognised(op); break;
    }
}

// Bits 24-31 of 0x45 (rs 8 to 15) make a branch. Every other word is looked up with
// ft, fs and fd masked out, which leaves the opcode, the fmt field and funct.
void Executor::ExecCop1(uint op) {
    if ((op >> 24) == kBc1High) {
        ExecBc1(op);
        return;
    }
    const float s = regsf[fs(op)], t = regsf[ft(op)];
    switch (op & 0xFFE0003Fu) {
        case Match(Instr::MFC1): regs[rt(op)] = Bits(fs(op)); break;
        case Match(Instr::CFC1): regs[rt(op)] = CC; break;
        case Match(Instr::MTC1): SetBits(fs(op), regs[rt(op)]); break;
        case Match(Instr::CTC1): CC = regs[rt(op)]; break;
        case Match(Instr::ADD_S): regsf[fd(op)] = Arithmetic(s, t, s + t); break;
        case Match(Instr::SUB_S): regsf[fd(op)] = Arithmetic(s, t, s - t); break;
        case Match(Instr::MUL_S): regsf[fd(op)] = Arithmetic(s, t, s * t); break;
        case Match(Instr::DIV_S): regsf[fd(op)] = Arithmetic(s, t, s / t); break;
        case Match(Instr::SQRT_S): regsf[fd(op)] = Sqrt(s); break;
        case Match(Instr::ABS_S):
            SetBits(fd(op), s < 0.0f ? Bits(fs(op)) & 0x7FFFFFFFu : Bits(fs(op)));
            break;  // ABS.S
        case Match(Instr::MOV_S): SetBits(fd(op), Bits(fs(op))); break;
        case Match(Instr::NEG_S): SetBits(fd(op), Bits(fs(op)) ^ 0x80000000u); break;
        case Match(Instr::ROUND_W_S): SetBits(fd(op), RoundWord(s)); break;
        case Match(Instr::TRUNC_W_S): SetBits(fd(op), TruncWord(s)); break;
        case Match(Instr::CEIL_W_S): SetBits(fd(op), CeilWord(s)); break;
        case Match(Instr::FLOOR_W_S): SetBits(fd(op), FloorWord(s)); break;
        case Match(Instr::CVT_S_S): SetBits(fd(op), Bits(fs(op))); break;
        case Match(Instr::CVT_W_S): SetBits(fd(op), RoundWord(s)); break;
        case Match(Instr::C_F_S):
        case Match(Instr::C_UN_S):
        case Match(Instr::C_EQ_S):
        case Match(Instr::C_UEQ_S):
        case Match(Instr::C_OLT_S):
        case Match(Instr::C_ULT_S):
        case Match(Instr::C_OLE_S):
        case Match(Instr::C_ULE_S):
        case Match(Instr::C_SF_S):
        case Match(Instr::C_NGLE_S):
        case Match(Instr::C_SEQ_S):
        case Match(Instr::C_NGL_S):
        case Match(Instr::C_LT_S):
        case Match(Instr::C_NGE_S):
        case Match(Instr::C_LE_S):
        case Match(Instr::C_NGT_S):
            CC = Holds(op & 15, s, t) ? 1 : 0;  // C.cond.S
            break;
        case Match(Instr::CVT_S_W):  // CVT.S.W: fs as a signed word, rounded to nearest single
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
    if (opcode(op) == OpcodeOf(Instr::LWC1))
        SetBits(ft(op), uint(Read32(ea)));
    else
        Write32(ea, static_cast<int>(Bits(ft(op))));  // SWC1
    Advance();
}
