// Listings of guest code: the disassembly of loaded words and the trace of an
// executed run. Both only while no CPU loop executes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "runner/report.h"
#include "runner/run.h"
#include "types.h"

// Count words from Address: address, word and instruction, one line each.
void PrintDisassembly(std::FILE* Out, uint Address, uint Count);

// Runs the guest one instruction at a time, writing a line for each to Out, until
// the guest pauses itself (LastPause says why), the deadline has passed or Limit
// lines are written; after the limit the run goes on as an ordinary one. No value
// if no CPU thread could be started.
std::optional<RunEnd> TraceGuest(std::FILE* Out, std::uint64_t Limit,
                                 std::optional<RunClock::time_point> Deadline);
