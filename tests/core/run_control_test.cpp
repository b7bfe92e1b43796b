// Run control across threads: start, pause, stop, single step, BREAK and SYSCALL.
#include <random>
#include <string>

#include "asm.h"
#include "cpu_fixture.h"
#include "tools/log.h"
#include "tools/thread.h"

namespace {

using namespace asm_;

// A guest loop that counts in $2, calls SYSCALL 5 every 37 turns and BREAKs every
// 101 turns.
void PlaceCountingLoop() {
    const uint A = kProgramBase;
    Place(A, {
                 addiu(2, 2, 1),    // 0
                 addiu(6, 6, -1),   // 1
                 bne(6, 0, 3),      // 2: to 6
                 nop(),             // 3
                 syscall_(5),       // 4
                 addiu(6, 0, 37),   // 5
                 addiu(7, 7, -1),   // 6
                 bne(7, 0, 3),      // 7: to 11
                 nop(),             // 8
                 break_(),          // 9
                 addiu(7, 0, 101),  // 10
                 j(A),              // 11
                 nop(),             // 12
             });
    regs[6] = 37;
    regs[7] = 101;
}

bool NoRun() { return CPUStopped.load(); }

class RunControl : public CpuTest {};

TEST_F(RunControl, PauseAndStopReturnAtOnceWithoutARun) {
    testing::internal::CaptureStdout();
    PauseCPU();
    EXPECT_EQ(GetCPUState(), 2);
    StopCPU();
    EXPECT_EQ(GetCPUState(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RunControl, RunKeepsGoingUntilPausedAndContinuesWhereItStopped) {
    Place(kProgramBase, {addiu(2, 2, 1), j(kProgramBase), nop()});
    StartAt(kProgramBase);
    testing::internal::CaptureStdout();
    RunCPU();
    EXPECT_EQ(GetCPUState(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it run a while
    PauseCPU();
    EXPECT_GT(regs[2], 0u);
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_TRUE(CPUStopped.load());
    const uint count = regs[2], pc = PC;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(regs[2], count);
    EXPECT_EQ(PC, pc);
    ASSERT_TRUE(SingleStep());
    ASSERT_TRUE(WaitUntil(NoRun));
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_EQ(OpCode, uRead32(pc));
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "EVENT : CPU-Thread created successfully.\nEVENT : CPU-Thread created successfully.\n");
}

TEST_F(RunControl, BreakPausesWithPcAfterIt) {
    Place(kProgramBase, {addiu(2, 0, 1), break_(), addiu(3, 0, 1)});
    StartAt(kProgramBase);
    testing::internal::CaptureStdout();
    RunCPU();
    ASSERT_TRUE(WaitUntil(NoRun));
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_EQ(PC, kProgramBase + 8);
    EXPECT_EQ(regs[3], 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "EVENT : CPU-Thread created successfully.\n");
}

TEST_F(RunControl, SyscallContinuesInANewRun) {
    Place(kProgramBase, {syscall_(0x1F), addiu(2, 0, 7), break_()});
    StartAt(kProgramBase);
    testing::internal::CaptureStdout();
    RunCPU();
    ASSERT_TRUE(WaitUntil([] { return NoRun() && GetCPUState() == 2; }));
    EXPECT_EQ(regs[2], 7u);
    EXPECT_EQ(PC, kProgramBase + 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "EVENT : CPU-Thread created successfully.\n"
              "EVENT : SysCall: 1fEVENT : CPU-Thread created successfully.\n");
    EXPECT_EQ(PeakExecutingLoops(), 1);
}

TEST_F(RunControl, SingleStepOnlyWhenPaused) {
    for (int state : {0, 1, 4}) {
        CPUState.store(state);
        const uintptr_t before = CPUThread.load();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(SingleStep());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR : CPU must be paused for single-step debugging\n");
        EXPECT_EQ(CPUThread.load(), before) << state;
        EXPECT_EQ(GetCPUState(), state);
        EXPECT_TRUE(CPUStopped.load());
    }
}

TEST_F(RunControl, SingleStepsFollowOneAnother) {
    Place(kProgramBase,
          {addiu(2, 2, 1), syscall_(3), addiu(2, 2, 1), beq(0, 0, -4), addiu(3, 3, 1)});
    StartAt(kProgramBase);
    PauseCPU();
    testing::internal::CaptureStdout();
    const uint expectPc[] = {4, 8, 12, 16, 0, 4};
    for (uint expect : expectPc) {
        ASSERT_TRUE(SingleStep());
        ASSERT_TRUE(WaitUntil(NoRun));
        ASSERT_EQ(GetCPUState(), 2);
        EXPECT_EQ(PC, kProgramBase + expect);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("EVENT : SysCall: 3"), std::string::npos);
    EXPECT_EQ(regs[2], 3u);
    EXPECT_EQ(regs[3], 1u);
}

// A guest that does nothing but SYSCALL shows "paused" for a moment at every
// hand-over to the next run. A step asked for in that moment must not start
// beside the continuation: the CPU would then run on while it shows paused.
TEST_F(RunControl, StepDuringSyscallHandOverDoesNotRunBesideIt) {
    Place(kProgramBase, {syscall_(1), beq(0, 0, -2), nop()});
    StartAt(kProgramBase);
    testing::internal::CaptureStdout();
    RunCPU();
    bool cameToRest = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (cameToRest && std::chrono::steady_clock::now() < end) {
        if (GetCPUState() != 2 || !SingleStep()) continue;
        // An accepted step must be the only run: the CPU comes to rest after it.
        cameToRest = WaitUntil(NoRun, 2.0) && GetCPUState() == 2;
        RunCPU();
    }
    StopCPU();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(cameToRest) << "a run went on beside the step";
    EXPECT_EQ(PeakExecutingLoops(), 1);
}

// SYSCALLs one after another hand over from run to run. A pause asked for while
// they do ends the chain: no continuation starts once the request is made, so the
// pause returns long before the chain's end.
TEST_F(RunControl, PauseEndsAChainOfSyscalls) {
    constexpr uint kCalls = 20000;
    for (uint i = 0; i < kCalls; ++i) uWrite32(kProgramBase + 4 * i, syscall_(i));
    uWrite32(kProgramBase + 4 * kCalls, break_());
    StartAt(kProgramBase);
    testing::internal::CaptureStdout();
    RunCPU();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PauseCPU();
    const uint pc = PC;
    testing::internal::GetCapturedStdout();
    EXPECT_LT(pc, kProgramBase + 4 * kCalls) << "the pause waited for every SYSCALL";
    EXPECT_GT(pc, kProgramBase);
    EXPECT_TRUE(CPUStopped.load());
    EXPECT_EQ(GetCPUState(), 2);
}

// The one-instruction step on the caller's own thread: SYSCALL prints its line and
// starts no run, BREAK pauses, anything else leaves the state alone; beside a
// counted run it executes nothing.
TEST_F(RunControl, ExecuteOneStepsOnThisThread) {
    Place(kProgramBase, {syscall_(0x2A), addiu(2, 0, 1), break_(), beq(0, 0, -1), nop()});
    StartAt(kProgramBase);
    const uintptr_t thread = CPUThread.load();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ExecuteOne());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "EVENT : SysCall: 2a");
    EXPECT_EQ(CPUThread.load(), thread);
    EXPECT_TRUE(CPUStopped.load());
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_EQ(PC, kProgramBase + 4);
    CPUState.store(0);
    ASSERT_TRUE(ExecuteOne());
    EXPECT_EQ(regs[2], 1u);
    EXPECT_EQ(GetCPUState(), 0);
    ASSERT_TRUE(ExecuteOne());
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_EQ(PC, kProgramBase + 12);

    testing::internal::CaptureStdout();
    RunCPU();
    EXPECT_FALSE(ExecuteOne());
    PauseCPU();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(PC == kProgramBase + 12 || PC == kProgramBase + 16);
}

uintptr_t FailingStart(ThreadEntry, void*, unsigned) { return kThreadStartFailed; }

TEST_F(RunControl, ThreadStartFailureIsReportedAndChangesNothing) {
    PauseCPU();
    const ThreadStarter previous = SetThreadStarterForTesting(FailingStart);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunCPU(), kThreadStartFailed);
    EXPECT_TRUE(SingleStep());  // the step was accepted; its thread could not start
    SetThreadStarterForTesting(previous);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR : Could not create CPU thread.\nERROR : Could not create CPU thread.\n");
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_TRUE(CPUStopped.load());
}

TEST_F(RunControl, StopClearsRegistersAfterTheLoopEnded) {
    Place(kProgramBase, {addiu(2, 2, 1), j(kProgramBase), nop()});
    StartAt(kProgramBase);
    testing::internal::CaptureStdout();
    RunCPU();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StopCPU();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(GetCPUState(), 0);
    EXPECT_EQ(regs[2], 0u);
    EXPECT_EQ(PC, 0u);
    EXPECT_EQ(nPC, 4u);
}

// Random interleavings of start, pause, single step and stop from this thread
// while the guest loops through SYSCALL and BREAK on the CPU threads.
TEST_F(RunControl, StressRandomInterleavings) {
    PlaceCountingLoop();
    StartAt(kProgramBase);
    std::mt19937 rng(12345);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3000; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
        switch (rng() % 4) {
            case 0: RunCPU(); break;
            case 1: {
                PauseCPU();
                ASSERT_TRUE(CPUStopped.load()) << i;
                ASSERT_EQ(GetCPUState(), 2) << i;
                const uint count = regs[2], pc = PC, npc = nPC;
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 100));
                ASSERT_EQ(regs[2], count) << "an instruction executed after the pause " << i;
                ASSERT_EQ(PC, pc) << i;
                ASSERT_EQ(nPC, npc) << i;
                if (rng() % 2) {
                    ASSERT_TRUE(SingleStep());
                    ASSERT_TRUE(WaitUntil(NoRun)) << i;
                    ASSERT_EQ(GetCPUState(), 2) << i;
                    ASSERT_EQ(OpCode, uRead32(pc)) << "the step did not continue at PC " << i;
                }
                break;
            }
            case 2: SingleStep(); break;
            case 3:
                StopCPU();
                ASSERT_TRUE(CPUStopped.load()) << i;
                ASSERT_EQ(GetCPUState(), 0) << i;
                ASSERT_EQ(PC, 0u) << i;
                PlaceCountingLoop();
                StartAt(kProgramBase);
                break;
        }
    }
    StopCPU();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(PeakExecutingLoops(), 1);
}

}  // namespace
