#include "core/cpu.h"

#include <mutex>
#include <thread>

#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/memory.h"
#include "tools/log.h"
#include "tools/thread.h"

uint regs[32];
float regsf[32];
uint HI, LO, CC;
uint PC, nPC;
uint OpCode;

std::atomic<int> CPUState{0};
std::atomic<bool> StopNeeded{false};
std::atomic<bool> CPUStopped{true};
std::atomic<uintptr_t> CPUThread{0};

// How runs hand over to one another.
//
// A run is counted from RunCPU until its loop has ended; CPUStopped is true exactly
// when no run is counted, which is what StopCPU and PauseCPU wait for. A new run
// may be started while the previous loop is still ending (SYSCALL starts its own
// successor): it waits on ExecLock before its first instruction, so at most one
// loop ever executes.
//
// The stop request is withdrawn when a run begins executing, unless it is a
// single step (which relies on it) or a pause or stop was asked for from outside
// the CPU thread after the reference point of the run: the RunCPU call, or for a
// run that SYSCALL started, the beginning of the run that executed the SYSCALL.
// Such a request then ends the new run after its first instruction instead of
// being lost.
namespace {

std::mutex ControlLock;  // guards the bookkeeping below; never held while executing
std::mutex ExecLock;     // held by the loop that executes instructions
int CountedRuns = 0;
uint ExternalRequests = 0;  // pauses and stops asked for from outside the CPU thread

struct RunTicket {
    uint requestsSeen;  // ExternalRequests at the run's reference point
    bool step;
};

// Facts about the run that this thread executes (none outside a CPU thread).
thread_local bool OnCpuThread = false;
std::atomic<int> ExecutingLoops{0};
std::atomic<int> PeakLoops{0};
thread_local RunTicket CurrentRun{};

void WaitForNoRun() {
    for (int spins = 0; !CPUStopped.load(); ++spins) {
        if (spins < 1000) continue;
        std::this_thread::yield();
    }
}

void CpuThreadMain(void* arg) {
    const RunTicket ticket = *static_cast<RunTicket*>(arg);
    delete static_cast<RunTicket*>(arg);
    std::lock_guard exec(ExecLock);
    {
        std::lock_guard lock(ControlLock);
        if (!ticket.step && ticket.requestsSeen == ExternalRequests) StopNeeded.store(false);
    }
    OnCpuThread = true;
    CurrentRun = ticket;
    const int executing = ++ExecutingLoops;
    if (executing > PeakLoops.load()) PeakLoops.store(executing);
    CPULoop();
    --ExecutingLoops;
    OnCpuThread = false;
    std::lock_guard lock(ControlLock);
    // A completed single step leaves the CPU paused, so steps can follow one another.
    if (ticket.step) CPUState.store(2);
    if (--CountedRuns == 0) CPUStopped.store(true);
}

// With ControlLock held.
uintptr_t StartRunLocked(RunTicket ticket) {
    const int previousState = CPUState.load();
    ++CountedRuns;
    CPUStopped.store(false);
    // The state is set before the thread starts, so that a pause the new loop
    // requests itself early (BREAK, a trap) is not overwritten with "running".
    CPUState.store(1);
    auto* arg = new RunTicket(ticket);
    const uintptr_t handle = StartThread(CpuThreadMain, arg, kCPUThreadStack);
    CPUThread.store(handle);
    if (handle == kThreadStartFailed) {
        delete arg;
        if (--CountedRuns == 0) CPUStopped.store(true);
        CPUState.store(previousState);
        printerror("Could not create CPU thread.");
        return handle;
    }
    printevent("CPU-Thread created successfully.");
    return handle;
}

uintptr_t StartRun(RunTicket ticket) {
    std::lock_guard lock(ControlLock);
    return StartRunLocked(ticket);
}

// Sets the stop request; from outside the CPU thread, counts it and waits until
// no run is left. The CPU thread never waits for its own loop.
void RequestStop() {
    if (OnCpuThread) {
        StopNeeded.store(true);
        return;
    }
    {
        std::lock_guard lock(ControlLock);
        ++ExternalRequests;
        StopNeeded.store(true);
    }
    WaitForNoRun();
}

}  // namespace

int GetCPUState() { return CPUState.load(); }

int PeakExecutingLoops() { return PeakLoops.load(); }

