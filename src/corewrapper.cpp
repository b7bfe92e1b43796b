#include "corewrapper.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/cpu.h"
#include "core/cpu/disasm.h"
#include "core/jit/jit.h"
#include "core/loader.h"
#include "core/memory.h"
#include "hle/ctrl.h"
#include "hle/kernel/kernel.h"
#include "hle/module.h"
#include "hle/run.h"
#include "hle/services.h"
#include "tools/functions.h"
#include "tools/log.h"

bool PSPInit() {
    printevent("Init PSP");
    return true;
}

bool PSPReset() {
    InitCPU();
    StopCPU();
    return true;
}

namespace {

// Keeps loads apart from one another and from a start's look at the loaded flag.
std::mutex LoadLock;

// A run exists from RunCPU until its loop has ended (SYSCALL hands over to the
// next run without a gap). Starting another then would put a second CPU thread
// on the same guest state.
bool StartUnlessRunning() {
    if (RunCPUUnlessRunning()) return true;
    printerror("Cannot start CPU. CPU already running");
    return false;
}

}  // namespace

bool PSPStart() {
    printevent("Starting PSP");
    if (ProgramMode()) return ProgramStart();
    std::unique_lock load(LoadLock);
    if (!GetLoaded()) {
        printerror("No Rom Loaded");
        return false;
    }
    load.unlock();
    return StartUnlessRunning();
}

// A run is counted across SYSCALL's hand-over to its continuation, where the state
// reads paused for a moment: the pause is for it too.
bool PSPPause() {
    if (ProgramMode()) {
        ProgramPause();
        return true;
    }
    if (GetCPUState() == 1 || !CPUStopped.load()) {
        printevent("Pausing CPU");
        PauseCPU();
    } else {
        printerror("Cannot pause CPU. CPU not running");
    }
    return true;
}

bool PSPResume() {
    printevent("Resuming CPU activity");
    StartUnlessRunning();
    return true;
}

bool LoadFile(const char* path) {
    std::lock_guard load(LoadLock);
    return LoadAndDecodeFile(path, 2);
}

uint GetProgramCounter() { return 0x08000000; }

uint GetCPURegister(int) { return 0; }

void GetCPURegisterText(int, char* dest) { std::snprintf(dest, 11, "0x%08X", 0u); }

void GetCPUCode(uint, char* pclist, char* operation, char* opcode, char* comment) {
    std::memcpy(pclist, "00000000", 9);
    std::memcpy(operation, "XXXXXXXX", 9);
    std::memcpy(opcode, "00000000", 9);
    std::memcpy(comment, "XXXXXXXX", 9);
}

const char* DisasmCode(uint) { return "00000000 XXXXXX 00000000 XXXXXXXXXXXXXXXXXXXX"; }

void MemDump(uint, char* hexdump, char* asciidump, int mode) {
    const char* hex = MemDumpToAscii(nullptr, mode);
    if (!*hex) return;
    std::memcpy(hexdump, hex, std::strlen(hex) + 1);
    const char* chars = mode == 0 ? "........" : "................";
    std::memcpy(asciidump, chars, std::strlen(chars) + 1);
}

uint GetBase() { return 0x08000000; }

// ---- PSP programs --------------------------------------------------------------------
//
// The program runs under the core's run control: RunCPU runs the OS layer's loop on
// the CPU thread (RunPspOnRunCPU), PauseCPU ends it where it is, and a breakpoint
// pauses it before its instruction. While a run is counted the window reads neither
// registers nor memory.

