// Jumps, branches with their delay slots, traps and BREAK.
#include "asm.h"
#include "cpu_table.h"

namespace {

using namespace asm_;

// Adds nothing to CpuTest; it gives the tests below a suite name of their own.
class Control : public CpuTest {};

// The three words add 1 to r2, r3 and r5, a different register each, so the registers afterwards
// tell which of them ran. A new case must keep its operands out of these registers; the cases
// below use r4, r6, r9 and r31.
Row Branch(const BranchCase& c) {
    return BranchRow(c, addiu(2, 2, 1), addiu(3, 3, 1), addiu(5, 5, 1));
}

// Tests each condition on both sides of its boundary. Offsets count words from the delay slot, so
// the offset 2 used throughout leads from a branch at A to A + 4 + 8 = A + 12. NotTaken and
// Skipped differ in the delay slot: a plain branch runs it either way, while a likely form that is
// not taken leaves it out.
TEST_F(Control, ConditionalBranches) {
    using enum Outcome;
    // The most negative value is its own negation in 32 bits, so a sign test that negated the
    // operand would go wrong on it: bgtz would be taken.
    const uint min = 0x80000000;
    // Registers that a case does not list count as 0, so "beql equal" with an empty list compares
    // 0 with 0. The closing true marks the forms that write the return address, which they do even
    // when the branch is not taken. In "blez ignores rt" the rt field names r9, which holds -1,
    // yet r4 = 1 alone decides and the branch is not taken.
    const BranchCase cases[] = {
        {"beq equal", beq(4, 6, 2), {{4, 7}, {6, 7}}, Taken},
        {"beq differ", beq(4, 6, 2), {{4, 7}, {6, 8}}, NotTaken},
        {"bne differ", bne(4, 6, 2), {{4, 7}, {6, 8}}, Taken},
        {"bne equal", bne(4, 6, 2), {{4, 7}, {6, 7}}, NotTaken},
        {"blez 0", blez(4, 2), {}, Taken},
        {"blez most negative", blez(4, 2), {{4, min}}, Taken},
        {"blez 1", blez(4, 2), {{4, 1}}, NotTaken},
        {"blez ignores rt", asm_::I(6, 4, 9, 2), {{4, 1}, {9, Neg(-1)}}, NotTaken},
        {"bgtz most negative", bgtz(4, 2), {{4, min}}, NotTaken},
        {"bgtz 1", bgtz(4, 2), {{4, 1}}, Taken},
        {"bgtz 0", bgtz(4, 2), {}, NotTaken},
        {"beql equal", beql(4, 6, 2), {}, Taken},
        {"beql differ skips", beql(4, 6, 2), {{4, 1}}, Skipped},
        {"bnel differ", bnel(4, 6, 2), {{4, 1}}, Taken},
        {"bnel equal skips", bnel(4, 6, 2), {}, Skipped},
        {"blezl 0", blezl(4, 2), {}, Taken},
        {"blezl 1 skips", blezl(4, 2), {{4, 1}}, Skipped},
        {"bgtzl 1", bgtzl(4, 2), {{4, 1}}, Taken},
        {"bgtzl -1 skips", bgtzl(4, 2), {{4, Neg(-1)}}, Skipped},
        {"bltz -1", bltz(4, 2), {{4, Neg(-1)}}, Taken},
        {"bltz 0", bltz(4, 2), {}, NotTaken},
        {"bgez 0", bgez(4, 2), {}, Taken},
        {"bgez -1", bgez(4, 2), {{4, Neg(-1)}}, NotTaken},
        {"bltzl min", bltzl(4, 2), {{4, min}}, Taken},
        {"bltzl 0 skips", bltzl(4, 2), {}, Skipped},
        {"bgezl 5", bgezl(4, 2), {{4, 5}}, Taken},
        {"bgezl -5 skips", bgezl(4, 2), {{4, Neg(-5)}}, Skipped},
        {"bltzal -1", bltzal(4, 2), {{4, Neg(-1)}}, Taken, true},
        {"bltzal 0 links too", bltzal(4, 2), {}, NotTaken, true},
        {"bgezal 0", bgezal(4, 2), {}, Taken, true},
        {"bgezal -1 links too", bgezal(4, 2), {{4, Neg(-1)}}, NotTaken, true},
        {"bltzall -1", bltzall(4, 2), {{4, Neg(-1)}}, Taken, true},
        {"bltzall 0 skips and links", bltzall(4, 2), {}, Skipped, true},
        {"bgezall 0", bgezall(4, 2), {}, Taken, true},
        {"bgezall -1 skips and links", bgezall(4, 2), {{4, Neg(-1)}}, Skipped, true},
        // With rs = 31 the link forms test the value before their own link write.
        {"bgezal r31 negative", bgezal(31, 2), {{31, min}}, NotTaken, true},
        {"bltzal r31 negative", bltzal(31, 2), {{31, Neg(-1)}}, Taken, true},
        {"bltzall r31 positive", bltzall(31, 2), {{31, 1}}, Skipped, true},
        {"bgezall r31 positive", bgezall(31, 2), {{31, 1}}, Taken, true},
    };
    for (const BranchCase& c : cases) RunRow(Branch(c));
}

// Follows the pair PC and nPC through each step: PC takes the old nPC, and a jump or taken branch
// puts its target into nPC. Branch targets are counted from the old nPC, not from the
// instruction's own address. So in "branch in a branch's delay slot" the first branch sets nPC to
// A + 16, and the second, with offset 5, sets it to A + 16 + 20.
TEST_F(Control, DelaySlotsAndJumps) {
    // A is the address of a row's first word. T must share its top four bits with A + 4, since j
    // and jal replace only the lower 28 bits. No row runs a word at T: the rows end on reaching
    // it, or skip it as the likely branch does.
    const uint A = kCode, T = kCode + 0x100;
    // A row gives the words, the state before, the expected state after and the number of steps;
    // without a number it is one step. In "simm 0" the three steps are the branch, A + 4 as delay
    // slot and A + 4 as target, which leaves r2 = 2 and PC = A + 8.
    const Row rows[] = {
        // A taken branch with offset 0 runs A+4 twice: as delay slot and as target.
        {"simm 0",
         {beq(0, 0, 0), addiu(2, 2, 1), addiu(3, 3, 1)},
         {},
         {{2, 2}, {kPC, A + 8}, {kNPC, A + 12}},
         3},
        // Offset -1 targets the branch itself, which runs again after its delay slot.
        {"simm -1",
         {bne(4, 0, -1), addiu(2, 2, 1)},
         {{4, 1}},
         {{2, 1}, {kPC, A + 4}, {kNPC, A}},
         3},
        {"branch in a branch's delay slot",
         {beq(0, 0, 3), beq(0, 0, 5)},
         {},
         {{kPC, A + 16}, {kNPC, A + 16 + 20}},
         2},
        {"branch in a jump's delay slot", {j(T), beq(0, 0, 2)}, {}, {{kPC, T}, {kNPC, T + 8}}, 2},
        {"not-taken likely in a delay slot",
         {j(T), beql(0, 4, 2)},
         {{4, 1}},
         {{kPC, T + 4}, {kNPC, T + 8}},
         2},
        {"jal links A+8",
         {jal(T), addiu(2, 2, 1)},
         {},
         {{31, A + 8}, {2, 1}, {kPC, T}, {kNPC, T + 4}},
         2},
        // J takes bits 28-31 from the delay slot's address, here the next region's.
        {"j keeps the top bits of N",
         {j(0x0ABCDEF0)},
         {{kNPC, 0x10000000}},
         {{kPC, 0x10000000}, {kNPC, 0x1ABCDEF0}}},
        {"jr", {jr(4), addiu(2, 2, 1)}, {{4, T}}, {{2, 1}, {kPC, T}, {kNPC, T + 4}}, 2},
        {"jalr rd = rs jumps to the old value",
         {jalr(4, 4)},
         {{4, T}},
         {{4, A + 8}, {kPC, A + 4}, {kNPC, T}}},
        {"jalr into r31", {jalr(31, 4)}, {{4, T}}, {{31, A + 8}, {kPC, A + 4}, {kNPC, T}}},
        {"jalr rd 0 links nowhere", {jalr(0, 4)}, {{4, T}}, {{kPC, A + 4}, {kNPC, T}}},
        {"jr wraps to any address", {jr(4)}, {{4, 0xFFFFFFFC}}, {{kPC, A + 4}, {kNPC, 0xFFFFFFFC}}},
        {"backward branch wraps",
         {beq(0, 0, -0x8000)},
         {},
         {{kPC, A + 4}, {kNPC, A + 4 - 0x20000}}},
        {"target wraps below address 0",
         {beq(0, 0, -2)},
         {{kNPC, 4}},
         {{kPC, 4}, {kNPC, 0xFFFFFFFC}}},
        {"likely taken with simm 0",
         {beql(0, 0, 0), addiu(2, 2, 1), addiu(3, 3, 1)},
         {},
         {{2, 2}, {kPC, A + 8}, {kNPC, A + 12}},
         3},
        {"likely not taken with simm -1",
         {bnel(0, 0, -1), addiu(2, 2, 1), addiu(3, 3, 1)},
         {},
         {{3, 1}, {kPC, A + 12}, {kNPC, A + 16}},
         2},
        // In a delay slot N is the first target, so the links are that target + 4.
        {"jal in a jump's delay slot",
         {j(T), jal(0x0FFFFFF0)},
         {},
         {{31, T + 4}, {kPC, T}, {kNPC, 0x0FFFFFF0}},
         2},
        {"jalr in a branch's delay slot",
         {beq(0, 0, 3), jalr(31, 4)},
         {{4, T}},
         {{31, A + 20}, {kPC, A + 16}, {kNPC, T}},
         2},
        {"bgezal in a jump's delay slot",
         {j(T), bgezal(0, 2)},
         {},
         {{31, T + 4}, {kPC, T}, {kNPC, T + 8}},
         2},
        {"jr in a branch's delay slot",
         {beq(0, 0, 3), jr(4)},
         {{4, T}},
         {{kPC, A + 16}, {kNPC, T}},
         2},
        // A trap or BREAK in a delay slot advances to the target, where a later run goes on.
        {"teq in a delay slot",
         {beq(0, 0, 3), teq(0, 0)},
         {},
         {{kPC, A + 16}, {kNPC, A + 20}, {kState, 2}},
         2},
        {"break in a delay slot", {j(T), break_()}, {}, {{kPC, T}, {kNPC, T + 4}, {kState, 2}}, 2},
        // An unrecognised word in a delay slot keeps PC and nPC: the branch target stays.
        {"unrecognised in a delay slot",
         {beq(0, 0, 3), 0xFC000000},
         {},
         {{kPC, A + 4}, {kNPC, A + 16}},
         3,
         {},
         UnknownText(0xFC000000) + UnknownText(0xFC000000)},
    };
    // Rows must not inherit registers from each other: "simm 0" ends with r2 = 2, and "simm -1"
    // right after it expects r2 = 1 from a single addition.
    for (const Row& row : rows) RunRow(row);
}

// Runs every trap condition once where it fires and once where it does not, or against its signed
// or unsigned twin. The unsigned immediate forms sign-extend first and then compare unsigned:
// tltiu with -1 compares with 0xFFFFFFFF, so 0xFFFFFFFE fires, which it would not against
// 0x0000FFFF.
TEST_F(Control, TrapsAndBreak) {
    // Reads as -1 when signed and as the largest value when unsigned, so against 0 tge stays quiet
    // while tgeu fires.
    const uint allOnes = 0xFFFFFFFF;
    struct {
        const char* name;
        uint word;
        // The register forms compare r4 with r5, and r5 is 0 unless the case sets it.
        Slots before;
        bool fires;
    } cases[] = {
        {"tge -1 0", tge(4, 5), {{4, allOnes}}, false},
        {"tgeu -1 0", tgeu(4, 5), {{4, allOnes}}, true},
        {"tlt -1 0", tlt(4, 5), {{4, allOnes}}, true},
        {"tltu -1 0", tltu(4, 5), {{4, allOnes}}, false},
        {"teq equal", teq(4, 5), {{4, 3}, {5, 3}}, true},
        {"teq differ", teq(4, 5), {{4, 3}}, false},
        {"tne differ", tne(4, 5), {{4, 3}}, true},
        {"tne equal", tne(4, 5), {}, false},
        {"tgei -1 -1", tgei(4, -1), {{4, allOnes}}, true},
        {"tgei -2 -1", tgei(4, -1), {{4, Neg(-2)}}, false},
        {"tgeiu -1 all ones", tgeiu(4, -1), {{4, allOnes}}, true},
        {"tgeiu -1 other", tgeiu(4, -1), {{4, 0xFFFFFFFE}}, false},
        {"tlti 0 1", tlti(4, 1), {}, true},
        {"tlti min", tlti(4, -0x8000), {{4, 0x80000000}}, true},
        {"tltiu -1 other", tltiu(4, -1), {{4, 0xFFFFFFFE}}, true},
        {"tltiu -1 all ones", tltiu(4, -1), {{4, allOnes}}, false},
        {"teqi sign-extended", teqi(4, -3), {{4, Neg(-3)}}, true},
        {"teqi differ", teqi(4, 3), {}, false},
        {"tnei differ", tnei(4, 3), {}, true},
        {"tnei equal", tnei(4, 3), {{4, 3}}, false},
        {"break", break_(0x12345), {}, true},
    };
    for (const auto& c : cases) {
        Row row{c.name, {c.word}, c.before, {}};
        // A trap that fires is expected to leave the same state value as BREAK; for one that does
        // not fire, the list of expected changes stays empty.
        if (c.fires) row.after = {{kState, 2}};
        RunRow(row);
    }
}

}  // namespace
