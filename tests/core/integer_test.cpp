// Integer arithmetic, logic and shifts: the SPECIAL group's computing members and
// the immediate operations.
#include <climits>

#include "asm.h"
#include "core/cpu/groups.h"
#include "cpu_table.h"

namespace {

using namespace asm_;

// Checks integer results at two levels. The shift helpers are called directly as C++ functions,
// while the other operations are encoded as instructions and run through RunRow with starting and
// expected registers. The tables lean on edge values: the sign bit, shift counts above 31,
// wrapping sums, division by zero and immediates with bit 15 set. HI and LO are set and checked
// like ordinary registers, through kHI and kLO.
class Integer : public CpuTest {};

// The helpers must mask the count themselves, since shifting a 32-bit value by 32 or more is
// undefined in C++. A count of 33 acts as 33 & 31 = 1, so 0x12345678 shifts left to 0x2468ACF0.
TEST_F(Integer, ShiftFunctions) {
    struct {
        // a is the value and b the count; the other three are the expected results. Signed values
        // make the difference between the right shifts visible: -1 by 4 gives 0x0FFFFFFF from SRL
        // but stays -1 with SRA.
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
        // The rows have no names, so the operands are printed to identify a failing one.
        EXPECT_EQ(SLL(r.a, r.b), r.sll) << r.a << " " << r.b;
        EXPECT_EQ(SRL(r.a, r.b), r.srl) << r.a << " " << r.b;
        EXPECT_EQ(SRA(r.a, r.b), r.sra) << r.a << " " << r.b;
    }
}

// Division truncates towards zero and the remainder takes the sign of the dividend: -7 by 2 gives
// LO = -3 and HI = -1, since -3 * 2 - 1 = -7. Two inputs need handling before any host division,
// where they are undefined: a zero divisor leaves HI and LO as they were, and 0x80000000 by -1
// gives LO = 0x80000000 with HI = 0.
TEST_F(Integer, SpecialGroup) {
    // mult puts the upper half of the 64-bit product in HI: 0x12345678 * -0x1000 is
    // 0xFFFFFEDCBA988000, split into 0xFFFFFEDC and 0xBA988000. Rows that expect 0 from slt or
    // sltu start register 2 at 7, so a missing write shows. In "srav rd = rs" the count register
    // is also the destination, so the count has to be read before the result is stored.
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
    for (const Row& row : rows) RunRow(row);
}

// Arithmetic and comparison immediates are sign-extended, logical ones zero-extended, and mixing
// the two up shows only when bit 15 is set.
TEST_F(Integer, ImmediateGroup) {
    // sltiu extends the sign first and then compares unsigned: -1 becomes 0xFFFFFFFF, so
    // 0xFFFFFFFE is below it and 0xFFFFFFFF is not. addi wraps like addiu, with 0x7FFFFFFF + 1
    // giving 0x80000000. lui replaces the whole register, so nothing of the old 0x1234 survives.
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

}  // namespace
