// The three guest memory regions as address ranges, and byte access to them for
// the runner's own use (loading, dumps, the debugger). Callers check a range with
// FitsGuestRegion first; the copies run only while no CPU loop executes.
#pragma once

#include <cstdint>
#include <optional>

#include "types.h"

struct GuestRegion {
    const char* name;
    uint base;
    uint size;
};

// The region that holds Address, or null.
const GuestRegion* RegionOf(uint Address);

// True if the Length bytes from Address lie inside one guest region. A zero length
// fits wherever Address itself lies inside a region.
bool FitsGuestRegion(uint Address, std::uint64_t Length);

// The address inside its region that Address reaches through the decoder's
// mirrors (the scratchpad and video memory repeat through their windows), or none
// for an address without storage.
std::optional<uint> CanonicalAddress(uint Address);

// Copies between guest memory and host bytes; the range must fit a region.
void PeekGuest(uint Address, uint Length, ubyte* Out);
void PokeGuest(uint Address, uint Length, const ubyte* In);
void ZeroGuest(uint Address, uint Length);
