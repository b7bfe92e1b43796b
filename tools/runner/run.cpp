#include "runner/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/cpu.h"
#include "hle/run.h"
#include "runner/exit_codes.h"
#include "tools/thread.h"

#ifndef _WIN32
#include <unistd.h>
#endif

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
    if (WaitForNoRunUntil(Deadline)) return RunEnd::Paused;
    PauseCPU();
    // The guest may have paused itself in the meantime.
    return LastPause.cause == PauseCause::None ? RunEnd::Timeout : RunEnd::Paused;
}

std::optional<RunEnd> RunGuest(std::optional<double> Timeout) {
    return RunGuestUntil(Timeout ? std::optional(After(*Timeout)) : std::nullopt);
}

namespace {

constexpr char kBlockedLine[] =
    "ERROR : varnek-run: the time-out has passed and the runner is still blocked; it ends\n";

}  // namespace

#ifdef _WIN32

Watchdog::Watchdog(RunClock::time_point Deadline, RunClock::duration Grace) {
    thread_ = std::thread([this, end = Deadline + Grace] {
        std::unique_lock<std::mutex> held(lock_);
        if (wake_.wait_until(held, end, [this] { return disarmed_; })) return;
        std::fputs(kBlockedLine, stdout);
        std::fflush(stdout);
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

#else

namespace {

// Only what a signal handler may do: one write, then the end.
void EndBlockedRunner(int) {
    const ssize_t written = write(STDOUT_FILENO, kBlockedLine, sizeof kBlockedLine - 1);
    (void)written;
    _exit(kExitTimeout);
}

}  // namespace

Watchdog::Watchdog(RunClock::time_point Deadline, RunClock::duration Grace) {
    const double seconds =
        std::chrono::duration<double>(Deadline + Grace - RunClock::now()).count();
    std::signal(SIGALRM, EndBlockedRunner);
    alarm(static_cast<unsigned>(std::clamp(std::ceil(seconds), 1.0, 1e9)));
}

void Watchdog::Disarm() { alarm(0); }

#endif
