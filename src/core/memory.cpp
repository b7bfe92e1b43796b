#include "core/memory.h"

#include "core/jit/jit.h"

#include <functional>

// Zero-filled at program start; nothing clears them afterwards.
ubyte mmem[mmem_mask + 1 + kSpareBytes];
ubyte vidm[vidm_mask + 1 + kSpareBytes];
ubyte scrp[scrp_mask + 1 + kSpareBytes];

static_assert(mmem_mask + 1 == 32u << 20 && vidm_mask + 1 == 2u << 20 && scrp_mask + 1 == 16u << 10);

namespace {

struct Storage {
    MemoryRegion region;
    ubyte* bytes;  // region.size + kSpareBytes long
};

const Storage kStorage[] = {
    {{"scratchpad", scrp_base, scrp_mask + 1}, scrp},
    {{"video memory", vidm_base, vidm_mask + 1}, vidm},
    {{"main memory", mmem_base, mmem_mask + 1}, mmem},
};

const Storage& StorageOf(const MemoryPlace& Place) {
    for (const Storage& s : kStorage)
        if (&s.region == Place.region) return s;
    return kStorage[0];  // not reached: every place names one of them
}

// The one store of every write from outside the guest; In null stores zeros. It
// tells the translator, whose code for those bytes may no longer hold.
void StoreFromOutside(const MemoryPlace& Place, const ubyte* In, uint Length) {
    InvalidateTranslations(Place.region->base + Place.offset, Length);
    ubyte* at = StorageOf(Place).bytes + Place.offset;
    if (In)
        std::memcpy(at, In, Length);
    else
        std::memset(at, 0, Length);
}

// The place of a debug copy's range of one byte or more, if MemoryReach takes all
// of it (and so its first address lies in a region).
std::optional<MemoryPlace> RangePlace(uint Address, uint Length) {
    if (MemoryReach(Address, Length) != Length) return std::nullopt;
    return PlaceOf(Address);
}

// PokeMemory and ZeroMemory (In null). A zero length stores nothing and is always taken.
bool Store(uint Address, uint Length, const ubyte* In) {
    if (Length == 0) return true;
    const auto place = RangePlace(Address, Length);
    if (place) StoreFromOutside(*place, In, Length);
    return place.has_value();
}

}  // namespace

// The bytes are taken from the words by value, least significant first, so that a
// word lands little-endian as Write32 stores it, whatever the host's byte order.
void WriteLarge(uint Address, const uint* Input, uint Size) {
    for (uint i = 0; i < Size; ++i) {
        const ubyte b = ubyte(Input[i / 4] >> (8 * (i % 4)));
        if (const auto place = PlaceOf(Address + i)) StoreFromOutside(*place, &b, 1);
    }
}

// The decoder (GetPadd) is the map; this only finds the array its pointer lies in.
// std::less orders pointers into different arrays, where < does not.
std::optional<MemoryPlace> PlaceOf(uint Address) {
    const ubyte* p = GetPadd(Address);
    if (!p) return std::nullopt;
    const std::less<const ubyte*> before;
    for (const Storage& s : kStorage)
        if (!before(p, s.bytes) && before(p, s.bytes + s.region.size))
            return MemoryPlace{&s.region, static_cast<uint>(p - s.bytes)};
    return std::nullopt;
}

// An address is a region's own when the decoder's place gives it back.
const MemoryRegion* RegionOf(uint Address) {
    const auto place = PlaceOf(Address);
    return place && place->region->base + place->offset == Address ? place->region : nullptr;
}

bool FitsMemoryRegion(uint Address, std::uint64_t Length) {
    const MemoryRegion* r = RegionOf(Address);
    return r && Address - r->base + Length <= r->size;
}

uint MemoryReach(uint Address, uint Length) {
    const MemoryRegion* r = RegionOf(Address);
    if (!r) return 0;
    if (Length <= kSpareBytes + 1) return Length;
    const uint left = r->size - (Address - r->base);
    return Length < left ? Length : left;
}

// A zero length copies nothing and is always taken.
bool PeekMemory(uint Address, uint Length, ubyte* Out) {
    if (Length == 0) return true;
    const auto place = RangePlace(Address, Length);
    if (place) std::memcpy(Out, StorageOf(*place).bytes + place->offset, Length);
    return place.has_value();
}

bool PokeMemory(uint Address, uint Length, const ubyte* In) { return Store(Address, Length, In); }

bool ZeroMemory(uint Address, uint Length) { return Store(Address, Length, nullptr); }
