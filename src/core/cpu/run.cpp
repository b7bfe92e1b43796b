// Run control: starting, pausing, stopping and single-stepping the CPU, and how
// one run hands over to the next. The loop itself is in core/cpu.cpp.
#include <mutex>
#include <thread>

#include "core/cpu.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "tools/log.h"
#include "tools/thread.h"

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
    if (!ticket.step && TranslatorInUse()) {
        TranslatedLoop();
    } else {
        CPULoop();
    }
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

void WaitForNoRun() {
    for (int spins = 0; !CPUStopped.load(); ++spins) {
        if (spins < 1000) continue;
        std::this_thread::yield();
    }
}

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

