// Running a loaded guest on the core's run control, as the program does.
#pragma once

#include <optional>
#include <span>

#include "runner/image.h"
#include "runner/options.h"
#include "runner/report.h"

// Resets the CPU, places the image in guest memory, sets PC to its entry and nPC
// after it, then the registers that the options set.
void PrepareGuest(const GuestImage& Image, std::span<const ubyte> File, const RunOptions& Options);

// Starts the CPU and waits until the guest pauses itself (BREAK, a firing trap) or
// Timeout seconds have passed, when it pauses the CPU. No value if no CPU thread
// could be started.
std::optional<RunEnd> RunGuest(std::optional<double> Timeout);
