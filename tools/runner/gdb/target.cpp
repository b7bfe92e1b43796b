#include "runner/gdb/target.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>

#include "core/cpu.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "runner/gdb/decode.h"
#include "tools/thread.h"

namespace {

// How many instructions the stepping run executes between looks at the debugger.
constexpr unsigned kPollEvery = 4096;
// How many a recording run executes between looks, a few milliseconds' worth.
constexpr std::uint64_t kRecordChunk = 1 << 20;

// One instruction on this thread, the CPU shown paused as between steps; LastPause
// then says whether it paused the guest.
void StepPaused() {
    LastPause = {};
    PauseCPU();
    ExecuteOne();
}

ProgramEndedProbe EndedProbe = nullptr;
bool ProgramEnded() { return EndedProbe && EndedProbe(); }

bool Contains(const std::vector<uint>& Addresses, uint Address) {
    return std::find(Addresses.begin(), Addresses.end(), Address) != Addresses.end();
}

StopKind StopOfPoll(PollResult R) {
    return R == PollResult::Interrupt ? StopKind::Interrupt
           : R == PollResult::Lost    ? StopKind::Lost
                                      : StopKind::Deadline;
}

// Once no run is left: whether the guest paused itself since LastPause was
// cleared, and the stop that names how, as the interpreter recorded it.
bool GuestPausedItself() { return LastPause.cause != PauseCause::None; }
StopKind GuestStop() {
    switch (LastPause.cause) {
        case PauseCause::Break: return StopKind::GuestBreak;
        case PauseCause::Stop: return StopKind::Breakpoint;  // the translator's, at one
        default: return StopKind::GuestTrap;
    }
}

// GDB's standard MIPS features, numbered as its MIPS register packets are laid out.
std::string BuildDescription() {
    std::string x =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
        "<target version=\"1.0\">\n<architecture>mips</architecture>\n";
    char line[160];
    auto reg = [&](const char* name, unsigned n, const char* type, const char* group) {
        std::snprintf(line, sizeof line,
                      "<reg name=\"%s\" bitsize=\"32\" regnum=\"%u\" type=\"%s\" group=\"%s\"/>\n",
                      name, n, type, group);
        x.append(line);
    };
    char name[8];
    x.append("<feature name=\"org.gnu.gdb.mips.cpu\">\n");
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(name, sizeof name, "r%u", i);
        reg(name, i, "int", "general");
    }
    reg("lo", 33, "int", "general");
    reg("hi", 34, "int", "general");
    reg("pc", kGdbPc, "code_ptr", "general");
    x.append("</feature>\n<feature name=\"org.gnu.gdb.mips.cp0\">\n");
    reg("status", 32, "int", "general");
    reg("badvaddr", 35, "data_ptr", "general");
    reg("cause", 36, "int", "general");
    x.append("</feature>\n<feature name=\"org.gnu.gdb.mips.fpu\">\n");
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(name, sizeof name, "f%u", i);
        reg(name, 38 + i, "ieee_single", "float");
    }
    reg("fcsr", 70, "int", "float");
    reg("fir", 71, "int", "float");
    x.append("</feature>\n</target>\n");
    return x;
}

}  // namespace

void SetProgramEndedProbe(ProgramEndedProbe Probe) { EndedProbe = Probe; }

uint ReadGdbRegister(unsigned N) {
    if (N < 32) return regs[N];
    if (N >= 38 && N < 70) return std::bit_cast<uint>(regsf[N - 38]);
    switch (N) {
        case 33: return LO;
        case 34: return HI;
        case kGdbPc: return PC;
        case 70: return CC;
        default: return 0;  // sr, bad, cause, fir: not modelled
    }
}

void WriteGdbRegister(unsigned N, uint Value) {
    if (N > 0 && N < 32) regs[N] = Value;
    if (N >= 38 && N < 70) regsf[N - 38] = std::bit_cast<float>(Value);
    switch (N) {
        case 33: LO = Value; break;
        case 34: HI = Value; break;
        case 70: CC = Value; break;
        case kGdbPc:
            // The pair stays as it is when pc is written back unchanged (a stop in a
            // delay slot keeps its branch target in nPC).
            if (Value != PC) {
                PC = Value;
                nPC = Value + 4;
            }
            break;
        default: break;
    }
}

const std::string& TargetDescription() {
    static const std::string description = BuildDescription();
    return description;
}

// The debugger's addresses and ranges are those the core's debug copies take.
bool DebugTarget::AddBreakpoint(uint Address) {
    if (MemoryReach(Address, 4) != 4) return false;
    if (Contains(breakpoints_, Address)) return true;
    if (breakpoints_.size() == kMaxBreakpoints) return false;
    breakpoints_.push_back(Address);
    return true;
}

void DebugTarget::RemoveBreakpoint(uint Address) { std::erase(breakpoints_, Address); }

