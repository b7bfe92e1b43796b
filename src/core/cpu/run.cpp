// Run control: starting, pausing, stopping and single-stepping the CPU, and how
// one run hands over to the next. The loop itself is in core/cpu.cpp.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/cpu.h"
#include "core/jit/jit.h"
#include "tools/log.h"
#include "tools/thread.h"

std::atomic<int> CPUState{0};
std::atomic<bool> StopNeeded{false};
std::atomic<bool> CPUStopped{true};
std::atomic<uintptr_t> CPUThread{0};
std::atomic<bool> MuteSyscallLines{false};

// How runs hand over to one another, whoever drives them.
//
// A run is counted from RunCPU until its loop has ended; CPUStopped is true exactly
// when no run is counted, which is what StopCPU and PauseCPU wait for. A new run
// may be started while the previous loop is still ending (SYSCALL starts its own
// successor): it waits on ExecLock before its first instruction, so at most one
// loop ever executes.
//
// Every operation called from outside the CPU thread holds ControllerLock from
// its start to its end, waits included, so the callers' operations take effect one
// after another: no start comes between a pause's request and the state it sets,
// and a stop clears the registers holding ExecLock, so no loop reads them
// meanwhile. The waits are short: once a pause or stop is asked for, each counted
// run ends after at most one instruction and starts no continuation. The CPU
// thread never takes ControllerLock, so it never waits for a controller that
// waits for it.
//
// The stop request is withdrawn when a run begins executing, unless it is a
// single step (which relies on it) or a pause or stop was asked for from outside
// the CPU thread after the reference point of the run: the RunCPU call, or for a
// run that SYSCALL started, the reference point of the run that executed the
// SYSCALL. Such a request then ends the new run after its first instruction
// instead of being lost.
namespace {

std::mutex ControllerLock;  // held by each operation called from outside the CPU thread
std::mutex ControlLock;     // guards the bookkeeping below; never held while executing
std::mutex ExecLock;        // held by the loop that executes instructions
int CountedRuns = 0;
std::condition_variable NoRunLeft;  // notified, ControlLock held, when CPUStopped turns true
uint ExternalRequests = 0;          // pauses and stops asked for from outside the CPU thread

struct RunTicket {
    uint requestsSeen;  // ExternalRequests at the run's reference point
    bool step;          // one instruction; SYSCALL then starts no continuation
    bool continuation;  // started by SYSCALL, going on where the guest was
};

// Facts about the run that this thread executes (none outside a CPU thread).
thread_local bool OnCpuThread = false;
thread_local RunTicket CurrentRun{};
std::atomic<int> ExecutingLoops{0};
std::atomic<int> PeakLoops{0};

std::atomic<RunLoopHook> LoopHook{nullptr};

// Runs the loop on this thread as the ticket's run, with ExecLock held: a step
// through the interpreter, a run in the engine in use or in the OS layer's loop.
void LoopAs(RunTicket ticket) {
    OnCpuThread = true;
    CurrentRun = ticket;
    if (const RunLoopHook hook = LoopHook.load())
        hook(ticket.step);
    else if (!ticket.step && TranslatorInUse())
        TranslatedLoop(ticket.continuation);
    else
        CPULoop();
    OnCpuThread = false;
}

// With ControlLock held.
void EndCountedRun() {
    if (--CountedRuns != 0) return;
    // The waiters wake into ControlLock and find CPUStopped set. It is set last, as
    // whoever sees it may end the process and so destroy NoRunLeft.
    NoRunLeft.notify_all();
    CPUStopped.store(true);
}

void CpuThreadMain(void* arg) {
    const RunTicket ticket = *static_cast<RunTicket*>(arg);
    delete static_cast<RunTicket*>(arg);
    std::unique_lock exec(ExecLock);
    {
        std::lock_guard lock(ControlLock);
        // A run that goes on shows running, though a loop before it (whose end it
        // waited for) may have paused itself since it was started.
        if (!ticket.step && ticket.requestsSeen == ExternalRequests) {
            StopNeeded.store(false);
            CPUState.store(1);
        }
    }
    const int executing = ++ExecutingLoops;
    if (executing > PeakLoops.load()) PeakLoops.store(executing);
    LoopAs(ticket);
    --ExecutingLoops;
    // Let go before the run stops counting: whoever sees CPUStopped may step at once.
    exec.unlock();
    std::lock_guard lock(ControlLock);
    // A completed single step leaves the CPU paused, so steps can follow one another.
    if (ticket.step) CPUState.store(2);
    EndCountedRun();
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
        EndCountedRun();
        CPUState.store(previousState);
        printerror("Could not create CPU thread.");
        return handle;
    }
    // Nor is the run of a SYSCALL executed again announced again.
    if (!MuteSyscallLines.load()) printevent("CPU-Thread created successfully.");
    return handle;
}

