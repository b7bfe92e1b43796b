#include "runner/run.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/cpu.h"
#include "runner/exit_codes.h"
#include "tools/log.h"
#include "tools/thread.h"

void PrepareGuest(const GuestImage& Image, std::span<const ubyte> File, const RunOptions& Options) {
    StopCPU();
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

Watchdog::Watchdog(RunClock::time_point Deadline, RunClock::duration Grace) {
    thread_ = std::thread([this, end = Deadline + Grace] {
        std::unique_lock<std::mutex> held(lock_);
        if (wake_.wait_until(held, end, [this] { return disarmed_; })) return;
        printerror("varnek-run: the time-out has passed and the runner is still blocked; it ends");
        std::_Exit(kExitTimeout);
    });
}

void Watchdog::Disarm() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        disarmed_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}