void InitCPU() {
    for (uint& r : regs) r = 0;
    for (float& f : regsf) f = 0.0f;
    HI = LO = CC = 0;
    PC = 0;
    nPC = 4;
    // CPUStopped is kept by run control: it is already true whenever InitCPU may run,
    // and forcing it while a run is counted would let a pause return too early.
}

void StopCPU() {
    RequestStop();
    CPUState.store(0);
    if (!OnCpuThread) InitCPU();
}

[[gnu::noinline]] void PauseCPU() {
    RequestStop();
    CPUState.store(2);
}

void Reset() {
    StopCPU();
    InitCPU();
}

uintptr_t RunCPU() {
    std::unique_lock lock(ControlLock);
    // A run started by SYSCALL takes the reference point of the run that executed it.
    const RunTicket ticket{OnCpuThread ? CurrentRun.requestsSeen : ExternalRequests, false};
    lock.unlock();
    return StartRun(ticket);
}

// A step starts only when no run is left. "Paused" with a run still counted is
// either a loop that paused itself and is about to end, which the step waits
// for, or a SYSCALL handing over to its continuation, which then takes the CPU
// and the step is refused: a step beside a live run would leave the CPU running
// while it shows paused.
bool SingleStep() {
    for (;;) {
        {
            std::lock_guard lock(ControlLock);
            if (CPUState.load() != 2) break;
            if (CountedRuns == 0) {
                StopNeeded.store(true);
                StartRunLocked(RunTicket{0, true});
                return true;
            }
        }
        std::this_thread::yield();
    }
    printerror("CPU must be paused for single-step debugging");
    return false;
}

[[gnu::noinline]] void SysCall(uint Code) {
    printsyscall(Code);
    if (OnCpuThread) {
        // A single step that executes a SYSCALL ends there, paused after it; the next
        // step or run continues from that instruction.
        if (CurrentRun.step) return;
        // A pause or stop asked for during this run wins over the continuation.
        std::unique_lock lock(ControlLock);
        if (CurrentRun.requestsSeen != ExternalRequests) return;
    }
    RunCPU();
}

[[gnu::noinline, gnu::cold]] void Unrecognised(uint op) { printunknowninst(op); }

namespace {

// Tells the compiler a fact the dispatch has established.
inline void Assume(bool Holds) {
    if (!Holds) __builtin_unreachable();
}

// Where an instruction's code is found: at its opcode, or for SPECIAL (opcode 0)
// at 64 + its funct, so that SPECIAL takes one jump like every other instruction.
inline uint CodeIndex(uint op) {
    const uint opcode = op >> 26;
    return opcode ? opcode : 64 | funct(op);
}

}  // namespace

