// What the debugger must know about an instruction before it executes: the guest
// memory it reads or writes (for watchpoints), from the core's instruction table.
// Whether an instruction paused the guest the interpreter says itself, afterwards
// (LastPause).
#pragma once

#include <optional>

#include "types.h"

struct MemoryAccess {
    uint address;
    uint length;  // 1 to 4 bytes
    bool write;
};

// The access of a load or store with the given registers, or none.
std::optional<MemoryAccess> AccessOf(uint Op, const uint* Regs);

// Whether Op is a branch or jump, whose next word is its delay slot.
bool HasDelaySlot(uint Op);
