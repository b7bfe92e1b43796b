#include "runner/run.h"

#include <chrono>
#include <thread>

#include "core/cpu.h"
#include "hle/run.h"
#include "tools/thread.h"

void PrepareGuest(const GuestImage& Image, std::span<const ubyte> File, const RunOptions& Options) {
    StopCPU();
    UnloadPspProgram();
    PlaceImage(Image, File);
    PC = Image.entry;
    nPC = Image.entry + 4;
    regs[29] = kDefaultSp;
    SetOptionRegisters(Options);
}

void SetOptionRegisters(const RunOptions& Options) {
    if (Options.sp) regs[29] = *Options.sp;
    for (const auto& [n, value] : Options.regs) regs[n] = value;
}

RunClock::time_point After(double Seconds) {
    return RunClock::now() +
           std::chrono::duration_cast<RunClock::duration>(std::chrono::duration<double>(Seconds));
}

std::optional<RunEnd> RunGuestUntil(std::optional<RunClock::time_point> Deadline) {
    LastPause = {};
    // A deadline that placing the image used up leaves the guest no time at all.
    if (Deadline && RunClock::now() >= *Deadline) return RunEnd::Timeout;
    if (RunCPU() == kThreadStartFailed) return std::nullopt;
    // CPUStopped stays false across the hand-over of a SYSCALL to its successor
    // run, so it turns true only once the guest has paused itself.
    while (!CPUStopped.load()) {
        if (Deadline && RunClock::now() >= *Deadline) {
            PauseCPU();
            // The guest may have paused itself in the meantime.
            return LastPause.cause == PauseCause::None ? RunEnd::Timeout : RunEnd::Paused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return RunEnd::Paused;
}

std::optional<RunEnd> RunGuest(std::optional<double> Timeout) {
    return RunGuestUntil(Timeout ? std::optional(After(*Timeout)) : std::nullopt);
}