// PC and nPC live in the loop's Executor while it runs and go back to the globals
// when it ends, before a successor run (SYSCALL's) or anything else can read them;
// OpCode likewise. Nothing reads them while a run executes.
//
// The loop is flattened: every group is inlined into it, and the paths that leave
// the CPU (reports, pauses, system calls) stay out of line. The dispatch is
// threaded: each opcode, and each funct of SPECIAL, has code of its own, which ends
// with the register-0 reset, the stop test, the next fetch and one jump of its own
// to the next instruction's code; the host predicts these many jumps far better
// than one shared jump. The group inlined there is told its opcode (and funct), so
// its own switch folds away to the one case.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // labels as values, which g++ and clang offer
[[gnu::flatten]] void* CPULoop() {
    static const void* const kCode[128] = {
        &&unrecognised, &&op1, &&op2, &&op3,  // 0-3 (SPECIAL, 0, is found from 64 on)
        &&op4, &&op5, &&op6, &&op7,  // 4-7
        &&op8, &&op9, &&op10, &&op11,  // 8-11
        &&op12, &&op13, &&op14, &&op15,  // 12-15
        &&unrecognised, &&op17, &&unrecognised, &&unrecognised,  // 16-19
        &&op20, &&op21, &&op22, &&op23,  // 20-23
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 24-27
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 28-31
        &&op32, &&op33, &&op34, &&op35,  // 32-35
        &&op36, &&op37, &&op38, &&op39,  // 36-39
        &&op40, &&op41, &&op42, &&op43,  // 40-43
        &&unrecognised, &&unrecognised, &&op46, &&unrecognised,  // 44-47
        &&unrecognised, &&op49, &&unrecognised, &&unrecognised,  // 48-51
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 52-55
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 56-59
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 60-63
        // 64-127: SPECIAL, by funct; every funct has code, whatever the group makes of it.
        &&funct0, &&funct1, &&funct2, &&funct3, &&funct4, &&funct5, &&funct6, &&funct7,
        &&funct8, &&funct9, &&funct10, &&funct11, &&funct12, &&funct13, &&funct14, &&funct15,
        &&funct16, &&funct17, &&funct18, &&funct19, &&funct20, &&funct21, &&funct22, &&funct23,
        &&funct24, &&funct25, &&funct26, &&funct27, &&funct28, &&funct29, &&funct30, &&funct31,
        &&funct32, &&funct33, &&funct34, &&funct35, &&funct36, &&funct37, &&funct38, &&funct39,
        &&funct40, &&funct41, &&funct42, &&funct43, &&funct44, &&funct45, &&funct46, &&funct47,
        &&funct48, &&funct49, &&funct50, &&funct51, &&funct52, &&funct53, &&funct54, &&funct55,
        &&funct56, &&funct57, &&funct58, &&funct59, &&funct60, &&funct61, &&funct62, &&funct63,
    };
    Executor cpu{PC, nPC};
    uint op = uRead32(cpu.PC);
    goto* kCode[CodeIndex(op)];

// Register 0's one home: whatever an instruction wrote there is undone here, so
// every instruction reads it as zero.
#define VARNEK_STEP(Label, Execute, Fact)                                    \
    Label:                                                                   \
    Assume(Fact);                                                            \
    Execute;                                                                 \
    regs[0] = 0;                                                             \
    if (StopNeeded.load(std::memory_order_relaxed)) [[unlikely]] goto end;   \
    op = uRead32(cpu.PC);                                                    \
    goto* kCode[CodeIndex(op)];

    VARNEK_STEP(op1, cpu.ExecRegimm(op), op >> 26 == 1)
    VARNEK_STEP(op2, cpu.ExecJump(op), op >> 26 == 2)
    VARNEK_STEP(op3, cpu.ExecJump(op), op >> 26 == 3)
    VARNEK_STEP(op4, cpu.ExecBranch(op), op >> 26 == 4)
    VARNEK_STEP(op5, cpu.ExecBranch(op), op >> 26 == 5)
    VARNEK_STEP(op6, cpu.ExecBranch(op), op >> 26 == 6)
    VARNEK_STEP(op7, cpu.ExecBranch(op), op >> 26 == 7)
    VARNEK_STEP(op8, cpu.ExecImmediate(op), op >> 26 == 8)
    VARNEK_STEP(op9, cpu.ExecImmediate(op), op >> 26 == 9)
    VARNEK_STEP(op10, cpu.ExecImmediate(op), op >> 26 == 10)
    VARNEK_STEP(op11, cpu.ExecImmediate(op), op >> 26 == 11)
    VARNEK_STEP(op12, cpu.ExecImmediate(op), op >> 26 == 12)
    VARNEK_STEP(op13, cpu.ExecImmediate(op), op >> 26 == 13)
    VARNEK_STEP(op14, cpu.ExecImmediate(op), op >> 26 == 14)
    VARNEK_STEP(op15, cpu.ExecImmediate(op), op >> 26 == 15)
    VARNEK_STEP(op17, cpu.ExecCop1(op), op >> 26 == 17)
    VARNEK_STEP(op20, cpu.ExecBranch(op), op >> 26 == 20)
    VARNEK_STEP(op21, cpu.ExecBranch(op), op >> 26 == 21)
    VARNEK_STEP(op22, cpu.ExecBranch(op), op >> 26 == 22)
    VARNEK_STEP(op23, cpu.ExecBranch(op), op >> 26 == 23)
    VARNEK_STEP(op32, cpu.ExecLoadStore(op), op >> 26 == 32)
    VARNEK_STEP(op33, cpu.ExecLoadStore(op), op >> 26 == 33)
    VARNEK_STEP(op34, cpu.ExecLoadStore(op), op >> 26 == 34)
    VARNEK_STEP(op35, cpu.ExecLoadStore(op), op >> 26 == 35)
    VARNEK_STEP(op36, cpu.ExecLoadStore(op), op >> 26 == 36)
    VARNEK_STEP(op37, cpu.ExecLoadStore(op), op >> 26 == 37)
    VARNEK_STEP(op38, cpu.ExecLoadStore(op), op >> 26 == 38)
    VARNEK_STEP(op39, cpu.ExecLoadStore(op), op >> 26 == 39)
    VARNEK_STEP(op40, cpu.ExecLoadStore(op), op >> 26 == 40)
    VARNEK_STEP(op41, cpu.ExecLoadStore(op), op >> 26 == 41)
    VARNEK_STEP(op42, cpu.ExecLoadStore(op), op >> 26 == 42)
    VARNEK_STEP(op43, cpu.ExecLoadStore(op), op >> 26 == 43)
    VARNEK_STEP(op46, cpu.ExecLoadStore(op), op >> 26 == 46)
    VARNEK_STEP(op49, cpu.ExecLwc1(op), op >> 26 == 49)
    VARNEK_STEP(unrecognised, Unrecognised(op), true)
    VARNEK_STEP(funct0, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 0)
    VARNEK_STEP(funct1, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 1)
    VARNEK_STEP(funct2, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 2)
    VARNEK_STEP(funct3, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 3)
    VARNEK_STEP(funct4, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 4)
    VARNEK_STEP(funct5, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 5)
    VARNEK_STEP(funct6, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 6)
    VARNEK_STEP(funct7, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 7)
    VARNEK_STEP(funct8, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 8)
    VARNEK_STEP(funct9, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 9)
    VARNEK_STEP(funct10, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 10)
    VARNEK_STEP(funct11, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 11)
    VARNEK_STEP(funct12, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 12)
    VARNEK_STEP(funct13, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 13)
    VARNEK_STEP(funct14, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 14)
    VARNEK_STEP(funct15, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 15)
    VARNEK_STEP(funct16, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 16)
    VARNEK_STEP(funct17, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 17)
    VARNEK_STEP(funct18, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 18)
    VARNEK_STEP(funct19, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 19)
    VARNEK_STEP(funct20, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 20)
    VARNEK_STEP(funct21, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 21)
    VARNEK_STEP(funct22, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 22)
    VARNEK_STEP(funct23, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 23)
    VARNEK_STEP(funct24, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 24)
    VARNEK_STEP(funct25, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 25)
    VARNEK_STEP(funct26, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 26)
    VARNEK_STEP(funct27, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 27)
    VARNEK_STEP(funct28, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 28)
    VARNEK_STEP(funct29, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 29)
    VARNEK_STEP(funct30, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 30)
    VARNEK_STEP(funct31, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 31)
    VARNEK_STEP(funct32, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 32)
    VARNEK_STEP(funct33, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 33)
    VARNEK_STEP(funct34, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 34)
    VARNEK_STEP(funct35, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 35)
    VARNEK_STEP(funct36, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 36)
    VARNEK_STEP(funct37, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 37)
    VARNEK_STEP(funct38, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 38)
    VARNEK_STEP(funct39, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 39)
    VARNEK_STEP(funct40, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 40)
    VARNEK_STEP(funct41, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 41)
    VARNEK_STEP(funct42, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 42)
    VARNEK_STEP(funct43, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 43)
    VARNEK_STEP(funct44, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 44)
    VARNEK_STEP(funct45, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 45)
    VARNEK_STEP(funct46, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 46)
    VARNEK_STEP(funct47, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 47)
    VARNEK_STEP(funct48, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 48)
    VARNEK_STEP(funct49, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 49)
    VARNEK_STEP(funct50, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 50)
    VARNEK_STEP(funct51, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 51)
    VARNEK_STEP(funct52, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 52)
    VARNEK_STEP(funct53, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 53)
    VARNEK_STEP(funct54, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 54)
    VARNEK_STEP(funct55, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 55)
    VARNEK_STEP(funct56, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 56)
    VARNEK_STEP(funct57, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 57)
    VARNEK_STEP(funct58, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 58)
    VARNEK_STEP(funct59, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 59)
    VARNEK_STEP(funct60, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 60)
    VARNEK_STEP(funct61, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 61)
    VARNEK_STEP(funct62, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 62)
    VARNEK_STEP(funct63, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == 63)
#undef VARNEK_STEP

end:
    PC = cpu.PC;
    nPC = cpu.nPC;
    OpCode = op;
    return nullptr;
}
#pragma GCC diagnostic pop
