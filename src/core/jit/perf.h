// Names translated blocks for the Linux profiler: a jitdump file, which
// `perf record -k mono` notes (the file is mapped executable) and `perf inject --jit`
// turns into one symbol per block. The code memory is a memory file, whose mapping
// perf would otherwise take for a file without symbols.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "types.h"

// The name a block at Pc gets beside its address ("" for none), e.g. the guest's symbol.
using GuestSymbolName = std::function<std::string(uint Pc)>;

// Starts the file jit-PID.dump in Folder, the name perf looks for (Linux only; false
// elsewhere, or if it cannot be written).
bool StartPerfDump(const std::string& Folder, GuestSymbolName SymbolOf);
bool PerfDumpOn();
// A block made at Code, Size bytes of host code for the guest code at Pc.
void PerfBlockMade(uint Pc, const void* Code, std::size_t Size);