namespace {

std::atomic<bool> InProgram{false};
std::mutex ProgramLock;  // the title and the end's reason
std::string Title;
std::string EndReason;
std::vector<uint> BreakpointList;  // window thread only

std::uint64_t Runs = 0;           // window thread only: starts and steps
bool RanSinceLoad = false;        // window thread only: the OS layer's last end is this program's
std::atomic<bool> Ending{false};  // the exit callback's frames run unpaced
// A pause from the window takes effect at the next vertical blank, where the runner's
// view of the same program after as many frames is: asked, then the blank came.
std::atomic<bool> PauseAtFrame{false}, FrameCame{false};
// How long a pause waits for that blank before it pauses where the program is.
constexpr auto kPauseWait = std::chrono::seconds(1);

std::atomic<uint> PadButtons{0};
std::atomic<uint> PadStick{0x8080};  // x in the low byte, y above it
std::atomic<bool> NoThrottle{false};
std::atomic<double> Fps{0};

// The ending program's exit callback gets this long of the host's time, beyond its
// frames, before the program is simply stopped.
constexpr auto kEndingTime = std::chrono::seconds(2);
// Far beyond any program: the whole guest memory is 34 MiB.
constexpr std::uintmax_t kMaxProgramBytes = 256u << 20;

std::string Hex(uint v) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

FramePacer::Clock SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// At each vertical blank, on the thread that runs the program: the frame counted and
// paced to the console's rate of wall time. Only one thread runs the program at a
// time, one after the other, so the pacer and meter need no lock.
bool FramePauseDue() { return FrameCame.load(); }

void PaceFrame(std::uint64_t) {
    if (PauseAtFrame.load()) {
        FrameCame.store(true);
        return;  // no wait: the run ends here
    }
    static FramePacer pacer(kFramesPerSecond);
    static FpsMeter meter;
    const FramePacer::Clock now = SteadyNow();
    meter.Frame(now);
    Fps.store(meter.Fps());
    const FramePacer::Clock wait = pacer.Wait(now);
    if (wait > 0 && !NoThrottle.load() && !Ending.load())
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

// Runs the program under run control as far as `limits` let it, and waits for the
// run's end; the CPU is then paused (or shows the end).
PspLimits Normal() {
    PspLimits run;
    run.stopAsked = &FramePauseDue;
    return run;
}

void RunAndWait(const PspLimits& limits) {
    ++Runs;
    RunPspOnRunCPU(true, limits);
    RanSinceLoad = true;
    if (RunCPUUnlessRunning()) WaitForNoRunUntil(std::nullopt);
    if (GetCPUState() == 1) PauseCPU();  // a run that reached its bound shows paused
    RunPspOnRunCPU(true, Normal());
}

// One instruction through the interpreter, which knows no breakpoints, so that a
// step, or a start from a breakpoint, gets past the one it stands on. The OS layer's
// loop runs it, so that a SYSCALL there is a service call on its clock.
void RunOneInstruction() {
    PspLimits one;
    one.translate = false;
    one.instructions = 1;
    RunAndWait(one);
}

bool ReadWholeFile(const char* path, std::vector<ubyte>& bytes, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "not a file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxProgramBytes) {
        error = ec ? "cannot read the file" : "the file is larger than 256 MiB";
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    bytes.resize(std::size_t(size));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!read) error = "cannot read the file";
    return read;
}

// The OS layer's hooks go with the mode: a ROM's run takes the plain SYSCALL path.
void UninstallProgram() {
    RunPspOnRunCPU(false);
    SetVblankObserver(nullptr);
    PublishFrames(false);
    InstallServices(false);
    PspMirrors = false;
}

}  // namespace

bool ProgramMode() { return InProgram.load(); }

void EnterProgramMode(const std::string& title) {
    {
        std::lock_guard lock(ProgramLock);
        Title = title;
        EndReason.clear();
    }
    BreakpointList.clear();
    SetTranslatedStops(nullptr, 0);
    Fps.store(0);
    RanSinceLoad = false;
    if (CPUStopped.load()) LastPause = {};
    InProgram.store(true);
}

void LeaveProgramMode() {
    InProgram.store(false);
    BreakpointList.clear();
    SetTranslatedStops(nullptr, 0);
}

namespace {

uint Le32(const std::vector<ubyte>& b, std::size_t at) {
    return uint(b[at]) | uint(b[at + 1]) << 8 | uint(b[at + 2]) << 16 | uint(b[at + 3]) << 24;
}
uint Le16(const std::vector<ubyte>& b, std::size_t at) {
    return uint(b[at]) | uint(b[at + 1]) << 8;
}

}  // namespace

// Every offset and length comes from the file: each is checked against the bytes
// before it is used.
std::string SfoTitle(const std::vector<ubyte>& sfo) {
    constexpr std::size_t kHeader = 20, kEntry = 16;
    if (sfo.size() < kHeader || Le32(sfo, 0) != 0x46535000) return "";  // "\0PSF"
    const std::size_t keys = Le32(sfo, 8), data = Le32(sfo, 12), count = Le32(sfo, 16);
    if (count > (sfo.size() - kHeader) / kEntry) return "";
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = kHeader + i * kEntry;
        const std::size_t key = keys + Le16(sfo, e), length = Le32(sfo, e + 4);
        const std::size_t value = data + std::size_t(Le32(sfo, e + 12));
        if (key >= sfo.size() || value > sfo.size() || length > sfo.size() - value) continue;
        const auto keyEnd = std::find(sfo.begin() + std::ptrdiff_t(key), sfo.end(), ubyte(0));
        if (std::string(sfo.begin() + std::ptrdiff_t(key), keyEnd) != "TITLE") continue;
        std::string title(sfo.begin() + std::ptrdiff_t(value),
                          sfo.begin() + std::ptrdiff_t(value + length));
        title = title.substr(0, title.find('\0'));
        // Control characters would draw as boxes or move the text: blanks instead.
        for (char& c : title)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        return title;
    }
    return "";
}