bool DebugTarget::AddWatch(WatchKind Kind, uint Address, uint Length) {
    if (Length == 0 || MemoryReach(Address, Length) != Length) return false;
    RemoveWatch(Kind, Address, Length);  // inserting twice keeps one
    if (watchpoints_.size() == kMaxWatchpoints) return false;
    watchpoints_.push_back({Kind, Address, Length, *PlaceOf(Address)});
    return true;
}

void DebugTarget::RemoveWatch(WatchKind Kind, uint Address, uint Length) {
    std::erase_if(watchpoints_, [&](const Watchpoint& w) {
        return w.kind == Kind && w.address == Address && w.length == Length;
    });
}

// The translator's stops are those of the last continue; a run that follows the
// debugging (a detach) stops at none.
void DebugTarget::ClearAll() {
    breakpoints_.clear();
    watchpoints_.clear();
    SetTranslatedStops(nullptr, 0);
}

DebugTarget::~DebugTarget() { SetTranslatedStops(nullptr, 0); }

// Watched bytes and accessed bytes are compared where they are stored: an access
// through a mirror reaches the watched bytes, and the bytes of an access that
// starts in a region's last bytes follow it into the array's spare bytes, as the
// accessors take them, rather than wrapping round to the region's start.
bool DebugTarget::WatchHit(Stop& Out) const {
    const auto access = AccessOf(uRead32(PC), regs);
    const auto at = access ? PlaceOf(access->address) : std::nullopt;
    if (!at) return false;  // no access, or no storage to watch
    for (uint i = 0; i < access->length; ++i) {
        const uint byte = at->offset + i;
        for (const Watchpoint& w : watchpoints_) {
            const bool kindMatches =
                w.kind == WatchKind::Access || (w.kind == WatchKind::Write) == access->write;
            if (kindMatches && w.place.region == at->region && byte - w.place.offset < w.length) {
                Out = {StopKind::Watch, w.kind, w.address + (byte - w.place.offset)};
                return true;
            }
        }
    }
    return false;
}

// Through the history when there is one, so that it records.
bool DebugTarget::ExecuteOne() {
    if (!history_) {
        StepPaused();
        return GuestPausedItself() || ProgramEnded();
    }
    LastPause = {};
    bool paused = false;
    history_->Forward(1, paused);
    return paused;
}

// The history's counted runs stop at the translator's stop addresses in either
// engine; a run of the interpreter's own engine does not.
bool DebugTarget::MustStep() const {
    return !watchpoints_.empty() || (!breakpoints_.empty() && !history_ && !TranslatorInUse());
}

// The program's end is reported as its exit unless a history can go back from it.
Stop DebugTarget::Resume(bool Step, const Poll& PollDebugger) {
    const Stop stop = Forward(Step, PollDebugger);
    const bool guests = stop.kind == StopKind::Step || stop.kind == StopKind::GuestTrap;
    return guests && !history_ && ProgramEnded() ? Stop{StopKind::Exited} : stop;
}

Stop DebugTarget::Forward(bool Step, const Poll& PollDebugger) {
    if (Step) {
        Stop stop{StopKind::Step};
        if (WatchHit(stop)) return stop;
        ExecuteOne();
        if (GuestPausedItself()) stop.kind = GuestStop();
        return stop;
    }
    if (MustStep()) return RunStepping(PollDebugger);
    // A continue from a breakpoint stops there at once, as the stepped run does.
    if (Contains(breakpoints_, PC)) return {StopKind::Breakpoint};
    SetTranslatedStops(breakpoints_.data(), breakpoints_.size());
    return history_ ? RecordFree(PollDebugger) : RunFree(PollDebugger);
}

bool DebugTarget::HitAt(Stop& Out) const {
    Out = {StopKind::Breakpoint};
    if (Contains(breakpoints_, PC)) return true;
    return WatchHit(Out);
}

void DebugTarget::EnableHistory(std::uint64_t CapBytes) {
    historyCap_ = CapBytes;
    history_ = std::make_unique<History>(CapBytes);
}

void DebugTarget::BeforeChange(uint Address, uint Length) {
    if (history_) history_->BeforeChange(Address, Length);
}

void DebugTarget::EndHistory() {
    if (!history_) return;
    std::fprintf(stderr,
                 "varnek-run: history: a snapshot every %llu instructions, %.1f MiB in use of "
                 "%.0f, %zu snapshots, instructions %llu to %llu\n",
                 static_cast<unsigned long long>(history_->Interval()),
                 history_->BytesInUse() / 1048576.0, historyCap_ / 1048576.0,
                 history_->SnapshotCount(), static_cast<unsigned long long>(history_->Begin()),
                 static_cast<unsigned long long>(history_->End()));
    history_.reset();
}

