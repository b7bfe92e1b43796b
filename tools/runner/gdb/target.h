// The guest as the debugger sees it: registers in GDB's MIPS numbering, the target
// description, breakpoints and watchpoints, and execution until a stop.
//
// Execution goes through the core's run control only. With no breakpoint and no
// watchpoint set, a resume is an ordinary run (RunCPU) at full speed; with
// breakpoints only and the translator in use, it is such a run too, which the
// translator pauses at their addresses (SetTranslatedStops). Otherwise the
// stub executes one instruction at a time on its own thread while no run is
// active (PauseCPU sets the stop request, so CPULoop returns after one
// instruction), checking before each one whether it sits on a breakpoint or
// touches a watched byte; a SYSCALL goes through SingleStep instead, which ends
// after it as a paused step rather than starting a run of its own. The
// interpreter's loop and accessors know nothing of the debugger.
//
// With a history (--reverse) all execution goes through it on the stub's thread:
// a run with no watchpoint in counted chunks between looks at the debugger, which
// stop at the breakpoints as the translator's stop addresses (in either engine);
// a run with watchpoints one counted instruction at a time (runner/gdb/history.h).
// Going back to a breakpoint executes each segment again the same way; going back
// to a watchpoint checks every instruction again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "runner/gdb/history.h"
#include "types.h"

// r0-r31, sr, lo, hi, bad, cause, pc, f0-f31, fcsr, fir.
inline constexpr unsigned kGdbRegisters = 72;
inline constexpr unsigned kGdbPc = 37, kGdbSp = 29;

// Only while the CPU is paused. Registers the CPU does not model read as 0 and
// ignore writes; fcsr is the floating-point condition word (CFC1/CTC1). Writing
// pc restarts the PC/nPC pair there, unless the value is the current one.
uint ReadGdbRegister(unsigned N);
void WriteGdbRegister(unsigned N, uint Value);

const std::string& TargetDescription();

enum class WatchKind { Write, Read, Access };

enum class StopKind {
    Step,          // a single step completed
    Breakpoint,    // PC reached a breakpoint; the instruction there has not executed
    Watch,         // the instruction at PC would touch a watched byte; not executed
    GuestBreak,    // the guest executed BREAK
    GuestTrap,     // the guest executed a trap whose condition held
    Interrupt,     // the debugger asked for a stop (Ctrl-C)
    Lost,          // the connection ended during the run
    Deadline,      // the session's time ran out during the run
    HistoryBegin,  // going back reached the begin of the history
    Exited,        // the program ended for good (without a history, which can go back)
};

struct Stop {
    StopKind kind;
    WatchKind watch = WatchKind::Write;
    uint address = 0;  // the watched byte the instruction touches
};

// What the session's poll reports while the guest runs.
enum class PollResult { Nothing, Interrupt, Lost, Deadline };
// Waits up to WaitMs milliseconds (0: only looks) for the debugger.
using Poll = std::function<PollResult(int WaitMs)>;

// A stepped run checks each instruction against all of them; the debugger is told
// with an error reply when it asks for more.
inline constexpr std::size_t kMaxBreakpoints = 1024, kMaxWatchpoints = 64;

// Set by a mode whose program can end for good (a PSP program's exit): true once
// it has. Executing on from there executes nothing.
using ProgramEndedProbe = bool (*)();
void SetProgramEndedProbe(ProgramEndedProbe Probe);

class DebugTarget {
   public:
    DebugTarget() = default;
    DebugTarget(const DebugTarget&) = delete;
    DebugTarget& operator=(const DebugTarget&) = delete;
    ~DebugTarget();  // called only while no run executes
    // Addresses and ranges that the core's debug copies do not take whole
    // (MemoryReach) are refused, and more than the bounds above.
    bool AddBreakpoint(uint Address);
    void RemoveBreakpoint(uint Address);
    bool AddWatch(WatchKind Kind, uint Address, uint Length);
    void RemoveWatch(WatchKind Kind, uint Address, uint Length);
    void ClearAll();

    // Runs the guest from PC until a stop (Step: one instruction). The CPU is
    // paused, with no run active, when it returns.
    Stop Resume(bool Step, const Poll& PollDebugger);

    // With a history (--reverse): every resume records, and the guest can go back,
    // one instruction (Step) or to the last breakpoint or watchpoint hit before
    // the current point; past the begin of history the stop is HistoryBegin.
    void EnableHistory(std::uint64_t CapBytes);
    bool HasHistory() const { return history_ != nullptr; }
    Stop ResumeBackward(bool Step, const Poll& PollDebugger);
    // The debugger is about to change registers, or memory (Length > 0): the
    // history after the current point is dropped.
    void BeforeChange(uint Address = 0, uint Length = 0);
    // Prints the history's figures on standard error, once, and ends it.
    void EndHistory();

   private:
    struct Watchpoint {
        WatchKind kind;
        uint address, length;
        MemoryPlace place;  // where the first watched byte is stored
    };
    bool Stepping() const { return !breakpoints_.empty() || !watchpoints_.empty(); }
    // Whether a continue must execute instruction by instruction: the translator
    // stops at breakpoints, but not at watched bytes, nor for the history.
    bool MustStep() const;
    bool WatchHit(Stop& Out) const;
    bool HitAt(Stop& Out) const;  // a breakpoint at PC, or a watched byte touched
    Stop RunFree(const Poll& PollDebugger);
    Stop RunStepping(const Poll& PollDebugger);
    Stop RecordFree(const Poll& PollDebugger);
    Stop ReverseContinue(const Poll& PollDebugger);
    Stop ReverseToBreakpoint(const Poll& PollDebugger);
    Stop Forward(bool Step, const Poll& PollDebugger);
    // One instruction; true if the guest paused itself or its program ended.
    bool ExecuteOne();

    std::vector<uint> breakpoints_;
    std::vector<Watchpoint> watchpoints_;
    std::unique_ptr<History> history_;
    std::uint64_t historyCap_ = 0;
};
