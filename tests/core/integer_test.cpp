// Integer arithmetic, logic and shifts: the SPECIAL group's computing members and
// the immediate operations.
#include <climits>

#include "asm.h"
#include "core/cpu/groups.h"
#include "cpu_table.h"

namespace {

using namespace asm_;

// Adds nothing to CpuTest; it gives the tests below their suite name and the fixture that RunRow
// comes from.
class Integer : public CpuTest {};

// Calls the shift helpers directly, without running an instruction, so a failure here points at
// the arithmetic and not at decoding or register access.
TEST_F(Integer, ShiftFunctions) {
    // One operand and count per row, with the result of all three shifts. The rows cover a count
    // of 0, the largest count 31, a set sign bit, and a count above 31: 33 & 31 is 1, so
    // 0x12345678 becomes 0x2468ACF0 to the left and 0x091A2B3C to the right.
    struct {
        int a, b, sll, srl, sra;
    } rows[] = {
        {1, 0, 1, 1, 1},
        {1, 31, INT_MIN, 0, 0},
        {INT_MIN, 31, 0, 1, -1},
        {-1, 4, -16, 0x0FFFFFFF, -1},
        {0x40000000, 1, INT_MIN, 0x20000000, 0x20000000},
        {0x12345678, 33, 0x2468ACF0, 0x091A2B3C, 0x091A2B3C},  // only the low 5 bits count
    };
    for (const auto& r : rows) {
        // Bits may move into the sign bit: 1 by 31 and 0x40000000 by 1 both give INT_MIN.
        EXPECT_EQ(SLL(r.a, r.b), r.sll) << r.a << " " << r.b;
        // Zeros come in from the left even though the operand is a signed int: -1 by 4 gives
        // 0x0FFFFFFF, and INT_MIN by 31 gives 1.
        EXPECT_EQ(SRL(r.a, r.b), r.srl) << r.a << " " << r.b;
        // Copies of the sign bit come in instead, so -1 stays -1 and INT_MIN by 31 gives -1. With
        // bit 31 clear the result equals that of SRL.
        EXPECT_EQ(SRA(r.a, r.b), r.sra) << r.a << " " << r.b;
    }
}

// Division truncates toward zero and the remainder in HI takes the dividend's sign: -7 by 2 gives
// -3 and -1, 7 by -2 gives -3 and 1. Two operand pairs that are undefined for C++ integer division
// have fixed results here: a zero divisor leaves HI and LO as they were, and 0x80000000 by -1
// gives 0x80000000 with remainder 0. A change to the divide code must keep both away from the
// host's division.
TEST_F(Integer, SpecialGroup) {
    // A row is a name, the code, the registers set beforehand and the registers expected
    // afterwards. Registers a row relies on but does not list count as zero, such as the divisor
    // r5 in the divide-by-zero rows. Products fill HI:LO as one 64-bit value: 0x12345678 times
    // -0x1000 is the negative of 0x00000123:45678000, hence 0xFFFFFEDC:BA988000. In "srav rd = rs"
    // the destination is also the count register, so the count must be read before the result is
    // written.
    const Row rows[] = {
        {"nop changes nothing", {nop()}, {{2, 5}}, {}},
        {"sll", {sll(2, 3, 4)}, {{3, 0x80000001}}, {{2, 0x10}}},
        {"srl of bit 31 by 31", {srl(2, 3, 31)}, {{3, 0x80000000}}, {{2, 1}}},
        {"sra of bit 31 by 31", {sra(2, 3, 31)}, {{3, 0x80000000}}, {{2, 0xFFFFFFFF}}},
        {"sra of positive", {sra(2, 3, 4)}, {{3, 0x7FFFFFF0}}, {{2, 0x07FFFFFF}}},
        {"sllv 33 shifts by 1", {sllv(2, 3, 4)}, {{3, 0x80000003}, {4, 33}}, {{2, 6}}},
        {"srlv 32 shifts by 0", {srlv(2, 3, 4)}, {{3, 0x80000003}, {4, 32}}, {{2, 0x80000003}}},
        {"srav uses low 5 bits",
         {srav(2, 3, 4)},
         {{3, 0x80000000}, {4, 0xFFFFFFFF}},
         {{2, 0xFFFFFFFF}}},
        {"srav rd = rs", {srav(4, 3, 4)}, {{3, 0xF0000000}, {4, 4}}, {{4, 0xFF000000}}},
        {"mfhi", {mfhi(2)}, {{kHI, 0x1234}}, {{2, 0x1234}}},
        {"mthi", {mthi(5)}, {{5, 0x77}}, {{kHI, 0x77}}},
        {"mflo", {mflo(2)}, {{kLO, 0x4321}}, {{2, 0x4321}}},
        {"mtlo", {mtlo(5)}, {{5, 0x88}}, {{kLO, 0x88}}},
        {"mult -1 by 1",
         {mult(4, 5)},
         {{4, 0xFFFFFFFF}, {5, 1}},
         {{kHI, 0xFFFFFFFF}, {kLO, 0xFFFFFFFF}}},
        {"multu all ones by 1",
         {multu(4, 5)},
         {{4, 0xFFFFFFFF}, {5, 1}},
         {{kHI, 0}, {kLO, 0xFFFFFFFF}}},
        {"mult min by min",
         {mult(4, 5)},
         {{4, 0x80000000}, {5, 0x80000000}},
         {{kHI, 0x40000000}, {kLO, 0}}},
        {"multu all ones squared", {multu(4, 4)}, {{4, 0xFFFFFFFF}}, {{kHI, 0xFFFFFFFE}, {kLO, 1}}},
        {"mult mixed signs",
         {mult(4, 5)},
         {{4, 0x12345678}, {5, Neg(-0x1000)}},
         {{kHI, 0xFFFFFEDC}, {kLO, 0xBA988000}}},
        {"div -7 by 2", {div_(4, 5)}, {{4, Neg(-7)}, {5, 2}}, {{kLO, Neg(-3)}, {kHI, Neg(-1)}}},
        {"div 7 by -2", {div_(4, 5)}, {{4, 7}, {5, Neg(-2)}}, {{kLO, Neg(-3)}, {kHI, 1}}},
        {"div -7 by -2", {div_(4, 5)}, {{4, Neg(-7)}, {5, Neg(-2)}}, {{kLO, 3}, {kHI, Neg(-1)}}},
        {"div min by 1", {div_(4, 5)}, {{4, 0x80000000}, {5, 1}}, {{kLO, 0x80000000}, {kHI, 0}}},
        {"div -1 by 2", {div_(4, 5)}, {{4, Neg(-1)}, {5, 2}}, {{kLO, 0}, {kHI, Neg(-1)}}},
        {"divu all ones by 2",
         {divu(4, 5)},
         {{4, 0xFFFFFFFF}, {5, 2}},
         {{kLO, 0x7FFFFFFF}, {kHI, 1}}},
        {"div by zero keeps HI LO", {div_(4, 5)}, {{4, 9}, {kHI, 0x11}, {kLO, 0x22}}, {}},
        {"divu by zero keeps HI LO", {divu(4, 5)}, {{4, 9}, {kHI, 0x11}, {kLO, 0x22}}, {}},
        {"div min by -1",
         {div_(4, 5)},
         {{4, 0x80000000}, {5, Neg(-1)}},
         {{kLO, 0x80000000}, {kHI, 0}}},
        {"divu min by all ones",
         {divu(4, 5)},
         {{4, 0x80000000}, {5, 0xFFFFFFFF}},
         {{kLO, 0}, {kHI, 0x80000000}}},
        {"add wraps without report", {add(2, 3, 4)}, {{3, 0x7FFFFFFF}, {4, 1}}, {{2, 0x80000000}}},
        {"addu", {addu(2, 3, 4)}, {{3, 0xFFFFFFFF}, {4, 2}}, {{2, 1}}},
        {"sub wraps without report", {sub(2, 3, 4)}, {{3, 0x80000000}, {4, 1}}, {{2, 0x7FFFFFFF}}},
        {"subu", {subu(2, 3, 4)}, {{3, 1}, {4, 2}}, {{2, 0xFFFFFFFF}}},
        {"and", {and_(2, 3, 4)}, {{3, 0xFF00FF00}, {4, 0x0FF00FF0}}, {{2, 0x0F000F00}}},
        {"or", {or_(2, 3, 4)}, {{3, 0xFF00FF00}, {4, 0x0FF00FF0}}, {{2, 0xFFF0FFF0}}},
        {"xor", {xor_(2, 3, 4)}, {{3, 0xFF00FF00}, {4, 0x0FF00FF0}}, {{2, 0xF0F0F0F0}}},
        {"nor", {nor(2, 3, 4)}, {{3, 0xFF00FF00}, {4, 0x0FF00FF0}}, {{2, 0x000F000F}}},
        {"slt -1 < 1", {slt(2, 3, 4)}, {{3, Neg(-1)}, {4, 1}}, {{2, 1}}},
        {"sltu all ones < 1", {sltu(2, 3, 4)}, {{2, 7}, {3, Neg(-1)}, {4, 1}}, {{2, 0}}},
        {"slt equal", {slt(2, 3, 3)}, {{2, 7}, {3, 5}}, {{2, 0}}},
        {"addu into r0 stays 0", {addu(0, 3, 3)}, {{3, 5}}, {}},
    };
    // Where the expected result is 0, some rows first put another value in the target, as "slt
    // equal" does with 7, so that an instruction that writes nothing does not pass.
    for (const Row& row : rows) RunRow(row);
}

// Arithmetic and comparisons sign-extend the 16-bit immediate, while andi, ori and xori
// zero-extend it. The rows with bit 15 set tell the two apart: sign-extending in "ori
// zero-extends" would give 0xFFFF8001 in place of 0x12348001.
TEST_F(Integer, ImmediateGroup) {
    // sltiu sign-extends first and compares as unsigned afterwards, so -1 stands for 0xFFFFFFFF:
    // 0xFFFFFFFE is below it and gives 1, 0xFFFFFFFF is equal and gives 0. In "sltiu small"
    // 0x80000000 is a large number, not a negative one, so it is not below 5.
    const Row rows[] = {
        {"addi wraps without report", {addi(2, 3, 1)}, {{3, 0x7FFFFFFF}}, {{2, 0x80000000}}},
        {"addi negative", {addi(2, 3, -16)}, {{3, 10}}, {{2, Neg(-6)}}},
        {"addiu sign-extends", {addiu(2, 3, -1)}, {{3, 0}}, {{2, 0xFFFFFFFF}}},
        {"addiu rt = rs", {addiu(3, 3, 0x7FFF)}, {{3, 1}}, {{3, 0x8000}}},
        {"slti -1 < 0", {slti(2, 3, 0)}, {{3, Neg(-1)}}, {{2, 1}}},
        {"slti against negative", {slti(2, 3, -5)}, {{3, Neg(-4)}}, {{2, 0}}},
        {"sltiu -1 is all ones", {sltiu(2, 3, -1)}, {{3, 0xFFFFFFFE}}, {{2, 1}}},
        {"sltiu all ones", {sltiu(2, 3, -1)}, {{3, 0xFFFFFFFF}}, {{2, 0}}},
        {"sltiu small", {sltiu(2, 3, 5)}, {{3, 0x80000000}}, {{2, 0}}},
        // 0x8000 sign-extends: the most negative immediate, 0xFFFF8000 unsigned.
        {"slti 0x8000", {slti(2, 3, -0x8000)}, {{3, 0x80000000}}, {{2, 1}}},
        {"sltiu 0x8000", {sltiu(2, 3, -0x8000)}, {{3, 0xFFFF7FFF}}, {{2, 1}}},
        {"andi 0x8000 keeps bit 15", {andi(2, 3, 0x8000)}, {{3, 0xFFFFFFFF}}, {{2, 0x8000}}},
        {"ori zero-extends", {ori(2, 3, 0x8001)}, {{3, 0x12340000}}, {{2, 0x12348001}}},
        {"xori zero-extends", {xori(2, 3, 0xFFFF)}, {{3, 0xFFFF0F0F}}, {{2, 0xFFFFF0F0}}},
        {"lui 0x8000", {lui(2, 0x8000)}, {{2, 0x1234}}, {{2, 0x80000000}}},
        {"lui into r0", {lui(0, 0x8000)}, {}, {}},
    };
    for (const Row& row : rows) RunRow(row);
}

// The MIPS32r2 operations and the console CPU's own, hand-computed at their edges.
TEST_F(Integer, BitFieldsRotatesAndConsoleOperations) {
    // The first row is a raw instruction word, so it tests the decoder without the assembler
    // helpers. A field running past bit 31 is cut off: 8 bits at 28 of 0x89ABCDEF give 0x8. ins
    // keeps the target's bits outside the field: 0x78 placed at bit 4 of all ones gives
    // 0xFFFFF78F. The row "ins msb below pos" encodes an end bit of 3 with a start bit of 8, an
    // empty field, and expects the target to keep its value; a mask computed from a negative width
    // would break that.
    const Row rows[] = {
        // Rotates: bit 21 of SRL and bit 6 of SRLV, and no other bit, make them rotate.
        {"ror v0,v0,2", {0x00221082}, {{2, 0x80000001}}, {{2, 0x60000000}}},
        {"ror by 0", {ror(2, 3, 0)}, {{3, 0x80000001}}, {{2, 0x80000001}}},
        {"ror by 31", {ror(2, 3, 31)}, {{3, 0x80000001}}, {{2, 0x00000003}}},
        {"srl with rs 2 shifts", {R(2, 3, 2, 4, 2)}, {{3, 0x80000000}}, {{2, 0x08000000}}},
        {"rorv by 36", {rorv(2, 3, 4)}, {{3, 0x12345678}, {4, 36}}, {{2, 0x81234567}}},
        {"rorv by 32", {rorv(2, 3, 4)}, {{3, 0x12345678}, {4, 32}}, {{2, 0x12345678}}},
        {"srlv with sa 2 shifts", {R(4, 3, 2, 2, 6)}, {{3, 0x80000000}, {4, 4}}, {{2, 0x08000000}}},
        // Conditional moves.
        {"movz taken", {movz(2, 3, 4)}, {{2, 9}, {3, 7}, {4, 0}}, {{2, 7}}},
        {"movz not taken", {movz(2, 3, 4)}, {{2, 9}, {3, 7}, {4, 1}}, {}},
        {"movn taken", {movn(2, 3, 4)}, {{2, 9}, {3, 7}, {4, 0x80000000}}, {{2, 7}}},
        {"movn not taken", {movn(2, 3, 4)}, {{2, 9}, {3, 7}, {4, 0}}, {}},
        {"movz rd = rt", {movz(4, 3, 4)}, {{3, 7}, {4, 0}}, {{4, 7}}},
        // Counting leading bits.
        {"clz of 0", {clz(2, 3)}, {{2, 5}}, {{2, 32}}},
        {"clz of 1", {clz(2, 3)}, {{3, 1}}, {{2, 31}}},
        {"clz of bit 31", {clz(2, 3)}, {{3, 0x80000000}}, {{2, 0}}},
        {"clz of bit 16", {clz(2, 3)}, {{3, 0x00010000}}, {{2, 15}}},
        {"clo of all ones", {clo(2, 3)}, {{3, 0xFFFFFFFF}}, {{2, 32}}},
        {"clo of 0", {clo(2, 3)}, {{2, 5}}, {{2, 0}}},
        {"clo of 0xF0000000", {clo(2, 3)}, {{3, 0xF0000000}}, {{2, 4}}},
        // MAX and MIN compare as signed.
        {"max of the extremes",
         {max(2, 3, 4)},
         {{3, 0x7FFFFFFF}, {4, 0x80000000}},
         {{2, 0x7FFFFFFF}}},
        {"min of the extremes",
         {min(2, 3, 4)},
         {{3, 0x7FFFFFFF}, {4, 0x80000000}},
         {{2, 0x80000000}}},
        {"max -1 1", {max(2, 3, 4)}, {{3, Neg(-1)}, {4, 1}}, {{2, 1}}},
        {"min -1 1", {min(2, 3, 4)}, {{3, Neg(-1)}, {4, 1}}, {{2, Neg(-1)}}},
        // Multiply-accumulate into HI:LO, with the carry and borrow between them.
        {"madd carries into HI",
         {madd(3, 4)},
         {{3, 1}, {4, 1}, {kLO, 0xFFFFFFFF}},
         {{kHI, 1}, {kLO, 0}}},
        {"madd signed",
         {madd(3, 4)},
         {{3, Neg(-1)}, {4, 1}},
         {{kHI, 0xFFFFFFFF}, {kLO, 0xFFFFFFFF}}},
        {"madd -1 by -1", {madd(3, 4)}, {{3, Neg(-1)}, {4, Neg(-1)}}, {{kLO, 1}}},
        {"maddu all ones",
         {maddu(3, 4)},
         {{3, 0xFFFFFFFF}, {4, 0xFFFFFFFF}},
         {{kHI, 0xFFFFFFFE}, {kLO, 1}}},
        {"maddu wraps at 2^64",
         {maddu(3, 4)},
         {{3, 1}, {4, 1}, {kHI, 0xFFFFFFFF}, {kLO, 0xFFFFFFFF}},
         {{kHI, 0}, {kLO, 0}}},
        {"msub borrows from HI",
         {msub(3, 4)},
         {{3, 1}, {4, 1}},
         {{kHI, 0xFFFFFFFF}, {kLO, 0xFFFFFFFF}}},
        {"msub signed", {msub(3, 4)}, {{3, Neg(-1)}, {4, 1}}, {{kLO, 1}}},
        {"msubu", {msubu(3, 4)}, {{3, Neg(-1)}, {4, 1}}, {{kHI, 0xFFFFFFFF}, {kLO, 1}}},
        {"msubu borrows", {msubu(3, 4)}, {{3, 1}, {4, 1}, {kHI, 1}}, {{kHI, 0}, {kLO, 0xFFFFFFFF}}},
        // Bit fields: sizes 1 and 32, at both ends of the word.
        {"ext whole word", {ext(2, 3, 0, 32)}, {{3, 0x89ABCDEF}}, {{2, 0x89ABCDEF}}},
        {"ext bit 31", {ext(2, 3, 31, 1)}, {{3, 0x89ABCDEF}}, {{2, 1}}},
        {"ext bit 0", {ext(2, 3, 0, 1)}, {{2, 7}, {3, 0x89ABCDEE}}, {{2, 0}}},
        {"ext 8 bits at 4", {ext(2, 3, 4, 8)}, {{3, 0x89ABCDEF}}, {{2, 0xDE}}},
        {"ext past bit 31", {ext(2, 3, 28, 8)}, {{3, 0x89ABCDEF}}, {{2, 0x8}}},
        {"ins whole word",
         {ins(2, 3, 0, 32)},
         {{2, 0x11111111}, {3, 0x89ABCDEF}},
         {{2, 0x89ABCDEF}}},
        {"ins bit 31", {ins(2, 3, 31, 1)}, {{3, 0xFFFFFFFF}}, {{2, 0x80000000}}},
        {"ins 8 bits at 4",
         {ins(2, 3, 4, 8)},
         {{2, 0xFFFFFFFF}, {3, 0x12345678}},
         {{2, 0xFFFFF78F}}},
        {"ins from zero clears", {ins(2, 0, 0, 2)}, {{2, 0xF}}, {{2, 0xC}}},
        {"ins msb below pos", {SPECIAL3(3, 2, 3, 8, 4)}, {{2, 0x1234}, {3, 0xFFFFFFFF}}, {}},
        // Byte shuffles and sign extension.
        {"seb negative", {seb(2, 3)}, {{3, 0x000000F0}}, {{2, 0xFFFFFFF0}}},
        {"seb positive", {seb(2, 3)}, {{3, 0x12345670}}, {{2, 0x70}}},
        {"seh negative", {seh(2, 3)}, {{3, 0x00008000}}, {{2, 0xFFFF8000}}},
        {"seh positive", {seh(2, 3)}, {{3, 0xFFFF7FFF}}, {{2, 0x7FFF}}},
        {"wsbh", {wsbh(2, 3)}, {{3, 0x11223344}}, {{2, 0x22114433}}},
        {"wsbw", {wsbw(2, 3)}, {{3, 0x11223344}}, {{2, 0x44332211}}},
        {"bitrev of 1", {bitrev(2, 3)}, {{3, 1}}, {{2, 0x80000000}}},
        {"bitrev", {bitrev(2, 3)}, {{3, 0x12345678}}, {{2, 0x1E6A2C48}}},
        // The ones that only advance, or read the interrupt controller there is not.
        {"mfic reads 0", {mfic(2)}, {{2, 5}}, {{2, 0}}},
        {"mtic", {mtic(2)}, {{2, 5}}, {}},
        {"halt", {halt()}, {{2, 5}}, {}},
        {"sync", {sync_()}, {{2, 5}}, {}},
        {"cache", {cache(0x1F, 0, 4)}, {{4, kProgramBase}}, {}},
    };
    for (const Row& row : rows) RunRow(row);
}

}  // namespace
