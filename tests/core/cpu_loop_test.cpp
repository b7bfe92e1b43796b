// The loop, the PC/nPC pair and the unrecognised path, executed on the test's own
// thread one instruction at a time.
#include <string>

#include "asm.h"
#include "cpu_fixture.h"

namespace {

using namespace asm_;

class CpuLoop : public CpuTest {};

TEST_F(CpuLoop, InitCpuClearsStateAndFetchesFromZero) {
    regs[5] = 7;
    regsf[3] = 1.5f;
    HI = LO = CC = 9;
    PC = 0x1234;
    InitCPU();
    for (uint r : regs) EXPECT_EQ(r, 0u);
    for (float f : regsf) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(HI | LO | CC, 0u);
    EXPECT_EQ(PC, 0u);
    EXPECT_EQ(nPC, 4u);
    // Address 0 is the scratchpad: the first fetch reads there, the next one at 4.
    Place(0x00010000, {addiu(2, 0, 1), addiu(3, 0, 2)});
    ExecuteOne();
    EXPECT_EQ(OpCode, addiu(2, 0, 1));
    ExecuteOne();
    EXPECT_EQ(OpCode, addiu(3, 0, 2));
    EXPECT_EQ(regs[2], 1u);
    EXPECT_EQ(regs[3], 2u);
    EXPECT_EQ(PC, 8u);
}

TEST_F(CpuLoop, StopRequestAtStartExecutesExactlyOne) {
    Place(kProgramBase, {addiu(2, 2, 1), addiu(2, 2, 1)});
    StartAt(kProgramBase);
    ExecuteOne();
    EXPECT_EQ(regs[2], 1u);
    EXPECT_EQ(PC, kProgramBase + 4);
    EXPECT_EQ(nPC, kProgramBase + 8);
}

TEST_F(CpuLoop, UnrecognisedWordChangesNothingAndIsReportedEachTime) {
    const uint word = 0xFC00000D;  // primary opcode 63
    Place(kProgramBase, {word});
    StartAt(kProgramBase);
    regs[4] = 44;
    testing::internal::CaptureStdout();
    ExecuteOne();
    ExecuteOne();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR : Unknown Instruction: fc00000dERROR : Unknown Instruction: fc00000d");
    EXPECT_EQ(PC, kProgramBase);
    EXPECT_EQ(nPC, kProgramBase + 4);
    EXPECT_EQ(regs[4], 44u);
}

TEST_F(CpuLoop, RegisterZeroStaysZero) {
    Place(kProgramBase, {addiu(0, 0, 5), lui(0, 0xFFFF), addu(2, 0, 0)});
    StartAt(kProgramBase);
    for (int i = 0; i < 3; ++i) ExecuteOne();
    EXPECT_EQ(regs[0], 0u);
    EXPECT_EQ(regs[2], 0u);
    EXPECT_EQ(PC, kProgramBase + 12);
}

TEST_F(CpuLoop, StopBetweenBranchAndDelaySlot) {
    // beq taken to +3; the stop lands after the branch.
    Place(kProgramBase,
          {beq(0, 0, 3), addiu(2, 0, 1), addiu(3, 0, 1), addiu(4, 0, 1), addiu(5, 0, 1)});
    StartAt(kProgramBase);
    ExecuteOne();
    EXPECT_EQ(PC, kProgramBase + 4);    // the delay slot
    EXPECT_EQ(nPC, kProgramBase + 16);  // the target
    ExecuteOne();                       // a later run executes the delay slot, then the target
    EXPECT_EQ(regs[2], 1u);
    EXPECT_EQ(PC, kProgramBase + 16);
    ExecuteOne();
    EXPECT_EQ(regs[5], 1u);
    EXPECT_EQ(regs[3] | regs[4], 0u);
}

TEST_F(CpuLoop, JumpInTheDelaySlotOfAJump) {
    // j T1 at A, j T2 in its delay slot: T1 executes once, then T2, whose top bits come
    // from T1.
    const uint A = 0x08000000, T1 = 0x08000100, T2 = 0x08000200;
    Place(A, {j(T1), j(T2)});
    Place(T1, {addiu(2, 2, 1), addiu(9, 0, 9)});
    Place(T2, {addiu(3, 3, 1)});
    StartAt(A);
    ExecuteOne();
    ExecuteOne();
    EXPECT_EQ(PC, T1);
    EXPECT_EQ(nPC, T2);
    ExecuteOne();
    EXPECT_EQ(PC, T2);
    ExecuteOne();
    EXPECT_EQ(regs[2], 1u);
    EXPECT_EQ(regs[3], 1u);
    EXPECT_EQ(regs[9], 0u);
}

TEST_F(CpuLoop, FetchWithoutStorageExecutesZeroWord) {
    StartAt(0x20000000);  // no storage: reads 0, which is SLL 0,0,0
    ExecuteOne();
    EXPECT_EQ(OpCode, 0u);
    EXPECT_EQ(PC, 0x20000004u);
}

}  // namespace
