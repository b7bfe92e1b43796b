#include "runner/run.h"

#include <chrono>
#include <thread>

#include "core/cpu.h"
#include "tools/thread.h"

void PrepareGuest(const GuestImage& Image, std::span<const ubyte> File, const RunOptions& Options) {
    StopCPU();
    PlaceImage(Image, File);
    PC = Image.entry;
    nPC = Image.entry + 4;
    if (Options.sp) regs[29] = *Options.sp;
    for (const auto& [n, value] : Options.regs) regs[n] = value;
}

std::optional<RunEnd> RunGuest(std::optional<double> Timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(Timeout.value_or(0)));
    if (RunCPU() == kThreadStartFailed) return std::nullopt;
    // CPUStopped stays false across the hand-over of a SYSCALL to its successor
    // run, so it turns true only once the guest has paused itself.
    while (!CPUStopped.load()) {
        if (Timeout && Clock::now() >= deadline) {
            PauseCPU();
            return RunEnd::Timeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return RunEnd::Paused;
}
