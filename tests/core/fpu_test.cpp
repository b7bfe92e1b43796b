// The floating-point coprocessor: moves, arithmetic with its NaN, zero and infinity
// cases, the conversion, compares, the condition-flag branches and the load.
#include <limits>

#include "asm.h"
#include "cpu_table.h"

namespace {

using namespace asm_;

// Runs short instruction sequences through the CPU and compares the registers they leave with
// expected words. Most tests are tables: a row gives the instruction words, the starting
// registers, the expected registers and, where it is not one, the number of instructions to
// execute, and RunRow carries it out. Floats go in and come out as bit patterns, because a float
// comparison would take -0 for +0 and could never match a NaN. Where an operation produces a NaN
// whose exact bits do not matter, the row expects no word and names the result register in a
// trailing list instead.
class Fpu : public CpuTest {};

// kNegZero is also used as the bare sign bit: kNegZero | 1 is the negative denormal closest to
// zero, and kSNaN | kNegZero is the signalling NaN with its sign set.
constexpr uint kInf = 0x7F800000, kNegInf = 0xFF800000, kNegZero = 0x80000000;
// Bit 22 tells the two kinds of NaN apart: set in 0x7FC00000, which is quiet, and clear in
// 0x7F800001, which is signalling. The low 1 in kSNaN is needed, since with an empty fraction the
// word would be infinity.
constexpr uint kQNaN = 0x7FC00000, kNegNaN = 0xFFC00001, kSNaN = 0x7F800001;

TEST_F(Fpu, MovesAndLoad) {
    // The data word of the lwc1 rows, which has to be in memory before they run. Its bytes from +4
    // are DB 0F 49 40, lowest first, so the unaligned load at +5 picks up 0F 49 40 and the zero
    // byte at +8, giving 0x0040490F.
    uWrite32(kProgramBase + 4, 0x40490FDB);
    // neg.s flips bit 31 of whatever it gets, so 0xFFC00001 becomes 0x7FC00001. abs.s negates only
    // values below zero: -0 and a NaN keep their sign, so simply masking bit 31 away would fail
    // these rows.
    const Row rows[] = {
        {"mtc1 then mfc1",
         {mtc1(4, 3), mfc1(5, 3)},
         {{4, 0x3F800000}},
         {{Fr(3), Fb(1.0f)}, {5, 0x3F800000}},
         2},
        {"mtc1 keeps a signalling NaN",
         {mtc1(4, 3), mfc1(5, 3)},
         {{4, kSNaN}},
         {{Fr(3), kSNaN}, {5, kSNaN}},
         2},
        {"mfc1 into r0", {mfc1(0, 3)}, {{Fr(3), 0x12345678}}, {}},
        {"cfc1 into r0", {cfc1(0, 31)}, {{kCC, 5}}, {}},
        // The lookup masks bits 6-10 away: a move with them set is still the move.
        {"mfc1 with bits 6-10 set", {mfc1(5, 3) | 0x7C0}, {{Fr(3), 0x12345678}}, {{5, 0x12345678}}},
        {"ctc1 whole word, cfc1 back",
         {ctc1(4, 31), cfc1(5, 0)},
         {{4, 0x100}},
         {{kCC, 0x100}, {5, 0x100}},
         2},
        {"lwc1 pi", {lwc1(7, 4, 4)}, {{4, kProgramBase}}, {{Fr(7), Fb(3.14159274f)}}},
        {"lwc1 negative offset", {lwc1(7, -4, 4)}, {{4, kProgramBase + 8}}, {{Fr(7), 0x40490FDB}}},
        {"lwc1 at an unaligned address",
         {lwc1(7, 5, 4)},
         {{4, kProgramBase}},
         {{Fr(7), 0x0040490F}}},
        {"mov.s bit for bit", {mov_s(2, 3)}, {{Fr(3), kSNaN}}, {{Fr(2), kSNaN}}},
        {"cvt.s.s bit for bit", {cvt_s_s(2, 3)}, {{Fr(3), kNegNaN}}, {{Fr(2), kNegNaN}}},
        {"neg.s +0", {neg_s(2, 3)}, {}, {{Fr(2), kNegZero}}},
        {"neg.s NaN flips its sign", {neg_s(2, 3)}, {{Fr(3), kNegNaN}}, {{Fr(2), 0x7FC00001}}},
        {"neg.s -inf", {neg_s(2, 3)}, {{Fr(3), kNegInf}}, {{Fr(2), kInf}}},
        {"abs.s -2.5", {abs_s(2, 3)}, {{Fr(3), 0xC0200000}}, {{Fr(2), 0x40200000}}},
        {"abs.s -0 stays -0", {abs_s(2, 3)}, {{Fr(3), kNegZero}}, {{Fr(2), kNegZero}}},
        {"abs.s keeps a NaN's sign", {abs_s(2, 3)}, {{Fr(3), kNegNaN}}, {{Fr(2), kNegNaN}}},
        {"abs.s -inf", {abs_s(2, 3)}, {{Fr(3), kNegInf}}, {{Fr(2), kInf}}},
        {"abs.s keeps a signalling NaN bit for bit",
         {abs_s(2, 3)},
         {{Fr(3), kSNaN | kNegZero}},
         {{Fr(2), kSNaN | kNegZero}}},
    };
    // Rows do not build on one another. "neg.s +0" names no input and relies on f3 starting at
    // zero, although other rows load f3 with NaNs and infinities.
    for (const Row& row : rows) RunRow(row);
}

TEST_F(Fpu, Arithmetic) {
    // The largest finite float: adding its negative to itself overflows to -infinity, and squaring
    // it overflows to +infinity.
    const float maxf = std::numeric_limits<float>::max();
    // 0x33800000 is 2^-24, half a step at 1.0, so adding it is an exact tie: 0x3F800000 is even
    // and stays, while 0x3F800001 is odd and goes up to 0x3F800002. The raw word 0x46041080 is
    // add.s with f2 as both source and destination, 1.5 + 2 = 3.5. The denormal rows fail if the
    // host flushes denormals to zero; the root of 2^-149 is sqrt(2) * 2^-75, or 0x1A3504F3.
    const Row rows[] = {
        {"add.s 1 + 2", {add_s(2, 3, 4)}, {{Fr(3), Fb(1)}, {Fr(4), Fb(2)}}, {{Fr(2), 0x40400000}}},
        {"add.s any fields",
         {0x46041080},
         {{Fr(2), Fb(1.5f)}, {Fr(4), Fb(2)}},
         {{Fr(2), Fb(3.5f)}}},
        {"add.s ties to even down",
         {add_s(2, 3, 4)},
         {{Fr(3), Fb(1)}, {Fr(4), 0x33800000}},
         {{Fr(2), 0x3F800000}}},
        {"add.s ties to even up",
         {add_s(2, 3, 4)},
         {{Fr(3), 0x3F800001}, {Fr(4), 0x33800000}},
         {{Fr(2), 0x3F800002}}},
        {"add.s denormals", {add_s(2, 3, 4)}, {{Fr(3), 1}, {Fr(4), 1}}, {{Fr(2), 2}}},
        {"add.s -0 + -0",
         {add_s(2, 3, 4)},
         {{Fr(3), kNegZero}, {Fr(4), kNegZero}},
         {{Fr(2), kNegZero}}},
        {"add.s +0 + -0 is +0", {add_s(2, 3, 4)}, {{Fr(4), kNegZero}}, {{Fr(2), 0}}},
        {"add.s inf + 1", {add_s(2, 3, 4)}, {{Fr(3), kInf}, {Fr(4), Fb(1)}}, {{Fr(2), kInf}}},
        {"add.s inf + -inf", {add_s(2, 3, 4)}, {{Fr(3), kInf}, {Fr(4), kNegInf}}, {}, 1, {2}},
        {"add.s overflow to -inf", {add_s(2, 3, 3)}, {{Fr(3), Fb(-maxf)}}, {{Fr(2), kNegInf}}},
        {"add.s signalling NaN operand",
         {add_s(2, 3, 4)},
         {{Fr(3), Fb(1)}, {Fr(4), kSNaN}},
         {},
         1,
         {2}},
        {"sub.s -0 - +0 is -0", {sub_s(2, 3, 4)}, {{Fr(3), kNegZero}}, {{Fr(2), kNegZero}}},
        {"sub.s x - x is +0", {sub_s(2, 3, 3)}, {{Fr(3), Fb(5)}}, {{Fr(2), 0}}},
        {"sub.s inf - inf", {sub_s(2, 3, 4)}, {{Fr(3), kInf}, {Fr(4), kInf}}, {}, 1, {2}},
        {"mul.s overflow", {mul_s(2, 3, 3)}, {{Fr(3), Fb(maxf)}}, {{Fr(2), kInf}}},
        {"mul.s to a denormal",
         {mul_s(2, 3, 4)},
         {{Fr(3), 0x00800000}, {Fr(4), Fb(0.5f)}},
         {{Fr(2), 0x00400000}}},
        {"mul.s 0 * -inf", {mul_s(2, 3, 4)}, {{Fr(4), kNegInf}}, {}, 1, {2}},
        {"mul.s -0 sign",
         {mul_s(2, 3, 4)},
         {{Fr(3), kNegZero}, {Fr(4), Fb(3)}},
         {{Fr(2), kNegZero}}},
        // Below the smallest denormal: ties go to even, and the sign survives the underflow.
        {"mul.s denormal tie to even up",
         {mul_s(2, 3, 4)},
         {{Fr(3), 3}, {Fr(4), Fb(0.5f)}},
         {{Fr(2), 2}}},
        {"mul.s underflow to -0",
         {mul_s(2, 3, 4)},
         {{Fr(3), kNegZero | 1}, {Fr(4), Fb(0.5f)}},
         {{Fr(2), kNegZero}}},
        {"div.s 1 / 0", {div_s(2, 3, 4)}, {{Fr(3), Fb(1)}}, {{Fr(2), kInf}}},
        {"div.s 1 / -0", {div_s(2, 3, 4)}, {{Fr(3), Fb(1)}, {Fr(4), kNegZero}}, {{Fr(2), kNegInf}}},
        {"div.s 0 / 0", {div_s(2, 3, 4)}, {}, {}, 1, {2}},
        {"div.s inf / inf", {div_s(2, 3, 4)}, {{Fr(3), kInf}, {Fr(4), kInf}}, {}, 1, {2}},
        {"div.s -1 / inf", {div_s(2, 3, 4)}, {{Fr(3), Fb(-1)}, {Fr(4), kInf}}, {{Fr(2), kNegZero}}},
        {"div.s 1 / 3", {div_s(2, 3, 4)}, {{Fr(3), Fb(1)}, {Fr(4), Fb(3)}}, {{Fr(2), 0x3EAAAAAB}}},
        {"div.s NaN operand", {div_s(2, 3, 4)}, {{Fr(3), kQNaN}, {Fr(4), Fb(1)}}, {}, 1, {2}},
        {"sqrt.s 4", {sqrt_s(2, 3)}, {{Fr(3), Fb(4)}}, {{Fr(2), Fb(2)}}},
        {"sqrt.s 2 rounds once", {sqrt_s(2, 3)}, {{Fr(3), Fb(2)}}, {{Fr(2), 0x3FB504F3}}},
        {"sqrt.s -1", {sqrt_s(2, 3)}, {{Fr(3), Fb(-1)}}, {}, 1, {2}},
        {"sqrt.s -0", {sqrt_s(2, 3)}, {{Fr(3), kNegZero}}, {{Fr(2), kNegZero}}},
        {"sqrt.s inf", {sqrt_s(2, 3)}, {{Fr(3), kInf}}, {{Fr(2), kInf}}},
        {"sqrt.s -inf", {sqrt_s(2, 3)}, {{Fr(3), kNegInf}}, {}, 1, {2}},
        {"sqrt.s NaN", {sqrt_s(2, 3)}, {{Fr(3), kQNaN}}, {}, 1, {2}},
        {"sqrt.s of a denormal", {sqrt_s(2, 3)}, {{Fr(3), 1}}, {{Fr(2), 0x1A3504F3}}},
    };
    // An operand a row leaves out is +0: "div.s 1 / 0" sets only f3, and "div.s 0 / 0" sets
    // neither.
    for (const Row& row : rows) RunRow(row);
}

// A NaN operand comes out with its quiet bit set; of two, fs's, whichever way round.
TEST_F(Fpu, NaNOperandsFollowOneRule) {
    // The payloads 1, 2 and 3 differ so that the result shows which operand it was taken from.
    constexpr uint kNaN1 = 0x7FC00001, kNegNaN2 = 0xFFC00002, kSNaN3 = 0xFF800003;
    // Being fs decides, not being signalling: in "mul.s quiet, signalling" the quiet fs wins.
    // Quieting sets bit 22 and keeps sign and payload, so 0xFF800003 comes out as 0xFFC00003. Both
    // orders of add.s are tested because a host addition with its operands swapped could return
    // the other NaN.
    const Row rows[] = {
        {"add.s NaN, NaN", {add_s(2, 3, 4)}, {{Fr(3), kNaN1}, {Fr(4), kNegNaN2}}, {{Fr(2), kNaN1}}},
        {"add.s the other way round",
         {add_s(2, 3, 4)},
         {{Fr(3), kNegNaN2}, {Fr(4), kNaN1}},
         {{Fr(2), kNegNaN2}}},
        {"sub.s signalling, quiet",
         {sub_s(2, 3, 4)},
         {{Fr(3), kSNaN}, {Fr(4), kNegNaN2}},
         {{Fr(2), kQNaN | 1}}},
        {"mul.s quiet, signalling",
         {mul_s(2, 3, 4)},
         {{Fr(3), kNaN1}, {Fr(4), kSNaN3}},
         {{Fr(2), kNaN1}}},
        {"mul.s number, signalling",
         {mul_s(2, 3, 4)},
         {{Fr(3), Fb(2)}, {Fr(4), kSNaN3}},
         {{Fr(2), 0xFFC00003}}},
        {"div.s signalling, number",
         {div_s(2, 3, 4)},
         {{Fr(3), kSNaN3}, {Fr(4), Fb(2)}},
         {{Fr(2), 0xFFC00003}}},
        {"div.s number, NaN",
         {div_s(2, 3, 4)},
         {{Fr(3), Fb(2)}, {Fr(4), kNegNaN2}},
         {{Fr(2), kNegNaN2}}},
    };
    for (const Row& row : rows) RunRow(row);
}

// Rounding comes before the range check. Floats just below 2^31 are 128 apart, so 0x4EFFFFFF is
// 2^31 - 128, or 0x7FFFFF80; beyond -2^31 they are 256 apart, so 0xCF000001 is already out of
// range.
TEST_F(Fpu, CeilToWord) {
    struct {
        // Both are raw words: in holds the bits of a float, out the two's complement integer that
        // ceil.w.s leaves in the floating-point register.
        uint in, out;
    } cases[] = {
        {Fb(1.2f), 2},
        {Fb(-1.2f), 0xFFFFFFFF},
        {Fb(3.0f), 3},
        {Fb(-0.5f), 0},
        {kNegZero, 0},
        {kNegZero | 1, 0},  // -denormal rounds up to -0, which is the integer 0
        {Fb(0.5f), 1},
        {0x00000001, 1},           // the smallest denormal
        {0x4EFFFFFF, 0x7FFFFF80},  // the largest float below 2^31
        {0xCF000000, 0x80000000},  // -2^31 fits
        // Invalid: 0x7FFFFFFF for every NaN, infinity and result out of range.
        {0x4F000000, 0x7FFFFFFF},
        {0xCF000001, 0x7FFFFFFF},
        {kInf, 0x7FFFFFFF},
        {kNegInf, 0x7FFFFFFF},
        {kQNaN, 0x7FFFFFFF},
        {kNegNaN, 0x7FFFFFFF},
        {kSNaN, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        RunRow({"ceil.w.s", {ceil_w_s(2, 3)}, {{Fr(3), c.in}}, {{Fr(2), c.out}}});
    }
}

TEST_F(Fpu, Compares) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        const char* name;
        uint word;
        // Loaded into f3 and f4. "eq NaN with itself" names f3 twice, so its t plays no part.
        float s, t;
        // With a NaN on either side the unordered conditions un and ueq give 1, while eq, lt and
        // le give 0.
        uint cc;
    } cases[] = {
        {"un NaN", c_un_s(3, 4), std::numeric_limits<float>::quiet_NaN(), 1, 1},
        {"un ordered", c_un_s(3, 4), 1, 1, 0},
        {"ueq NaN", c_ueq_s(3, 4), std::numeric_limits<float>::quiet_NaN(), 1, 1},
        {"ueq equal", c_ueq_s(3, 4), 2, 2, 1},
        {"ueq differ", c_ueq_s(3, 4), 2, 3, 0},
        {"eq NaN", c_eq_s(3, 4), std::numeric_limits<float>::quiet_NaN(), 1, 0},
        {"eq NaN with itself", c_eq_s(3, 3), std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {"eq +0 -0", c_eq_s(3, 4), 0.0f, -0.0f, 1},
        {"lt NaN", c_lt_s(3, 4), std::numeric_limits<float>::quiet_NaN(), 1, 0},
        {"lt 1 2", c_lt_s(3, 4), 1, 2, 1},
        {"lt 2 1", c_lt_s(3, 4), 2, 1, 0},
        {"lt -inf", c_lt_s(3, 4), -std::numeric_limits<float>::infinity(), -1e38f, 1},
        {"le NaN", c_le_s(3, 4), std::numeric_limits<float>::quiet_NaN(), 1, 0},
        {"le 2 2", c_le_s(3, 4), 2, 2, 1},
        {"le -0 +0", c_le_s(3, 4), -0.0f, 0.0f, 1},
        {"le 3 2", c_le_s(3, 4), 3, 2, 0},
        // A NaN in ft counts as much as one in fs.
        {"un ft NaN", c_un_s(3, 4), 1, nan, 1},
        {"ueq ft NaN", c_ueq_s(3, 4), 1, nan, 1},
        {"eq ft NaN", c_eq_s(3, 4), 1, nan, 0},
        {"lt ft NaN", c_lt_s(3, 4), 1, nan, 0},
        {"le ft NaN", c_le_s(3, 4), 1, nan, 0},
        {"un signalling NaN", c_un_s(3, 4), std::bit_cast<float>(kSNaN), 1, 1},
        {"lt -0 +0", c_lt_s(3, 4), -0.0f, 0.0f, 0},
        {"ueq -0 +0", c_ueq_s(3, 4), -0.0f, 0.0f, 1},
        {"eq inf inf", c_eq_s(3, 4), inf, inf, 1},
        {"lt 1 inf", c_lt_s(3, 4), 1, inf, 1},
        {"le inf -inf", c_le_s(3, 4), inf, -inf, 0},
        // The cc field (bits 8-10) is masked away like fd: there is one condition flag.
        {"lt with the cc field set", c_lt_s(3, 4) | 1u << 8, 1, 2, 1},
    };
    for (const auto& c : cases) {
        // CC starts at 5: a compare leaves exactly 0 or 1.
        RunRow({c.name, {c.word}, {{Fr(3), Fb(c.s)}, {Fr(4), Fb(c.t)}, {kCC, 5}}, {{kCC, c.cc}}});
    }
}

TEST_F(Fpu, ConditionBranches) {
    using enum Outcome;
    // The offset of 2 counts words from the delay slot, so a taken branch lands on the fourth word
    // of the sequence. In the rs 15 case the OR turns the rs field from 8 into 15, and the word
    // must still act as bc1t.
    const BranchCase cases[] = {
        {"bc1f cc 0", bc1f(2), {}, Taken},
        {"bc1f cc 1", bc1f(2), {{kCC, 1}}, NotTaken},
        {"bc1t cc 0x100", bc1t(2), {{kCC, 0x100}}, Taken},
        {"bc1t cc 0", bc1t(2), {}, NotTaken},
        {"bc1fl cc 0", bc1fl(2), {}, Taken},
        {"bc1fl cc 1 skips", bc1fl(2), {{kCC, 1}}, Skipped},
        {"bc1tl cc 1", bc1tl(2), {{kCC, 1}}, Taken},
        {"bc1tl cc 0 skips", bc1tl(2), {}, Skipped},
        // CC is tested as a whole word, its top bit as much as its bottom one.
        {"bc1t cc top bit", bc1t(2), {{kCC, 0x80000000}}, Taken},
        {"bc1fl cc top bit skips", bc1fl(2), {{kCC, 0x80000000}}, Skipped},
        {"rs 15 branches too", bc1t(2) | 15u << 21, {{kCC, 1}}, Taken},
    };
    for (const BranchCase& c : cases) {
        // The increments show the path: r2 is the delay slot, r3 the word after it, which a taken
        // branch jumps over, and r5 the target. A likely branch that is not taken must leave r2
        // alone too.
        RunRow(BranchRow(c, addiu(2, 2, 1), addiu(3, 3, 1), addiu(5, 5, 1)));
    }
    // A compare feeds the branch that follows it.
    RunRow({"c.lt then bc1t",
            {c_lt_s(3, 4), bc1t(2), addiu(2, 2, 1), addiu(3, 3, 1), addiu(5, 5, 1)},
            {{Fr(3), Fb(1)}, {Fr(4), Fb(2)}},
            {{kCC, 1}, {2, 1}, {5, 1}, {kPC, kCode + 20}, {kNPC, kCode + 24}},
            4});
}

// The conversions to a word, each with its rounding; out of range, an infinity or
// a NaN gives 0x7FFFFFFF for either sign.
TEST_F(Fpu, ConversionsToWord) {
    struct {
        // Nearest sends ties to the even integer: 2.5 gives 2 but 3.5 gives 4. The columns part
        // most clearly below zero, where -2.7 gives -3, -2 and -3.
        uint in, nearest, trunc, floor;
    } cases[] = {
        {Fb(2.5f), 2, 2, 2},
        {Fb(3.5f), 4, 3, 3},
        {Fb(-2.5f), Neg(-2), Neg(-2), Neg(-3)},
        {Fb(-0.5f), 0, 0, Neg(-1)},
        {Fb(1.5f), 2, 1, 1},
        {Fb(2.7f), 3, 2, 2},
        {Fb(-2.7f), Neg(-3), Neg(-2), Neg(-3)},
        {kNegZero, 0, 0, 0},
        {kNegZero | 1, 0, 0, 0xFFFFFFFF},  // -denormal: floor is -1
        {0x4EFFFFFF, 0x7FFFFF80, 0x7FFFFF80, 0x7FFFFF80},
        {0xCF000000, 0x80000000, 0x80000000, 0x80000000},  // -2^31 fits
        {0x4F000000, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},  // 2^31 does not
        {0xCF000001, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {kInf, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {kNegInf, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {kQNaN, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {kNegNaN, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        // cvt.w.s and round.w.s share the nearest column, so the plain conversion is expected to
        // round to nearest even as well.
        RunRow({"cvt.w.s", {cvt_w_s(2, 3)}, {{Fr(3), c.in}}, {{Fr(2), c.nearest}}});
        RunRow({"round.w.s", {round_w_s(2, 3)}, {{Fr(3), c.in}}, {{Fr(2), c.nearest}}});
        RunRow({"trunc.w.s", {trunc_w_s(2, 3)}, {{Fr(3), c.in}}, {{Fr(2), c.trunc}}});
        RunRow({"floor.w.s", {floor_w_s(2, 3)}, {{Fr(3), c.in}}, {{Fr(2), c.floor}}});
    }
}

// The input is a signed integer held in a floating-point register, so 0x80000000 becomes -2^31.
// Above 2^24 floats are 2 apart: 16777219 lies midway between 0x4B800001 and 0x4B800002 and goes
// to the even one.
TEST_F(Fpu, ConversionFromWord) {
    struct {
        uint in, out;
    } cases[] = {
        {1, Fb(1.0f)},
        {Neg(-1), Fb(-1.0f)},
        {0, 0},
        {0x7FFFFFFF, 0x4F000000},  // rounds up to 2^31
        {0x80000000, 0xCF000000},
        {16777217, 0x4B800000},  // 2^24 + 1: the tie goes to even
        {16777219, 0x4B800002},
    };
    for (const auto& c : cases)
        RunRow({"cvt.s.w", {cvt_s_w(2, 3)}, {{Fr(3), c.in}}, {{Fr(2), c.out}}});
}

// Every condition against each relation of fs to ft: the outcomes it holds for,
// written out as less, equal, greater, unordered.
TEST_F(Fpu, AllSixteenCompares) {
    // Bit 0 of the condition number accepts unordered, bit 1 equal and bit 2 less; condition 6,
    // for example, is "1100", less or equal. Bit 3 does not change the flag, so the second half
    // repeats the first, and greater satisfies none of them.
    const char* const holds[16] = {"0000", "0001", "0100", "0101", "1000", "1001", "1100", "1101",
                                   "0000", "0001", "0100", "0101", "1000", "1001", "1100", "1101"};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The order must match the columns of holds: less, equal, greater, unordered. The equal pair
    // is -0 and +0, whose bits differ, so a comparison of raw words would fail it.
    const float pairs[4][2] = {{1, 2}, {-0.0f, 0.0f}, {3, -1}, {nan, 1}};
    for (uint cond = 0; cond < 16; ++cond)
        for (int p = 0; p < 4; ++p) {
            const uint cc = holds[cond][p] == '1';
            RunRow({"c.cond.s",
                    {c_cond_s(cond, 3, 4)},
                    {{Fr(3), Fb(pairs[p][0])}, {Fr(4), Fb(pairs[p][1])}, {kCC, 5}},
                    {{kCC, cc}}});
        }
}

TEST_F(Fpu, StoreWord) {
    // 0x7FA00001 is a signalling NaN, which shows that the store moves bits without passing them
    // through float arithmetic that would quiet it.
    for (uint bits : {0x40490FDBu, 0x7FA00001u, kNegZero}) {
        // Clears what the previous pass stored, so that a store which does nothing cannot pass.
        uWrite32(kProgramBase + 8, 0);
        // A guard in the next word: a store wider than four bytes would overwrite it.
        uWrite32(kProgramBase + 12, 0x5A5A5A5A);
        // The expected list is empty because the effect is in memory, at r4 + 8, and is read back
        // below.
        RunRow({"swc1", {swc1(3, 8, 4)}, {{4, kProgramBase}, {Fr(3), bits}}, {}});
        EXPECT_EQ(uRead32(kProgramBase + 8), bits);
        EXPECT_EQ(uRead32(kProgramBase + 12), 0x5A5A5A5Au);
    }
}

}  // namespace
