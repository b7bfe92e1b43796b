// Placing a PSP program and running it: the loop executes the current thread's
// instructions in slices counted by the engine, each slice ending at the next timed
// event or before a SYSCALL, which is executed on its own (the service runs through
// the core's hook); the clock advances by the instructions executed, and jumps to the
// next event while no thread is ready.
#include "hle/run.h"

#include <algorithm>
#include <map>
#include <thread>

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/gpu/pixel.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "hle/ctrl.h"
#include "hle/display.h"
#include "hle/ge.h"
#include "hle/iofilemgr.h"
#include "hle/kernel/bytes.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/partition.h"
#include "hle/kernel/sync.h"
#include "hle/services.h"
#include "hle/time.h"

namespace {

PspProgram Program;
bool Loaded = false;
PspStartOptions Started;  // the folders and name the program was started with
PspStop Requested = PspStop::None;
std::string RequestLine;
std::FILE* GuestOut = stdout;
void (*VblankObserver)(std::uint64_t) = nullptr;

// --frames: the frame at which the run ends, moved on once when the exit callback is
// given its frames.
std::uint64_t FrameLimit = 0;
std::uint64_t FramesAtStart = 0;  // the vertical blanks before this run
bool ExitCallbackRun = false;
constexpr std::uint64_t kExitCallbackFrames = 60;

// The host calls' results for a history that executes them again, by cycle.
std::map<std::uint64_t, HostRecord> HostResults;
bool Recording = false;
std::uint64_t RecordCap = 0, RecordBytes = 0;
bool RecordFullTold = false;

// What a record takes, its map node counted.
std::uint64_t RecordSize(const HostRecord& R) {
    return 64 + R.values.size() * sizeof(std::int64_t) + R.bytes.size();
}

void ClearHostRecord() {
    HostResults.clear();
    RecordBytes = 0;
    RecordFullTold = false;
}

std::mutex PublishLock;
bool Publishing = false;
PspFrame Published;
bool HavePublished = false;

// The largest slice between two looks at the host's time-out.
constexpr std::uint64_t kMaxSlice = 1 << 20;
bool Translating = true;  // the engine of the run in progress

constexpr uint kDefaultPriority = 32, kDefaultStack = 0x40000, kUserThread = 0x80000000;

bool IsSyscall(uint Word) { return (Word & 0xFC00003F) == 0x0000000C; }

std::string Hex(uint v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

void AfterCall(const BoundImport&) { hle::AfterService(); }

void Unbound(const BoundImport& B) {
    const std::string known = KnownNameOf(B.nid);
    StopPspRun(PspStop::Unimplemented, "unimplemented service: " + B.library + " " + Hex(B.nid) +
                                           (known.empty() ? "" : " " + known));
}

// Whether anything can still happen without a service call: a thread waiting for time
// or the vertical blank, or a limit of frames that will end the run.
bool SomethingAwaited() {
    if (FrameLimit) return true;
    for (const hle::Thread* t : hle::AllThreads()) {
        if (t->status == hle::ThreadStatus::Ready || t->status == hle::ThreadStatus::Running)
            return true;
        if (t->status != hle::ThreadStatus::Waiting) continue;
        if (t->waitUntil || t->wait == hle::WaitKind::Vblank ||
            t->wait == hle::WaitKind::CtrlSample)
            return true;
    }
    return false;
}

bool AnyThreadAlive() {
    for (const hle::Thread* t : hle::AllThreads())
        if (t->status != hle::ThreadStatus::Dormant && t->status != hle::ThreadStatus::Dead)
            return true;
    return false;
}

// The most instructions a handler the kernel runs may take before it is given up.
constexpr std::uint64_t kHandlerBudget = 50000000;

// Runs a guest function to its return inside a service call (the graphics engine's
// finish and signal callbacks): on the kernel's own stack, no thread switching, the
// clock advancing; every register as it was afterwards.
void RunGuestHandler(uint Function, uint A0, uint A1, uint A2) {
    if (Requested != PspStop::None) return;
    hle::CpuContext saved;
    std::copy(std::begin(regs), std::end(regs), saved.gpr);
    std::copy(std::begin(regsf), std::end(regsf), saved.fpr);
    saved.hi = HI, saved.lo = LO, saved.pc = PC, saved.npc = nPC, saved.cc = CC;
    regs[4] = A0;
    regs[5] = A1;
    regs[6] = A2;
    regs[29] = hle::HandlerStackTop();
    regs[31] = hle::HandlerEndTrampoline();
    if (Program.gp) regs[28] = Program.gp;
    PC = Function;
    nPC = Function + 4;
    hle::EnterHandler();
    hle::ClearHandlerReturned();
    const bool stopped = StopNeeded.load();
    std::uint64_t left = kHandlerBudget;
    while (!hle::HandlerReturned() && Requested == PspStop::None && left > 0) {
        LastPause = {};
        const std::uint64_t slice = std::min<std::uint64_t>(left, kMaxSlice);
        const std::uint64_t n = Translating ? TranslatedCounted(slice) : ExecuteCounted(slice);
        hle::AdvanceCycles(n);
        left -= std::min(left, n);
        if (LastPause.cause != PauseCause::None) {
            StopPspRun(PspStop::Fault, "a handler at " + Hex(Function) + " stopped at " + Hex(PC));
            break;
        }
        const uint op = uRead32(PC);
        if (n < slice && IsSyscall(op)) {
            if (!BoundImportOf(code(op))) {
                StopPspRun(PspStop::Fault, "a handler made a SYSCALL with code " + Hex(code(op)) +
                                               ", which is no service");
                break;
            }
            InterpretWord(op);
            hle::AdvanceCycles(1);
            --left;
        }
    }
    if (!hle::HandlerReturned() && Requested == PspStop::None)
        StopPspRun(PspStop::Fault, "a handler at " + Hex(Function) + " did not return");
    hle::LeaveHandler();
    hle::ClearHandlerReturned();
    std::copy(std::begin(saved.gpr), std::end(saved.gpr), regs);
    std::copy(std::begin(saved.fpr), std::end(saved.fpr), regsf);
    HI = saved.hi, LO = saved.lo, PC = saved.pc, nPC = saved.npc, CC = saved.cc;
    // The engines' stop request goes back to what the caller's loop had.
    StopNeeded.store(stopped || Requested != PspStop::None);
}

}  // namespace

// What happens at each vertical blank: the set frame buffer is shown, the controller
// sampled, the waiters of both woken, the frame published, the frame limit looked at.
void hle::OnVblank() {
    const std::uint64_t frame = VblankCount();
    GeVblank();
    LatchFrameBuffer();
    SampleCtrl(frame);
    WakeAll(WaitKind::Vblank);
    if (Publishing) {
        PspFrame f = CurrentFrame();
        std::lock_guard lock(PublishLock);
        Published = std::move(f);
        HavePublished = true;
    }
    if (VblankObserver && !ReplayingHistory()) VblankObserver(frame);
    if (FrameLimit && frame >= FrameLimit) {
        Callback* exit = FindCallback(ExitCallbackId());
        if (exit && !ExitCallbackRun) {
            // As the HOME key's exit would: the program's exit callback runs, with a bound.
            ExitCallbackRun = true;
            FrameLimit = frame + kExitCallbackFrames;
            NotifyCallback(*exit, 0);
        } else {
            StopPspRun(PspStop::Frames,
                       "the run ended after " + std::to_string(frame - FramesAtStart) + " frames");
        }
    }
}

const char* PspStopName(PspStop S) {
    switch (S) {
        case PspStop::None: return "none";
        case PspStop::Exit: return "exit";
        case PspStop::Unimplemented: return "unimplemented-service";
        case PspStop::Frames: return "frames";
        case PspStop::Timeout: return "timeout";
        case PspStop::Break: return "break";
        case PspStop::Fault: return "fault";
        case PspStop::Deadlock: return "deadlock";
        case PspStop::Refused: return "refused";
    }
    return "none";
}

void StopPspRun(PspStop Stop, std::string Line) {
    if (Requested != PspStop::None) return;  // the first reason stands
    Requested = Stop;
    RequestLine = std::move(Line);
    StopNeeded.store(true);
}

PspStop PspStopRequested() { return Requested; }

void SetVblankObserver(void (*O)(std::uint64_t)) { VblankObserver = O; }
void SetGuestOutput(std::FILE* Out) { GuestOut = Out ? Out : stdout; }
void WriteGuestOutput(const void* Bytes, std::size_t Length) {
    if (Length == 0 || ReplayingHistory()) return;
    std::fwrite(Bytes, 1, Length, GuestOut);
    std::fflush(GuestOut);
}

const PspProgram& LoadedPspProgram() { return Program; }

bool PspProgramLoaded() { return Loaded; }

void UnloadPspProgram() {
    Loaded = false;
    PspMirrors = false;
    InstallServices(false);
    ClearBoundImports();
}

// Everything of the OS layer back to its start, memory left alone.
void ResetLayer() {
    Loaded = false;
    PspMirrors = true;
    Requested = PspStop::None;
    RequestLine.clear();
    FrameLimit = 0;
    ExitCallbackRun = false;
    HavePublished = false;
    ClearBoundImports();
    hle::ResetKernel();
    hle::ResetSync();
    hle::ResetDisplay();
    hle::ResetCtrl();
    hle::ResetGe();
    hle::SetGeHandlerRunner(&RunGuestHandler);
    hle::ResetFiles();
    SetServiceObservers({nullptr, &AfterCall, &Unbound});
    InstallServices(true);
}

bool LoadPspProgram(std::span<const ubyte> File, const PspStartOptions& Options,
                    std::string& Error) {
    StopCPU();
    InitCPU();
    ClearHostRecord();
    for (const auto& [base, mask] :
         {std::pair{mmem_base, mmem_mask}, {vidm_base, vidm_mask}, {scrp_base, scrp_mask}})
        ZeroMemory(base, mask + 1);
    ResetLayer();
    // Always started, so an empty root also closes the folders of a program placed before.
    if (!hle::StartFiles(Options.root, Options.ms0, Options.gameName, Error)) return false;

    const PspFileKind kind = RecognisePspFile(File);
    if (kind == PspFileKind::NotPsp) {
        Error = "not a PSP program (a PBP, or an ELF with module information)";
        return false;
    }
    if (kind == PspFileKind::Encrypted) {
        Error = "the executable is encrypted (~PSP); only unencrypted programs run";
        return false;
    }
    // A module goes where the allocator puts a block of its size; an executable's
    // addresses are its own and are taken from the allocator as they stand.
    uint base = 0;
    std::string e;
    const std::span<const ubyte> elf = PspExecutableOf(File, e);
    if (!e.empty()) {
        Error = e;
        return false;
    }
    if (RecognisePspFile(elf) == PspFileKind::Module) {
        const uint size = PspModuleSize(elf, Error);
        if (!size) return false;
        const hle::AllocResult r =
            hle::UserPartition().Allocate({hle::Place::Low, size, 0x100, 0, Options.gameName, 0});
        if (!r) {
            Error = "the module does not fit in user memory";
            return false;
        }
        base = r.address;
    }
    if (!PlacePspProgram(File, base, Program, Error)) return false;
    if (!base && !hle::UserPartition().Allocate({hle::Place::Address, Program.high - Program.low, 0,
                                                 Program.low, Options.gameName, 0})) {
        Error = "the program's segments overlap the kernel's memory";
        return false;
    }
    const std::string argv0 = "ms0:/PSP/GAME/" + Options.gameName + "/EBOOT.PBP";
    const int id = hle::StartProgramThread(Program.entry, Program.gp, kDefaultPriority,
                                           kDefaultStack, kUserThread, argv0);
    if (id < 0) {
        Error = "the program's first thread could not be made (" + Hex(static_cast<uint>(id)) + ")";
        return false;
    }
    Started = Options;
    Loaded = true;
    return true;
}

namespace {
constexpr std::uint32_t kPspStateVersion = 1;
}  // namespace

std::vector<ubyte> SavePspState() {
    if (!Loaded) return {};
    hle::ByteWriter w;
    w.Put(kPspStateVersion);
    w.PutString(Started.gameName);
    w.PutString(Started.root);
    w.PutString(Started.ms0);
    w.PutString(Program.name);
    w.Put(static_cast<std::uint8_t>(Program.kind));
    for (uint v : {Program.attributes, Program.version, Program.base, Program.low, Program.high,
                   Program.entry, Program.gp})
        w.Put(v);
    w.Put(static_cast<std::uint8_t>(ExitCallbackRun));
    w.Put(static_cast<std::uint8_t>(Requested));
    w.PutString(RequestLine);
    w.Put(hle::StartDate());
    w.PutBytes(SaveBoundImports());
    w.PutBytes(hle::SaveKernel());
    w.PutBytes(hle::SaveSync());
    w.PutBytes(hle::SaveDisplay());
    w.PutBytes(hle::SaveCtrl());
    w.PutBytes(hle::SaveFiles());
    w.PutBytes(hle::SaveGe());
    return w.Take();
}

bool LoadPspState(const std::vector<ubyte>& Bytes, std::string& Error) {
    hle::ByteReader r(Bytes);
    std::uint32_t version = 0;
    PspStartOptions started;
    PspProgram program;
    std::uint8_t kind = 0, exitRun = 0, requested = 0;
    std::string line;
    std::int64_t date = 0;
    std::vector<ubyte> bound, kernel, sync, display, ctrl, files, ge;
    bool ok = r.Get(version) && version == kPspStateVersion && r.GetString(started.gameName) &&
              r.GetString(started.root) && r.GetString(started.ms0) && r.GetString(program.name) &&
              r.Get(kind);
    for (uint* v : {&program.attributes, &program.version, &program.base, &program.low,
                    &program.high, &program.entry, &program.gp})
        ok = ok && r.Get(*v);
    ok = ok && r.Get(exitRun) && r.Get(requested) &&
         requested <= static_cast<int>(PspStop::Refused) && r.GetString(line) && r.Get(date) &&
         r.GetBytes(bound) && r.GetBytes(kernel) && r.GetBytes(sync) && r.GetBytes(display) &&
         r.GetBytes(ctrl) && r.GetBytes(files) && r.GetBytes(ge) && r.AtEnd();
    if (!ok) {
        Error = "the system's state in it is corrupt";
        return false;
    }
    // The kernel writes its trampolines again when reset: the same words as saved.
    ResetLayer();
    if (!started.root.empty() &&
        !hle::StartFiles(started.root, started.ms0, started.gameName, Error)) {
        Error = "the program's folder: " + Error;
        return false;
    }
    if (!LoadBoundImports(bound) || !hle::LoadKernel(kernel) || !hle::LoadSync(sync) ||
        !hle::LoadDisplay(display) || !hle::LoadCtrl(ctrl) || !hle::LoadFiles(files) ||
        !hle::LoadGe(ge)) {
        ResetLayer();
        Error = "the system's state in it is corrupt";
        return false;
    }
    program.kind = static_cast<PspFileKind>(kind);
    Program = std::move(program);
    Started = std::move(started);
    ExitCallbackRun = exitRun != 0;
    Requested = static_cast<PspStop>(requested);
    RequestLine = std::move(line);
    hle::SetStartDate(date);
    Loaded = true;
    return true;
}

PspRunEnd RunPspProgram(const PspLimits& Limits) {
    PspRunEnd end;
    // The limits of an earlier run (a saved state's) do not end this one.
    if (Requested == PspStop::Frames || Requested == PspStop::Timeout) {
        Requested = PspStop::None;
        RequestLine.clear();
        StopNeeded.store(false);
    }
    const std::uint64_t framesBefore = hle::VblankCount();
    FramesAtStart = framesBefore;
    Translating = Limits.translate;
    FrameLimit = Limits.frames ? framesBefore + Limits.frames : 0;
    const bool faultsStopped = StopOnFault.exchange(true);
    const auto hostStart = std::chrono::steady_clock::now();
    const std::uint64_t usAtStart = hle::NowMicroseconds();
    // Until an instruction has executed, a breakpoint where the run begins is passed.
    bool first = Limits.stops == PspStops::AfterFirst;
    for (;;) {
        if (Requested != PspStop::None) break;
        if (Limits.stopAsked && Limits.stopAsked()) break;
        if (Limits.instructions && end.instructions >= Limits.instructions) break;
        // The host waits until its time has caught up with the program's, a little at a
        // time so that a pause is taken at once.
        if (Limits.realTime) {
            const auto due =
                hostStart + std::chrono::microseconds(hle::NowMicroseconds() - usAtStart);
            if (due > std::chrono::steady_clock::now()) {
                std::this_thread::sleep_until(std::min(
                    due, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
                continue;
            }
        }
        if (Limits.deadline && std::chrono::steady_clock::now() >= *Limits.deadline) {
            StopPspRun(PspStop::Timeout, "the time-out ended the run");
            break;
        }
        if (!hle::CurrentThread()) {
            if (!AnyThreadAlive()) {
                StopPspRun(PspStop::Exit, "every thread of the program has ended");
                break;
            }
            if (!SomethingAwaited()) {
                StopPspRun(PspStop::Deadlock, "every thread waits for something that never comes");
                break;
            }
            hle::IdleToNextEvent();
            continue;
        }
        // A debugger's breakpoints: the translated slices end before an instruction at
        // one, the first of the run excepted (it goes on from where it stopped), which
        // executes alone; the interpreter looks at each instruction.
        const bool stops = Limits.stops != PspStops::None && TranslatedStopsSet();
        if (stops && !first && IsTranslatedStop(PC)) {
            PauseFor(PauseCause::Stop, PC, 0);
            break;
        }
        const bool atStops = stops && Limits.translate && !(first && IsTranslatedStop(PC));
        const bool alone = stops && !atStops;
        const std::uint64_t now = hle::NowCycles();
        std::uint64_t budget =
            std::min(hle::NextEventCycle() - now, alone ? std::uint64_t{1} : kMaxSlice);
        if (Limits.instructions) budget = std::min(budget, Limits.instructions - end.instructions);
        if (budget == 0) {
            hle::RunDueEvents();
            continue;
        }
        LastPause = {};
        const std::uint64_t n =
            Limits.translate ? TranslatedCounted(budget, atStops) : ExecuteCounted(budget);
        hle::AdvanceCycles(n);
        end.instructions += n;
        if (n > 0 || (n < budget && IsSyscall(uRead32(PC)))) first = false;
        if (LastPause.cause == PauseCause::Stop) {
            // At a breakpoint, its instruction not executed.
            PauseFor(PauseCause::Stop, PC, 0);
            break;
        }
        if (LastPause.cause != PauseCause::None) {
            const bool brk =
                LastPause.cause == PauseCause::Break || LastPause.cause == PauseCause::Trap;
            StopPspRun(brk ? PspStop::Break : PspStop::Fault,
                       brk ? "the program ran into BREAK or a trap at " + Hex(LastPause.address)
                       : LastPause.cause == PauseCause::OutsideMemory
                           ? "the program's PC left memory (" + Hex(PC) + ")"
                           : "the program ran into an unrecognised word " + Hex(LastPause.word) +
                                 " at " + Hex(PC));
            break;
        }
        if (n < budget && Requested == PspStop::None) {
            // The engine stopped before a SYSCALL: executed here, through the hook.
            const uint op = uRead32(PC);
            if (!IsSyscall(op)) continue;
            if (!BoundImportOf(code(op))) {
                StopPspRun(PspStop::Fault, "the program made a SYSCALL with code " + Hex(code(op)) +
                                               ", which is no service, at " + Hex(PC));
                break;
            }
            InterpretWord(op);
            hle::AdvanceCycles(1);
            ++end.instructions;
        }
        hle::RunDueEvents();
    }
    StopOnFault.store(faultsStopped);
    end.stop = Requested;
    end.line = RequestLine;
    end.frames = hle::VblankCount() - framesBefore;
    return end;
}

bool ReplayingHistory() { return MuteSyscallLines.load(std::memory_order_relaxed); }

void RecordHostCalls(bool On, std::uint64_t CapBytes) {
    Recording = On;
    RecordCap = CapBytes;
    ClearHostRecord();
}

bool RecordingHostCalls() { return Recording && !ReplayingHistory(); }

void RecordHostResult(std::vector<std::int64_t> Values, std::vector<ubyte> Bytes) {
    if (!RecordingHostCalls()) return;
    const std::uint64_t now = hle::NowCycles();
    // A call here on a new path: what the old path recorded from here on is gone.
    for (auto it = HostResults.lower_bound(now); it != HostResults.end();) {
        RecordBytes -= RecordSize(it->second);
        it = HostResults.erase(it);
    }
    HostRecord record{std::move(Values), std::move(Bytes)};
    const std::uint64_t size = RecordSize(record);
    // Past the bound the oldest calls go first, as the history's oldest part does.
    if (RecordCap && RecordBytes + size > RecordCap) {
        if (!RecordFullTold)
            std::fprintf(stderr,
                         "varnek-run: the history's record of file calls is full (%.0f MiB, "
                         "--history-mib): its oldest calls are dropped, and going back that far "
                         "reads the files as they are then\n",
                         RecordCap / 1048576.0);
        RecordFullTold = true;
        while (!HostResults.empty() && RecordBytes + size > RecordCap) {
            RecordBytes -= RecordSize(HostResults.begin()->second);
            HostResults.erase(HostResults.begin());
        }
        if (size > RecordCap) return;
    }
    RecordBytes += size;
    HostResults.emplace(now, std::move(record));
}

const HostRecord* RecordedHostResult() {
    if (!ReplayingHistory()) return nullptr;
    const auto it = HostResults.find(hle::NowCycles());
    return it == HostResults.end() ? nullptr : &it->second;
}

std::uint64_t HostRecordBytes() { return RecordBytes; }

std::uint64_t ExecutePspCounted(std::uint64_t Count, bool AtStops, bool& Paused) {
    PspLimits limits;
    limits.translate = TranslatorInUse();
    limits.instructions = Count;
    limits.stops = AtStops ? PspStops::All : PspStops::None;
    const PspRunEnd end = RunPspProgram(limits);
    Paused = end.instructions < Count;
    return end.instructions;
}

void LoadPspSnapshot(const std::vector<ubyte>& Bytes) {
    std::string error;
    if (!LoadPspState(Bytes, error)) StopPspRun(PspStop::Fault, "going back: " + error);
}

namespace {

PspLimits OnRunCPU;
std::mutex EndLock;
PspRunEnd LastEnd;

// A pause or stop from outside, or what the caller of RunPspOnRunCPU asks for.
bool StopAskedOfRunOrCaller() {
    return StopAskedOfRun() || (OnRunCPU.stopAsked && OnRunCPU.stopAsked());
}

// A run: until a pause or stop from outside or the program's end. A step: one
// instruction of the thread that runs, in the interpreter; with every thread waiting,
// the clock first goes on to the event that readies one (a waiting thread's
// instruction is never executed), and a step with nothing ever to run ends as a
// deadlock, executing nothing.
void RunLoopOnCpuThread(bool Step) {
    PspLimits limits = OnRunCPU;
    limits.stopAsked = &StopAskedOfRunOrCaller;
    if (Step) {
        limits = {};
        limits.translate = false;
        limits.instructions = 1;
    }
    const PspRunEnd end = RunPspProgram(limits);
    {
        std::lock_guard lock(EndLock);
        LastEnd = end;
    }
    // The program ended itself: the CPU pauses where it is.
    if (end.stop != PspStop::None) PauseCPU();
}

}  // namespace

void RunPspOnRunCPU(bool On, const PspLimits& Limits) {
    OnRunCPU = Limits;
    SetRunLoopHook(On ? &RunLoopOnCpuThread : nullptr);
}

PspRunEnd LastPspRunEnd() {
    std::lock_guard lock(EndLock);
    return LastEnd;
}

PspFrame CurrentFrame() {
    PspFrame f;
    f.number = hle::VblankCount();
    f.rgba.assign(PspFrame::kWidth * PspFrame::kHeight * 4, 0);
    const hle::FrameBuffer& fb = hle::Display().shown;
    if (!fb.address) return f;
    const auto format = static_cast<PixelFormat>(fb.format & 3);
    const uint bytes = PixelBytes(format);
    for (uint y = 0; y < PspFrame::kHeight; ++y)
        for (uint x = 0; x < PspFrame::kWidth; ++x) {
            const uint at = fb.address + (y * fb.stride + x) * bytes;
            const uint v = bytes == 4 ? uRead32(at) : uRead16(at);
            Rgba c = DecodePixel(format, v);
            ubyte* out = &f.rgba[(y * PspFrame::kWidth + x) * 4];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = 255;  // the display shows no alpha
        }
    return f;
}

void PublishFrames(bool On) { Publishing = On; }

bool CopyPublishedFrame(PspFrame& Out) {
    std::lock_guard lock(PublishLock);
    if (!HavePublished) return false;
    Out = Published;
    return true;
}
