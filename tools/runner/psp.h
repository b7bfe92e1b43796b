// varnek-run's PSP mode: a PSP program placed by the OS layer's loader, run on its
// services, its screen saved as pictures.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <span>

#include "runner/options.h"
#include "types.h"

// Runs the PSP program of File as the options say; the exit code.
int RunPspMode(const RunOptions& Options, std::span<const ubyte> File,
               std::optional<std::chrono::steady_clock::time_point> Deadline, std::FILE* Results);

// Writes the frame shown now as a 480x272 PNG; false if the file cannot be written.
bool WriteScreenshot(const std::string& Path);
