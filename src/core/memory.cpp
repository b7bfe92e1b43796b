#include "core/memory.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/jit/jit.h"

// Zero-filled at program start; nothing clears them afterwards.
ubyte mmem[mmem_mask + 1 + kSpareBytes];
ubyte vidm[vidm_mask + 1 + kSpareBytes];
bool PspMirrors = false;
ubyte scrp[scrp_mask + 1 + kSpareBytes];

static_assert(mmem_mask + 1 == 32u << 20 && vidm_mask + 1 == 2u << 20 &&
              scrp_mask + 1 == 16u << 10);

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

// ---- Pages and write tracking.

namespace {

constexpr uint kPageShift = 12;
static_assert(kPageSize == 1u << kPageShift);

struct PagePlace {
    const Storage* storage;
    uint offset;  // of the page's first byte in the region's array
    uint length;
};

uint PagesOf(const Storage& s) { return s.region.size >> kPageShift; }

std::optional<PagePlace> PageAt(uint Page) {
    for (const Storage& s : kStorage) {
        const uint pages = PagesOf(s);
        if (Page < pages) {
            const bool last = Page + 1 == pages;
            return PagePlace{&s, Page << kPageShift, kPageSize + (last ? kSpareBytes : 0)};
        }
        Page -= pages;
    }
    return std::nullopt;
}

// The first page number of each region, in kStorage's order.
uint FirstPageOf(const Storage& Of) {
    uint first = 0;
    for (const Storage& s : kStorage) {
        if (&s == &Of) break;
        first += PagesOf(s);
    }
    return first;
}

FirstWriteHook Hook = nullptr;
std::vector<bool> Armed;  // by page number

void SetArmed(uint Page, bool On) {
    Armed[Page] = On;
    const Storage& mainStorage = kStorage[2];
    const uint first = FirstPageOf(mainStorage);
    if (Page < first) return;
    const uint local = Page - first;
    memory_detail::mainNotes[local] = On;
    if (local + 1 == memory_detail::kMainPages) memory_detail::mainNotes[local + 1] = On;
}

}  // namespace

namespace memory_detail {

ubyte mainNotes[kMainPages + 1];
bool tracking = false;
std::atomic<ubyte> codePages[kMainPages + 1];

// The pages of the stored bytes; bytes past a region's end are its spare bytes,
// which belong to its last page.
void NoteWrite(uint Address, uint Length) {
    const auto place = PlaceOf(Address);
    if (!Hook || !place) return;
    const Storage& s = StorageOf(*place);
    const uint lastPage = PagesOf(s) - 1, first = FirstPageOf(s);
    const uint from = place->offset >> kPageShift;
    const uint to = std::min((place->offset + Length - 1) >> kPageShift, lastPage);
    for (uint p = from; p <= to; ++p) {
        if (!Armed[first + p]) continue;
        SetArmed(first + p, false);
        Hook(first + p);
    }
}

}  // namespace memory_detail

uint PageCount() {
    uint pages = 0;
    for (const Storage& s : kStorage) pages += PagesOf(s);
    return pages;
}

uint PageLength(uint Page) {
    const auto p = PageAt(Page);
    return p ? p->length : 0;
}

uint PageAddress(uint Page) {
    const auto p = PageAt(Page);
    return p ? p->storage->region.base + p->offset : 0;
}

void CopyPage(uint Page, ubyte* Out) {
    if (const auto p = PageAt(Page)) std::memcpy(Out, p->storage->bytes + p->offset, p->length);
}

std::optional<uint> PageOf(uint Address) {
    const auto place = PlaceOf(Address);
    if (!place) return std::nullopt;
    const Storage& s = StorageOf(*place);
    return FirstPageOf(s) + std::min(place->offset >> kPageShift, PagesOf(s) - 1);
}

void RestorePage(uint Page, const ubyte* In) {
    if (const auto p = PageAt(Page))
        StoreFromOutside(MemoryPlace{&p->storage->region, p->offset}, In, p->length);
}

void TrackWrites(FirstWriteHook NewHook) {
    Hook = NewHook;
    memory_detail::tracking = NewHook != nullptr;
    Armed.assign(PageCount(), false);
    std::memset(memory_detail::mainNotes, 0, sizeof memory_detail::mainNotes);
    if (NewHook) ArmAllPages();
}

void ArmAllPages() {
    if (!Hook) return;
    Armed.assign(PageCount(), true);
    std::memset(memory_detail::mainNotes, 1, sizeof memory_detail::mainNotes);
}

void DisarmPage(uint Page) {
    if (Hook && Page < Armed.size()) SetArmed(Page, false);
}
