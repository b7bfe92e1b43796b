// What the runner prints after a run: the registers as a table or JSON, and
// guest memory in hex. Called only while no CPU loop executes.
#pragma once

#include <cstdio>
#include <vector>

#include "core/cpu/names.h"  // kGprNames
#include "runner/options.h"

// Why the run ended: the guest paused itself (the core's LastPause says how), or
// the time-out paused it.
enum class RunEnd { Paused, Timeout };

// First why the run ended (BREAK with its address and code, a trap with its
// address, the time-out, an unrecognised word, PC outside memory), then the
// registers and the dumps.
void PrintReport(std::FILE* Out, RunEnd End, const std::vector<DumpRange>& Dumps, bool Json);

// For a run that ended on a fault (an unrecognised word, PC outside memory), the
// console line that says so; nothing otherwise.
void LogFault(RunEnd End);
// The translator's figures for the run (--jit-stats), one "jit-stats:" line each.
void PrintTranslatorStats(std::FILE* Out);

// The exit code for a run that ended so (runner/exit_codes.h).
int ExitCodeOf(RunEnd End);