std::string ProgramTitleOf(const char* path) {
    std::string name = path;
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return name;
    std::vector<ubyte> header(40);
    std::string title;
    if (std::fread(header.data(), 1, header.size(), file) == header.size() &&
        Le32(header, 0) == 0x50425000) {  // "\0PBP"
        const uint from = Le32(header, 8), to = Le32(header, 12);
        // A PARAM.SFO is small; a size beyond that is not one.
        if (to > from && to - from <= 65536 && std::fseek(file, long(from), SEEK_SET) == 0) {
            std::vector<ubyte> sfo(to - from);
            if (std::fread(sfo.data(), 1, sfo.size(), file) == sfo.size()) title = SfoTitle(sfo);
        }
    }
    std::fclose(file);
    return title.empty() ? name : title;
}

bool RunProgram(const char* path) {
    EndProgramMode();
    std::vector<ubyte> bytes;
    std::string error;
    if (ReadWholeFile(path, bytes, error) && RecognisePspFile(bytes) == PspFileKind::NotPsp)
        error = "not a PSP program (a PBP, or an ELF with module information)";
    if (error.empty()) {
        // As varnek-run does: the program's folder is its own, and names it.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
        std::string game = folder.filename().string();
        if (game.empty()) game = "GAME";
        if (LoadPspProgram(bytes, {game, folder.string(), ""}, error)) {
            PublishFrames(true);
            SetVblankObserver(&PaceFrame);
            RunPspOnRunCPU(true, Normal());
            EnterProgramMode(ProgramTitleOf(path));
            CPUState.store(2);  // paused at its entry
            printevent(("Running " + ProgramTitle() + ", paused at its entry " + Hex(PC)).c_str());
            return true;
        }
        UninstallProgram();
    }
    printerror((std::string("Cannot run ") + path + ": " + error).c_str());
    return false;
}

// As the console's HOME key ends a program: its exit callback runs, for 60 frames at
// the most, then the program is stopped.
void EndProgramMode() {
    if (!ProgramMode()) return;
    PauseCPU();
    if (ProgramStopReason().empty()) {
        Ending.store(true);
        PspLimits ending;
        ending.frames = hle::VblankCount() + 1;
        ending.deadline = std::chrono::steady_clock::now() + kEndingTime;
        RunAndWait(ending);
        Ending.store(false);
        EndProgram("ended by the window");
    }
    LeaveProgramMode();
    UninstallProgram();
    StopCPU();  // the ROM's mode finds the CPU as at start-up
}

std::string ProgramTitle() {
    std::lock_guard lock(ProgramLock);
    return Title;
}

bool GetMachineSnapshot(MachineSnapshot& out) {
    if (!CPUStopped.load()) return false;
    std::copy(std::begin(regs), std::end(regs), out.gpr);
    out.gpr[0] = 0;
    out.hi = HI;
    out.lo = LO;
    out.pc = PC;
    for (int i = 0; i < 32; ++i) out.fpr[i] = std::bit_cast<uint>(regsf[i]);
    return true;
}

bool ReadGuest(uint address, uint length, ubyte* out) {
    return CPUStopped.load() && PeekMemory(address, length, out);
}

bool DisassembleAt(uint address, uint& word, std::string& text) {
    ubyte bytes[4];
    if (!ReadGuest(address, 4, bytes)) return false;
    word = uint(bytes[0]) | uint(bytes[1]) << 8 | uint(bytes[2]) << 16 | uint(bytes[3]) << 24;
    text = Disassemble(word, address);
    return true;
}

bool ToggleBreakpoint(uint address) {
    if (IsBreakpoint(address)) {
        std::erase(BreakpointList, address);
        return false;
    }
    BreakpointList.push_back(address);
    return true;
}

bool IsBreakpoint(uint address) {
    return std::find(BreakpointList.begin(), BreakpointList.end(), address) != BreakpointList.end();
}

void RemoveAllBreakpoints() { BreakpointList.clear(); }

std::vector<uint> Breakpoints() { return BreakpointList; }

bool ProgramStart() {
    if (const std::string reason = ProgramStopReason(); !reason.empty()) {
        printerror(("The program has ended: " + reason).c_str());
        return false;
    }
    if (!CPUStopped.load()) {
        printerror("Cannot start CPU. CPU already running");
        return false;
    }
    // The translator stops at the breakpoints; a start from one executes it first.
    SetTranslatedStops(BreakpointList.data(), BreakpointList.size());
    LastPause = {};
    if (IsBreakpoint(PC)) {
        RunOneInstruction();
        if (!ProgramStopReason().empty()) return false;
        LastPause = {};
    }
    RanSinceLoad = true;
    ++Runs;
    return StartUnlessRunning();
}