// With ControllerLock held: asks every counted run to end and waits until none is
// left. Returns holding ExecLock, so that no loop executes until the caller has
// set the state (and cleared the registers).
std::unique_lock<std::mutex> EndRuns() {
    {
        std::lock_guard lock(ControlLock);
        ++ExternalRequests;
        StopNeeded.store(true);
    }
    WaitForNoRun();
    return std::unique_lock(ExecLock);
}

void ClearRegisters() {
    for (uint& r : regs) r = 0;
    for (float& f : regsf) f = 0.0f;
    HI = LO = CC = 0;
    PC = 0;
    nPC = 4;
}

// With ControllerLock held.
void StopLocked() {
    const auto exec = EndRuns();
    CPUState.store(0);
    ClearRegisters();
}

}  // namespace

int GetCPUState() { return CPUState.load(); }

void SetRunLoopHook(RunLoopHook Hook) { LoopHook.store(Hook); }

bool StopAskedOfRun() {
    std::lock_guard lock(ControlLock);
    return CurrentRun.requestsSeen != ExternalRequests;
}

void WaitForNoRun() {
    for (int spins = 0; !CPUStopped.load(); ++spins) {
        if (spins < 1000) continue;
        std::this_thread::yield();
    }
}

bool WaitForNoRunUntil(std::optional<std::chrono::steady_clock::time_point> Until) {
    std::unique_lock lock(ControlLock);
    const auto stopped = [] { return CPUStopped.load(); };
    if (!Until) {
        NoRunLeft.wait(lock, stopped);
        return true;
    }
    return NoRunLeft.wait_until(lock, *Until, stopped);
}

int PeakExecutingLoops() { return PeakLoops.load(); }

// CPUStopped is kept by run control: it is already true whenever the registers
// are cleared, and forcing it while a run is counted would let a pause return
// too early.
void InitCPU() {
    if (OnCpuThread) return ClearRegisters();
    std::lock_guard controller(ControllerLock);
    if (!CPUStopped.load()) return StopLocked();
    std::lock_guard exec(ExecLock);  // a loop on a caller's thread (ExecuteOne)
    ClearRegisters();
}

void StopCPU() {
    if (OnCpuThread) {
        StopNeeded.store(true);
        CPUState.store(0);
        return;
    }
    std::lock_guard controller(ControllerLock);
    StopLocked();
}

// The CPU thread's own pause (BREAK, a trap, SYSCALL) only asks for the end of its
// loop.
[[gnu::noinline]] void PauseCPU() {
    if (OnCpuThread) {
        StopNeeded.store(true);
        CPUState.store(2);
        return;
    }
    std::lock_guard controller(ControllerLock);
    const auto exec = EndRuns();
    CPUState.store(2);
}

void Reset() {
    if (OnCpuThread) return StopCPU();
    std::lock_guard controller(ControllerLock);
    StopLocked();
}

uintptr_t RunCPU() {
    if (OnCpuThread) {
        // A run started by SYSCALL takes the reference point of the run that executed it.
        std::lock_guard lock(ControlLock);
        return StartRunLocked(RunTicket{CurrentRun.requestsSeen, false, true});
    }
    std::lock_guard controller(ControllerLock);
    std::lock_guard lock(ControlLock);
    return StartRunLocked(RunTicket{ExternalRequests, false, false});
}

bool RunCPUUnlessRunning() {
    if (OnCpuThread) return false;
    std::lock_guard controller(ControllerLock);
    std::lock_guard lock(ControlLock);
    if (CountedRuns > 0) return false;
    StartRunLocked(RunTicket{ExternalRequests, false, false});
    return true;
}

// A step starts only when no run is left. "Paused" with a run still counted is
// either a loop that paused itself and is about to end, which the step waits
// for, or a SYSCALL handing over to its continuation, which then takes the CPU
// and the step is refused: a step beside a live run would leave the CPU running
// while it shows paused.
bool SingleStep() {
    {
        std::lock_guard controller(ControllerLock);
        for (;;) {
            {
                std::lock_guard lock(ControlLock);
                if (CPUState.load() != 2) break;
                if (CountedRuns == 0) {
                    StopNeeded.store(true);
                    StartRunLocked(RunTicket{0, true, false});
                    return true;
                }
            }
            std::this_thread::yield();
        }
    }
    printerror("CPU must be paused for single-step debugging");
    return false;
}

bool ExecuteOne() {
    if (OnCpuThread) return false;
    std::unique_lock exec(ExecLock, std::try_to_lock);
    if (!exec.owns_lock() || !CPUStopped.load()) return false;
    // Steps come by the million (the instruction counter, the stub): the store is
    // spared when the request is already set.
    if (!StopNeeded.load(std::memory_order_relaxed)) StopNeeded.store(true);
    LoopAs(RunTicket{0, true, false});
    return true;
}

[[gnu::noinline]] void SysCall(uint Code) {
    if (!MuteSyscallLines.load()) printsyscall(Code);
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
