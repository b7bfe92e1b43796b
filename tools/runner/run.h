// Running a loaded guest on the core's run control, as the program does.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "runner/image.h"
#include "runner/options.h"
#include "runner/report.h"

using RunClock = std::chrono::steady_clock;

// Resets the CPU, places the image in guest memory, sets PC to its entry and nPC
// after it, sp to kDefaultSp, then the registers that the options set.
void PrepareGuest(const GuestImage& Image, std::span<const ubyte> File, const RunOptions& Options);

// Starts the CPU and waits until the guest pauses itself (BREAK, a firing trap, or
// under StopOnFault a fault) or the deadline has passed, when it pauses the CPU;
// starts nothing once the deadline has passed. No value if no CPU thread could be
// started.
std::optional<RunEnd> RunGuestUntil(std::optional<RunClock::time_point> Deadline);
// The same with a deadline Timeout seconds from now.
std::optional<RunEnd> RunGuest(std::optional<double> Timeout);

// The point Seconds from now.
RunClock::time_point After(double Seconds);