bool ProgramPause() {
    if (CPUStopped.load()) {
        printerror("Cannot pause CPU. CPU not running");
        return false;
    }
    printevent("Pausing CPU");
    FrameCame.store(false);
    PauseAtFrame.store(true);
    WaitForNoRunUntil(std::chrono::steady_clock::now() + kPauseWait);
    PauseCPU();  // at once if the blank did not come; the state paused either way
    PauseAtFrame.store(false);
    FrameCame.store(false);
    return true;
}

bool ProgramStep() {
    if (!ProgramStopReason().empty()) return false;
    if (!CPUStopped.load()) {
        printerror("CPU must be paused for single-step debugging");
        return false;
    }
    LastPause = {};
    RunOneInstruction();
    return true;
}

void ProgramStop() {
    StopCPU();
    EndProgram("stopped");
}

// The OS layer says how the program's last run ended; it is looked at once no run is
// counted, and only if this program has run.
std::string ProgramStopReason() {
    if (RanSinceLoad && CPUStopped.load()) {
        if (const PspRunEnd end = LastPspRunEnd(); end.stop != PspStop::None)
            EndProgram(end.line.empty() ? PspStopName(end.stop) : end.line);
    }
    std::lock_guard lock(ProgramLock);
    return EndReason;
}

std::string PauseReason() {
    if (!CPUStopped.load() || GetCPUState() != 2) return "";
    switch (LastPause.cause) {
        case PauseCause::None: return "";
        case PauseCause::Break: return "BREAK at " + Hex(LastPause.address);
        case PauseCause::Trap: return "trap at " + Hex(LastPause.address);
        case PauseCause::Unrecognised:
            return "unrecognised instruction " + Hex(LastPause.word) + " at " + Hex(PC);
        case PauseCause::OutsideMemory: return "fetch outside memory at " + Hex(PC);
        case PauseCause::Stop: return "breakpoint at " + Hex(PC);
    }
    return "";
}

void EndProgram(const std::string& reason) {
    std::lock_guard lock(ProgramLock);
    if (EndReason.empty()) EndReason = reason;
}

bool CopyFrame(ScreenPixels& out, std::uint64_t& serial) {
    PspFrame frame;
    // Serial 0 is no frame; the first frame shown is number 0.
    if (!CopyPublishedFrame(frame) || frame.number + 1 == serial) return false;
    if (frame.rgba.size() != std::size_t(kScreenWidth) * kScreenHeight * 4) return false;
    serial = frame.number + 1;
    out.resize(std::size_t(kScreenWidth) * kScreenHeight);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {frame.rgba[4 * i], frame.rgba[4 * i + 1], frame.rgba[4 * i + 2], 255};
    return true;
}

void SetPad(const PadSample& pad) {
    PadButtons.store(pad.buttons);
    PadStick.store(uint(pad.stickX) | uint(pad.stickY) << 8);
    hle::SetLivePad({pad.buttons, pad.stickX, pad.stickY});
}

PadSample GetPad() {
    const uint stick = PadStick.load();
    return {PadButtons.load(), ubyte(stick), ubyte(stick >> 8)};
}

void SetUnthrottled(bool on) { NoThrottle.store(on); }
bool Unthrottled() { return NoThrottle.load(); }
double ProgramFps() { return Fps.load(); }
std::uint64_t ProgramRuns() { return Runs; }
std::uint64_t ProgramFrame() { return CPUStopped.load() ? hle::VblankCount() : 0; }

FramePacer::FramePacer(double framesPerSecond) : period_(Clock(1e9 / framesPerSecond + 0.5)) {}

FramePacer::Clock FramePacer::Wait(Clock now) {
    // Four periods behind is a delay, not a slow frame.
    if (!started_ || now - due_ > 4 * period_) {
        started_ = true;
        due_ = now;
    }
    const Clock wait = due_ > now ? due_ - now : 0;
    due_ += period_;
    return wait;
}

void FpsMeter::Frame(Clock now) {
    if (!started_) {
        started_ = true;
        windowStart_ = now;
        frames_ = 0;
        return;
    }
    ++frames_;
    const Clock elapsed = now - windowStart_;
    if (elapsed >= 1'000'000'000) {
        fps_ = frames_ * 1e9 / double(elapsed);
        windowStart_ = now;
        frames_ = 0;
    }
}
