#include "runner/guest.h"

#include "core/jit/jit.h"

#include <cstring>

#include "core/memory.h"

namespace {

// Each region from its base to its size; the mirrors that the address decoder
// also reaches are not part of it.
constexpr GuestRegion kRegions[] = {
    {"scratchpad", scrp_base, scrp_mask + 1},
    {"video memory", vidm_base, vidm_mask + 1},
    {"main memory", mmem_base, mmem_mask + 1},
};

}  // namespace

const GuestRegion* RegionOf(uint Address) {
    for (const GuestRegion& r : kRegions)
        if (Address >= r.base && Address - r.base < r.size) return &r;
    return nullptr;
}

bool FitsGuestRegion(uint Address, std::uint64_t Length) {
    const GuestRegion* r = RegionOf(Address);
    return r && Address - r->base + Length <= r->size;
}

std::optional<uint> CanonicalAddress(uint Address) {
    switch (Address >> 24) {
        case 0x00: return scrp_base + (Address & scrp_mask);
        case 0x04: return vidm_base + (Address & vidm_mask);
        case 0x08:
        case 0x09: return mmem_base + (Address & mmem_mask);
        default: return std::nullopt;
    }
}

// Inside one region the host bytes are contiguous, so one copy serves.
void PeekGuest(uint Address, uint Length, ubyte* Out) {
    if (Length) std::memcpy(Out, GetPadd(Address), Length);
}

void PokeGuest(uint Address, uint Length, const ubyte* In) {
    if (Length) std::memcpy(GetPadd(Address), In, Length);
    InvalidateTranslations(Address, Length);
}

void ZeroGuest(uint Address, uint Length) {
    if (Length) std::memset(GetPadd(Address), 0, Length);
    InvalidateTranslations(Address, Length);
}
