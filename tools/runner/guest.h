// The runner's names for the core's debug access to guest memory (core/memory.h),
// which holds the one address map. The copies run only while no CPU loop executes.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "types.h"

using GuestRegion = MemoryRegion;

inline bool FitsGuestRegion(uint Address, std::uint64_t Length) {
    return FitsMemoryRegion(Address, Length);
}

// The range must fit a region, as the callers check first.
inline void PeekGuest(uint Address, uint Length, ubyte* Out) { PeekMemory(Address, Length, Out); }
inline void PokeGuest(uint Address, uint Length, const ubyte* In) {
    PokeMemory(Address, Length, In);
}
inline void ZeroGuest(uint Address, uint Length) { ZeroMemory(Address, Length); }
