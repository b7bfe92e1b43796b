// What the debugger must know about an instruction before it executes: the guest
// memory it reads or writes (for watchpoints), whether it pauses the guest (BREAK,
// a trap whose condition holds) and whether it is a SYSCALL.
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

// BREAK, or a trap whose condition holds with the given registers.
bool PausesGuest(uint Op, const uint* Regs);

bool IsSyscall(uint Op);
