// Running a PSP program: placing it (the one loader, for the runner and the window),
// the loop that executes its threads on the virtual clock, and how the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hle/module.h"
#include "types.h"

// Why a PSP program's run ended.
enum class PspStop {
    None,
    Exit,           // sceKernelExitGame, the module stopping itself, or its last thread ending
    Unimplemented,  // it called an import the table lacks
    Frames,         // --frames were shown (and the exit callback's frames after them)
    Timeout,        // the host's time-out
    Break,          // BREAK or a trap that fired
    Fault,          // an unrecognised word, a fetch outside memory, an unknown SYSCALL
    Deadlock,       // every thread waits for something that never comes
    Refused,        // a service refused to go on (sceKernelLoadExec)
};
const char* PspStopName(PspStop Stop);  // as --json writes it

struct PspStartOptions {
    std::string gameName = "GAME";  // ms0:/PSP/GAME/<NAME>/EBOOT.PBP
    std::string root;               // the program's folder; empty: no files at all
    std::string ms0;                // the rest of the memory stick; empty: none
};

// Resets the CPU, memory and the OS layer, places the program of File and starts its
// first thread; false with one line's reason in Error. Installs the services.
bool LoadPspProgram(std::span<const ubyte> File, const PspStartOptions& Options,
                    std::string& Error);
const PspProgram& LoadedPspProgram();
bool PspProgramLoaded();
// Leaves PSP mode: no services, no mirrors (a bare guest image is being placed).
void UnloadPspProgram();

// The OS layer's whole state beside the CPU's and memory's (threads, objects, the clock,
// the allocator, the display, the controller, open files by name and offset, the
// services' codes): empty when no PSP program is loaded. Load, after memory and
// registers are back, takes the program's folders from the bytes; false with the reason
// in Error for bytes that are not such a state (the OS layer then holds no program).
std::vector<ubyte> SavePspState();
bool LoadPspState(const std::vector<ubyte>& Bytes, std::string& Error);

// Which of the debugger's breakpoints (the translator's stop addresses) end a run
// before their instruction: any but one at the run's first instruction (a run goes on
// from where it stopped), any at all, or none.
enum class PspStops { AfterFirst, All, None };

struct PspLimits {
    std::uint64_t frames = 0;  // 0: no bound
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool translate = true;
    // Looked at between slices: true ends the run where it is (PspStop::None), so that
    // it can go on later from there.
    bool (*stopAsked)() = nullptr;
    // For a debugger (the window's single step): the run also ends where it is
    // (PspStop::None) after this many instructions (0: no bound).
    std::uint64_t instructions = 0;
    // Frames no faster than the console shows them (the window): the host waits before
    // each vertical blank until its time has come. The results are the same either way.
    bool realTime = false;
    PspStops stops = PspStops::AfterFirst;
};

struct PspRunEnd {
    PspStop stop = PspStop::None;
    std::string line;  // what ended it, for the runner's line
    std::uint64_t frames = 0;
    std::uint64_t instructions = 0;
};

// Runs the loaded program on the calling thread until it ends. Call while no other loop
// executes.
PspRunEnd RunPspProgram(const PspLimits& Limits);

// Makes RunCPU run the loaded program (the window's F9): the run loop above on the CPU
// thread, with these limits, until a pause or stop from outside or the program's end,
// after which the CPU shows paused and LastPspRunEnd says why. Off: the core's own loop.
// Limits.stopAsked, if given, is asked as well as run control.
void RunPspOnRunCPU(bool On, const PspLimits& Limits = {});
PspRunEnd LastPspRunEnd();

// A debugger's history of the run (--reverse): executes up to Count instructions as a
// run with those limits does, stopping at breakpoints (AtStops, the first instruction
// too) or at none; Paused when it ended early (a breakpoint, BREAK, the program's end).
// Its snapshots take SavePspState's bytes, and loading one puts them back.
std::uint64_t ExecutePspCounted(std::uint64_t Count, bool AtStops, bool& Paused);
void LoadPspSnapshot(const std::vector<ubyte>& Bytes);

// While the history executes again what it recorded (the core's MuteSyscallLines), the
// calls that touch the host do not touch it again: those that change it (a file
// written, made, removed or renamed; the program's output; pictures of frames; trace
// lines) and those that read it (a file's bytes, its status, a folder's entries, an
// open, a seek) take their results from a record made when they first ran, by the
// clock's cycle of the call, so the run sees the files as the first run did. The
// record is the debugger's, kept across snapshots, emptied when a program is placed; a
// call on a new path (after going back and changing a register) drops what followed
// it. It holds at most CapBytes (0: no bound); past that its oldest calls are dropped
// (one line on standard error says so), and executed again they act on the host as it
// stands then.
bool ReplayingHistory();
// On while a history records (and empty either way): no record is kept otherwise.
void RecordHostCalls(bool On, std::uint64_t CapBytes = 0);
bool RecordingHostCalls();
struct HostRecord {
    std::vector<std::int64_t> values;
    std::vector<ubyte> bytes;  // what the call gave the program, as it gave it
};
void RecordHostResult(std::vector<std::int64_t> Values, std::vector<ubyte> Bytes = {});
// What the call at the current cycle recorded while the history executes again;
// nullptr if none (or if the history is not executing again).
const HostRecord* RecordedHostResult();
// The record's size in bytes.
std::uint64_t HostRecordBytes();

// A service's request to end the run, taken at the end of the current instruction.
void StopPspRun(PspStop Stop, std::string Line);
PspStop PspStopRequested();

// Called at every vertical blank with the frame number (--screenshot-every).
void SetVblankObserver(void (*Observer)(std::uint64_t Frame));

// ---- The frame shown.
struct PspFrame {
    static constexpr unsigned kWidth = 480, kHeight = 272;
    std::vector<ubyte> rgba;  // kWidth * kHeight * 4, top row first
    std::uint64_t number = 0;
};
// The frame buffer the display shows now, converted (on the CPU thread).
PspFrame CurrentFrame();
// Publishes each vertical blank's frame for another thread (the window), when on.
void PublishFrames(bool On);
// The last published frame; false if none has been published yet.
bool CopyPublishedFrame(PspFrame& Out);

// ---- The program's standard output: fds 1 and 2 and sceKernelPrintf, byte for byte.
void SetGuestOutput(std::FILE* Out);
void WriteGuestOutput(const void* Bytes, std::size_t Length);