Stop DebugTarget::ResumeBackward(bool Step, const Poll& PollDebugger) {
    if (!Step) return ReverseContinue(PollDebugger);
    History& h = *history_;
    if (h.Now() == h.Begin()) return {StopKind::HistoryBegin};
    h.GoTo(h.Now() - 1);
    // GDB steps a branch and its delay slot as one, and cannot step on from a slot
    // (it would step as if the branch were not there), so a step back goes over
    // both too: to the branch, when that is what executed before.
    const uint at = PC;
    if (h.Now() > h.Begin() && MemoryReach(at - 4, 4) == 4 && HasDelaySlot(uRead32(at - 4))) {
        h.GoTo(h.Now() - 1);
        if (PC != at - 4) h.GoTo(h.Now() + 1);  // the slot's word was jumped to
    }
    return {StopKind::Step};
}

// Recorded like a free run, in chunks between looks at the debugger, stopping at
// the breakpoints as the translator's stop addresses.
Stop DebugTarget::RecordFree(const Poll& PollDebugger) {
    for (;;) {
        bool paused = false;
        LastPause = {};
        history_->Forward(kRecordChunk, paused, true);
        if (paused) return {GuestStop()};
        const PollResult r = PollDebugger(0);
        if (r != PollResult::Nothing) return {StopOfPoll(r)};
    }
}

// Segment by segment backwards from the current point: each is executed again
// from its start with every instruction checked, and the last hit before the
// current point is where the guest stops. A breakpoint stops before its
// instruction; a watched access stops after it, as a forward watchpoint on MIPS
// stops before it: GDB then steps back over the access with its watchpoints
// removed, and so stops at the store that last changed the watched bytes, memory
// as before it.
Stop DebugTarget::ReverseContinue(const Poll& PollDebugger) {
    if (watchpoints_.empty()) return ReverseToBreakpoint(PollDebugger);
    History& h = *history_;
    std::uint64_t until = h.Now();
    unsigned checked = 0;
    while (Stepping() && until > h.Begin()) {
        const std::uint64_t from = h.SegmentStartBefore(until);
        h.GoTo(from);
        std::optional<std::uint64_t> last;
        Stop hit{StopKind::Breakpoint}, stop{StopKind::Breakpoint};
        for (std::uint64_t n = from; n < until; ++n) {
            if (HitAt(stop)) {
                last = stop.kind == StopKind::Watch ? n + 1 : n;
                hit = stop;
            }
            if (n + 1 < until) ExecuteOne();
            if (++checked % kPollEvery == 0) {
                const PollResult r = PollDebugger(0);
                if (r != PollResult::Nothing) return {StopOfPoll(r)};
            }
        }
        if (last) {
            h.GoTo(*last);
            return hit;
        }
        until = from;
    }
    h.GoTo(h.Begin());
    return {StopKind::HistoryBegin};
}

// With breakpoints only, each segment is executed again as a counted run that
// stops at them (translated where the translator is in use): every stop before the
// current point is a hit, stepped over to look for a later one.
Stop DebugTarget::ReverseToBreakpoint(const Poll& PollDebugger) {
    History& h = *history_;
    SetTranslatedStops(breakpoints_.data(), breakpoints_.size());
    std::uint64_t until = h.Now();
    while (!breakpoints_.empty() && until > h.Begin()) {
        const std::uint64_t from = h.SegmentStartBefore(until);
        h.GoTo(from);
        std::optional<std::uint64_t> last;
        while (h.Now() < until) {
            bool paused = false;
            LastPause = {};
            h.Forward(until - h.Now(), paused, true);
            if (!paused || LastPause.cause != PauseCause::Stop) continue;  // BREAK: on
            last = h.Now();
            h.Forward(1, paused);
        }
        if (last) {
            h.GoTo(*last);
            return {StopKind::Breakpoint};
        }
        const PollResult r = PollDebugger(0);
        if (r != PollResult::Nothing) return {StopOfPoll(r)};
        until = from;
    }
    h.GoTo(h.Begin());
    return {StopKind::HistoryBegin};
}

// An ordinary run; the debugger's Ctrl-C pauses it. A Ctrl-C that crosses the
// guest's own stop (it paused itself before the pause took effect) is dropped: the
// guest's stop is the one reported, and only a stop of this run counts.
Stop DebugTarget::RunFree(const Poll& PollDebugger) {
    LastPause = {};
    if (RunCPU() == kThreadStartFailed) return {StopKind::Interrupt};  // nothing ran
    while (!CPUStopped.load()) {
        const PollResult r = PollDebugger(5);
        if (r == PollResult::Nothing) continue;
        PauseCPU();
        if (r == PollResult::Interrupt && GuestPausedItself()) break;
        return {StopOfPoll(r)};
    }
    return {GuestStop()};
}

Stop DebugTarget::RunStepping(const Poll& PollDebugger) {
    for (unsigned n = 1;; ++n) {
        Stop stop;
        if (HitAt(stop)) return stop;
        if (ExecuteOne()) return {GuestStop()};
        if (n % kPollEvery == 0) {
            const PollResult r = PollDebugger(0);
            if (r != PollResult::Nothing) return {StopOfPoll(r)};
        }
    }
}
