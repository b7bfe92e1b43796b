// The core facade: what the program entry and the window use to drive and
// inspect the core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/gpu/pixel.h"
#include "tools/functions.h"  // MemDumpToAscii, with the queries
#include "types.h"

// Run control and loading.
bool PSPInit();
bool PSPReset();
bool PSPStart();
bool PSPPause();
bool PSPResume();
bool LoadFile(const char* path);

// Debug queries for the window's panes. They return fixed placeholder values and
// texts that fix the calls and widths the panes lay out; none reads the CPU or
// guest memory. Buffer sizes are given beside each.
uint GetProgramCounter();
uint GetCPURegister(int index);
void GetCPURegisterText(int index, char* dest);  // dest: 11 characters
void GetCPUCode(uint pc, char* pclist, char* operation, char* opcode,
                char* comment);  // 9, 32, 9 and 32 characters
const char* DisasmCode(uint opcode);
void MemDump(uint address, char* hexdump, char* asciidump,
             int mode);  // 24/9 (mode 0), 48/17 (mode 1)
uint GetBase();

// ---- PSP programs: the window's mode beside the above (File > Run Program).
//
// While a program is loaded the window's F9, F11, F7, F10 and breakpoints act on
// it; Open ROM and the queries above keep their own meaning. The window thread
// calls these (EndProgram any thread).

inline constexpr int kScreenWidth = 480, kScreenHeight = 272;
// The console's frame rate, 60000/1001 frames per second.
inline constexpr double kFramesPerSecond = 60000.0 / 1001.0;

// True from a program's load until Open ROM or a load that fails.
bool ProgramMode();
// Enters the mode for a program placed in memory by the one loader of PSP programs,
// the CPU paused at its entry. `title` names it in the status bar.
void EnterProgramMode(const std::string& title);
void LeaveProgramMode();
// File > Run Program: loads a PBP, ELF or module through the one loader of PSP
// programs, ending a program that runs first; true when it entered the mode.
bool RunProgram(const char* path);
// The name a program goes by: PARAM.SFO's TITLE when the file is a PBP that has
// one, else the file's name without its folder.
std::string ProgramTitleOf(const char* path);
// TITLE of a PARAM.SFO's bytes; empty when it has none or the bytes are not one.
std::string SfoTitle(const std::vector<ubyte>& sfo);
// Ends the program (as closing the window does) and leaves the mode.
void EndProgramMode();
std::string ProgramTitle();

// The registers as the panes show them. Only while no run is counted (the CPU is
// paused or stopped): false, with nothing copied, otherwise.
struct MachineSnapshot {
    uint gpr[32];
    uint hi, lo, pc;
    uint fpr[32];  // the bits of f0-f31
};
bool GetMachineSnapshot(MachineSnapshot& out);
// Guest bytes, under the same condition; false also where memory does not reach.
bool ReadGuest(uint address, uint length, ubyte* out);
// The word at address and its text ("mnemonic\toperands"); false as ReadGuest is.
bool DisassembleAt(uint address, uint& word, std::string& text);

// Breakpoints of the program: a run stops before the instruction at one.
bool ToggleBreakpoint(uint address);  // true when it is now set
bool IsBreakpoint(uint address);
void RemoveAllBreakpoints();
std::vector<uint> Breakpoints();

// Run control in the mode: start (from a breakpoint it goes on), pause, one
// instruction, and the end of the program.
bool ProgramStart();
// Pauses at the next vertical blank (within a second), so that where it pauses is
// where a run of as many frames ends.
bool ProgramPause();
bool ProgramStep();
// Starts and steps so far: a pause the window may not have seen running is still new.
std::uint64_t ProgramRuns();
void ProgramStop();

// Why the program stopped, for the status bar: empty while it can go on.
std::string ProgramStopReason();
// The reason a pause of the CPU gives (a breakpoint, BREAK, a fault), empty if none.
std::string PauseReason();
// The program ended (its own exit, a fault, an unknown service); any thread.
void EndProgram(const std::string& reason);

// The screen: the frame the program displays, as the OS layer publishes it at each
// vertical blank, 480 x 272 colours, row by row from the top.
using ScreenPixels = std::vector<Rgba>;
// Copies the latest frame into out when it is newer than `serial`, which it updates.
bool CopyFrame(ScreenPixels& out, std::uint64_t& serial);

// The controller as the window holds it, applied at the program's next sample.
struct PadSample {
    uint buttons = 0;
    ubyte stickX = 128, stickY = 128;
    bool operator==(const PadSample&) const = default;
};
void SetPad(const PadSample& pad);
PadSample GetPad();

// Pacing to the console's frame rate of wall time, unless unthrottled.
void SetUnthrottled(bool on);
bool Unthrottled();
// The program's frames so far (vertical blanks of its clock), while no run is counted.
std::uint64_t ProgramFrame();
// Frames per second of wall time over the last second or so; 0 before any.
double ProgramFps();

// The due time of each frame. Frames are due a period apart; one that comes early
// waits for its time, one that comes late is shown at once, and after a long
// delay (a pause, a slow stretch) the schedule starts again from now rather than
// hurrying to catch up.
class FramePacer {
   public:
    using Clock = std::int64_t;  // nanoseconds on any steady clock
    explicit FramePacer(double framesPerSecond);
    // How long to wait (0: none) for a frame that is ready at `now`.
    Clock Wait(Clock now);

   private:
    Clock period_;
    Clock due_ = 0;
    bool started_ = false;
};

// Frames per second measured over windows of about a second.
class FpsMeter {
   public:
    using Clock = std::int64_t;
    void Frame(Clock now);
    double Fps() const { return fps_; }

   private:
    Clock windowStart_ = 0;
    int frames_ = 0;
    bool started_ = false;
    double fps_ = 0;
};
