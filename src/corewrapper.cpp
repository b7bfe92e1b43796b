#include "corewrapper.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/cpu.h"
#include "core/cpu/disasm.h"
#include "core/jit/jit.h"
#include "core/loader.h"
#include "core/memory.h"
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

namespace {

std::atomic<bool> InProgram{false};
std::mutex ProgramLock;  // the title and the end's reason
std::string Title;
std::string EndReason;
std::vector<uint> BreakpointList;  // window thread only

std::mutex FrameLock;  // the published frame
ScreenPixels Published;
std::uint64_t PublishedSerial = 0;

std::atomic<uint> PadButtons{0};
std::atomic<uint> PadStick{0x8080};  // x in the low byte, y above it
std::atomic<bool> NoThrottle{false};
std::atomic<double> Fps{0};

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

}  // namespace

bool ProgramMode() { return InProgram.load(); }

void EnterProgramMode(const std::string& title) {
    {
        std::lock_guard lock(ProgramLock);
        Title = title;
        EndReason.clear();
    }
    BreakpointList.clear();
    {
        std::lock_guard lock(FrameLock);
        Published.clear();
        ++PublishedSerial;
    }
    Fps.store(0);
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
    printerror(
        (std::string("Cannot run ") + path + ": this build has no PSP system layer").c_str());
    return false;
}

void EndProgramMode() {
    if (!ProgramMode()) return;
    ProgramStop();
    LeaveProgramMode();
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
    // The translator stops at the breakpoints; a run from one executes it first.
    // Stops may change only while no loop executes: a running CPU keeps its own.
    if (CPUStopped.load()) {
        SetTranslatedStops(BreakpointList.data(), BreakpointList.size());
        LastPause = {};
    }
    return StartUnlessRunning();
}

bool ProgramStep() {
    if (!ProgramStopReason().empty()) return false;
    if (CPUStopped.load() && GetCPUState() == 2) LastPause = {};
    if (!SingleStep()) return false;
    WaitForNoRun();
    return true;
}

void ProgramStop() {
    StopCPU();
    EndProgram("stopped");
}

std::string ProgramStopReason() {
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

void ConvertFrame(const ubyte* bytes, unsigned stride, PixelFormat format, ScreenPixels& out) {
    out.resize(std::size_t(kScreenWidth) * kScreenHeight);
    const unsigned size = PixelBytes(format);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const ubyte* p = bytes + (std::size_t(y) * stride + std::size_t(x)) * size;
            uint v = 0;
            for (unsigned b = 0; b < size; ++b) v |= uint(p[b]) << (8 * b);
            Rgba c = DecodePixel(format, v);
            c.a = 255;
            out[std::size_t(y) * kScreenWidth + std::size_t(x)] = c;
        }
    }
}

void PublishFrame(const ScreenPixels& frame) {
    {
        std::lock_guard lock(FrameLock);
        Published = frame;
        ++PublishedSerial;
    }
    // Only the CPU thread publishes, so the pacer and meter are its own.
    static FramePacer pacer(kFramesPerSecond);
    static FpsMeter meter;
    const FramePacer::Clock now = SteadyNow();
    meter.Frame(now);
    Fps.store(meter.Fps());
    const FramePacer::Clock wait = pacer.Wait(now);
    if (wait > 0 && !NoThrottle.load()) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

bool CopyFrame(ScreenPixels& out, std::uint64_t& serial) {
    std::lock_guard lock(FrameLock);
    if (PublishedSerial == serial) return false;
    serial = PublishedSerial;
    out = Published;
    return true;
}

void SetPad(const PadSample& pad) {
    PadButtons.store(pad.buttons);
    PadStick.store(uint(pad.stickX) | uint(pad.stickY) << 8);
}

PadSample GetPad() {
    const uint stick = PadStick.load();
    return {PadButtons.load(), ubyte(stick), ubyte(stick >> 8)};
}

void SetUnthrottled(bool on) { NoThrottle.store(on); }
bool Unthrottled() { return NoThrottle.load(); }
double ProgramFps() { return Fps.load(); }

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
