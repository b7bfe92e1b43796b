// What the runner prints after a run: the registers as a table or JSON, and
// guest memory in hex. Called only while no CPU loop executes.
#pragma once

#include <cstdio>
#include <vector>

#include "core/cpu/names.h"  // kGprNames
#include "runner/options.h"

// Why the run ended: the guest paused itself, or the timeout paused it.
enum class RunEnd { Paused, Timeout };

void PrintReport(std::FILE* Out, RunEnd End, const std::vector<DumpRange>& Dumps, bool Json);
