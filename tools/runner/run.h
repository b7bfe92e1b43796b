// Running a loaded guest on the core's run control, as the program does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "runner/image.h"
#include "runner/options.h"
#include "runner/report.h"

using RunClock = std::chrono::steady_clock;

// Resets the CPU, places the image in guest memory, sets PC to its entry and nPC
// after it, sp to kDefaultSp, then the registers that the options set.
void PrepareGuest(const GuestImage& Image, std::span<const ubyte> File, const RunOptions& Options);

// Sets sp (if given) and the registers of --reg, in order.
void SetOptionRegisters(const RunOptions& Options);

// Starts the CPU and waits until the guest pauses itself (BREAK, a firing trap, or
// under StopOnFault a fault) or the deadline has passed, when it pauses the CPU;
// starts nothing once the deadline has passed. No value if no CPU thread could be
// started.
std::optional<RunEnd> RunGuestUntil(std::optional<RunClock::time_point> Deadline);
// The same with a deadline Timeout seconds from now.
std::optional<RunEnd> RunGuest(std::optional<double> Timeout);

// The point Seconds from now.
RunClock::time_point After(double Seconds);

// Ends the process with the time-out's exit code when the runner is still at work
// Grace after Deadline: a read, a trace or a report that blocks (a pipe nobody
// drains) cannot hold the run past its time-out. Disarmed by Disarm or at its end.
class Watchdog {
   public:
    Watchdog(RunClock::time_point Deadline, RunClock::duration Grace);
    ~Watchdog() { Disarm(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    void Disarm();

   private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::thread thread_;
};
