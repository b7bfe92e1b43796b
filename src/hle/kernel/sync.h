// The kernel's synchronisation objects: semaphores, event flags, lightweight mutexes
// and message pipes, by id.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

namespace hle {

void ResetSync();

// A lightweight mutex lives in the program's work area (count, owner, attributes, waiters,
// id): lock and unlock work on it, recursively where its attributes allow.
int LockLwMutex(uint WorkArea, int Count, uint Timeout, bool Try);
int UnlockLwMutex(uint WorkArea, int Count);

std::vector<ubyte> SaveSync();
bool LoadSync(const std::vector<ubyte>& Bytes);


}  // namespace hle
