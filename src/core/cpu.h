// The CPU: register file, run control (core/cpu/run.cpp) and the interpreter loop.
//
// PC and nPC, at the time an instruction executes: PC holds the instruction's own
// address and nPC the address execution continues with after it. In straight-line
// code nPC = PC + 4; for the instruction in a branch's delay slot, nPC is the
// branch target. Every instruction sets both (the advance: PC = nPC, nPC += 4).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/cpustate.h"  // GetCPUState
#include "types.h"

// Owned by the CPU thread while a run executes; written by InitCPU otherwise.
// regs[0] reads 0: the loop resets it after every instruction that can write a
// general register from a field (core/cpu/table.h says which).
extern uint regs[32];
extern float regsf[32];
extern uint HI, LO, CC;
extern uint PC, nPC;
extern uint OpCode;  // the word being executed; after a run, the last word fetched

// Run-control words, shared by the console, window and CPU threads.
extern std::atomic<int> CPUState;         // 0 stopped, 1 running, 2 paused, 4 ready
extern std::atomic<bool> StopNeeded;      // tested by the loop after every instruction
extern std::atomic<bool> CPUStopped;      // true whenever no run is executing or waiting to
extern std::atomic<uintptr_t> CPUThread;  // handle of the most recent run's thread

inline constexpr unsigned kCPUThreadStack = 0xFFFF;

// Run control. Any thread but the CPU thread may call each of these at any time:
// they take effect one after another, and when a pause or stop returns no loop
// executes and the state is the one it names, unless another caller started a run
// since. On the CPU thread (BREAK, traps, SYSCALL) PauseCPU and StopCPU only ask
// for the end of its own loop. (GetCPUState is in core/cpustate.h.)
// Clears the registers; a run still counted is first ended as StopCPU ends it.
void InitCPU();
void StopCPU();
void PauseCPU();
void Reset();
uintptr_t RunCPU();
// RunCPU unless a run is counted (CPUStopped false); false when nothing started.
bool RunCPUUnlessRunning();
// The body of a run: only run control calls it.
void* CPULoop();
// SYSCALL's hand-over: logs the code and starts the run that goes on after it.
void SysCall(uint Code);

// The one door from the core to an OS layer: while a hook is set, a SYSCALL first
// offers its code to it, on the CPU thread inside the running loop, with PC and nPC
// already past the instruction and the whole register file in the globals. A hook
// that takes the code returns true and the loop goes on (it may change any register,
// PC and nPC included, and ask for the loop's end); false, or no hook, and the SYSCALL
// takes the path above. Set only while no loop executes.
using SyscallHook = bool (*)(uint Code);
void SetSyscallHook(SyscallHook Hook);

// An OS layer's own loop: while set, a run started by RunCPU executes it on the CPU
// thread in place of the engine's loop (Step false), and so does a single step
// (SingleStep, ExecuteOne: Step true), which then executes one instruction by the OS
// layer's rules (its clock, its threads). A run executes through the counted engines
// and ends once StopAskedOfRun() holds (a pause or stop from outside, which the
// counted engines' own use of the stop request would hide) or it pauses itself. Set
// only while no run is counted.
using RunLoopHook = void (*)(bool Step);
void SetRunLoopHook(RunLoopHook Hook);
// On the CPU thread: whether a pause or stop was asked for from outside since this run
// began.
bool StopAskedOfRun();
bool SingleStep();
// Executes the instruction at PC on the calling thread, as a single step does:
// BREAK and a firing trap set the state to paused, and a SYSCALL prints its line
// and starts no continuation; otherwise the state is left alone. Returns false,
// having executed nothing, while a run is counted or another loop executes.
bool ExecuteOne();
// Executes up to Budget instructions on the calling thread, which must be the
// only one executing (no run is active, the CPU paused): it ends after Budget,
// after an instruction that pauses the CPU (BREAK, a firing trap, a fault under
// StopOnFault), and before a SYSCALL, which it leaves to SingleStep. Returns how
// many executed (an unrecognised word counts as one). The stop request is set
// again afterwards, as a pause leaves it. For the GDB stub's history.
std::uint64_t ExecuteCounted(std::uint64_t Budget);
// Instructions executed by every loop of this process, in either engine (an
// unrecognised word counts as one): written by the thread that executes, read while
// no loop executes.
extern std::uint64_t ExecutedInstructions;
// What a stretch's caller answers where it is asked: whether the stretch ends there,
// and how many of the places it would next be asked about in the same page (of
// 1 << kStretchPageBits bytes) it passes without asking, because the caller's answer
// there would be "go on" (code it does not translate yet).
inline constexpr uint kStretchPageBits = 12;
struct StretchAnswer {
    bool ends;
    uint passes;
};
// Executes from PC on the calling thread as CPULoop does, until the stop request is
// seen after an instruction or Ask says so. Ask is asked wherever a block may
// start: where the next instruction is not the one after the last (a branch's
// destination after its delay slot, an unrecognised word's own address again) and
// not in a delay slot. Returns how many executed. The translator runs untranslated
// code through it, up to the next block it has.
std::uint64_t ExecuteStretch(StretchAnswer (*Ask)(uint Pc));
// While true, SYSCALL writes no console line, nor does the start of the run that
// executes it: the GDB stub sets it while it executes again what the guest has
// executed before.
extern std::atomic<bool> MuteSyscallLines;
// Returns once no run is left (CPUStopped); from the CPU thread it would never return.
void WaitForNoRun();
// The same without spinning, for a caller that waits for a whole run: true once no
// run is left, false if Until (if any) came first.
bool WaitForNoRunUntil(std::optional<std::chrono::steady_clock::time_point> Until);

// Why the CPU thread last paused itself, for a caller that reports how a run ended
// (the runner) or that executes instruction by instruction and must know whether
// one paused (the GDB stub, the trace), rather than work it out again. The pausing instruction
// writes it before it pauses; it is read and cleared only while no run executes. An unrecognised
// word and a fetch outside memory change no register, so PC still holds their address afterwards.
// Stop: a translated run reached one of its stop addresses (SetTranslatedStops), before its
// instruction.
enum class PauseCause { None, Break, Trap, Unrecognised, OutsideMemory, Stop };
struct PauseRecord {
    PauseCause cause = PauseCause::None;
    uint address = 0;  // Break and Trap: the instruction's own address
    uint word = 0;     // Break and Unrecognised: the word
};
extern PauseRecord LastPause;

// Set by a caller that wants a faulty guest to stop rather than go on (off in the
// program, which reports and goes on): an unrecognised word pauses the CPU after
// its report, and a fetch from outside the regions' own ranges (a mirror, or an
// address without storage) pauses it before anything there executes.
extern std::atomic<bool> StopOnFault;

// The most runs' loops that ever executed at the same moment in this process: 1
// once anything ran. For tests and diagnostics.
int PeakExecutingLoops();
