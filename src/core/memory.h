// Guest memory: the PSP address map, its three host arrays and the typed accessors.
//
// An address's top byte selects the region (0x08/0x09 main memory, 0x04 video
// memory, 0x00 scratchpad) and the region's mask gives the offset, which makes
// the scratchpad and video memory mirror through their whole 16 MiB windows.
//
// Decisions of this module:
//  - An address without storage reads as 0; a write to one is dropped, silently
//    (a guest that strays would otherwise flood the console).
//  - Each array has kSpareBytes bytes beyond its last offset, so a halfword or
//    word access that starts in a region's last bytes stays inside the array. The
//    spare bytes are ordinary storage: a word written at the last byte of main
//    memory can be read back there, but no other address reaches them.
//
// The accessors are inline: they sit on the interpreter's hottest path.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "types.h"

inline constexpr uint kSpareBytes = 3;

// Where each region starts and the mask that gives an offset within it. The
// decoder selects the mirrored regions by top byte, so their bases are records only.
inline constexpr uint mmem_base = 0x08000000, mmem_mask = 0x01FFFFFF;
inline constexpr uint vidm_base = 0x04000000, vidm_mask = 0x001FFFFF;
inline constexpr uint scrp_base = 0x00010000, scrp_mask = 0x00003FFF;

extern ubyte mmem[mmem_mask + 1 + kSpareBytes];
extern ubyte vidm[vidm_mask + 1 + kSpareBytes];
extern ubyte scrp[scrp_mask + 1 + kSpareBytes];

// The host byte of a guest address, or null where the address has no storage.
// Main memory, where code and nearly all data live, is tested first, by the offset
// from its base: one unsigned comparison covers both of its top bytes, 0x08 and 0x09.
inline ubyte* GetPadd(uint Address) {
    const uint offset = Address - mmem_base;
    if (offset <= mmem_mask) [[likely]]
        return mmem + offset;
    switch (Address >> 24) {
        case 0x00: return scrp + (Address & scrp_mask);
        case 0x04: return vidm + (Address & vidm_mask);
        default: return nullptr;
    }
}

namespace memory_detail {

// Guest data is little-endian whatever the host's order.
template <typename T>
constexpr T swapBytes(T v) {
    T r = 0;
    for (unsigned i = 0; i < sizeof v; ++i) r = static_cast<T>(r << 8 | ((v >> (8 * i)) & 0xFF));
    return r;
}

template <typename T>
inline T loadLE(const ubyte* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = swapBytes(v);
    return v;
}

template <typename T>
inline void storeLE(ubyte* p, T v) {
    if constexpr (std::endian::native == std::endian::big) v = swapBytes(v);
    std::memcpy(p, &v, sizeof v);
}

template <typename T>
inline T read(uint Address) {
    // Main memory's access stands on its own, so the compiler can fold the offset
    // into the load.
    if (const uint offset = Address - mmem_base; offset <= mmem_mask) [[likely]]
        return loadLE<T>(mmem + offset);
    const ubyte* p = GetPadd(Address);
    return p ? loadLE<T>(p) : T{0};
}

// Write tracking (below): while it is on, a main-memory page whose note is set
// has its first write told before the store; one more note than pages stands
// for the spare bytes. Off, a store pays one test of a flag.
inline constexpr uint kMainPages = (mmem_mask + 1) >> 12;
extern ubyte mainNotes[kMainPages + 1];
extern bool tracking;
void NoteWrite(uint Address, uint Length);

// The main-memory pages the translator watches, because they hold translated code or
// were written while they did; one more than pages stands for the spare bytes. A
// guest store that reaches one calls CodeStored (the translator's) after the store,
// with the main-memory offset of its first byte. Written on the thread that
// executes, read by outside writers: atomic, relaxed.
extern std::atomic<ubyte> codePages[kMainPages + 1];
void CodeStored(uint Offset, uint Length);

inline bool Watched(uint Offset, uint Length) {
    return (codePages[Offset >> 12].load(std::memory_order_relaxed) |
            codePages[(Offset + Length - 1) >> 12].load(std::memory_order_relaxed)) != 0;
}

template <typename T>
inline void write(uint Address, T Value) {
    if (const uint offset = Address - mmem_base; offset <= mmem_mask) [[likely]] {
        if (tracking) [[unlikely]]
            if (mainNotes[offset >> 12] | mainNotes[(offset + sizeof(T) - 1) >> 12])
                NoteWrite(Address, sizeof(T));
        storeLE<T>(mmem + offset, Value);
        if (Watched(offset, sizeof(T))) [[unlikely]]
            CodeStored(offset, sizeof(T));
    } else if (ubyte* p = GetPadd(Address)) {
        if (tracking) [[unlikely]]
            NoteWrite(Address, sizeof(T));
        storeLE<T>(p, Value);
        // Main memory seen through another window of addresses is watched alike.
        const std::uintptr_t inMain =
            reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(mmem);
        if (inMain <= mmem_mask && Watched(uint(inMain), sizeof(T))) [[unlikely]]
            CodeStored(uint(inMain), sizeof(T));
    }
}

}  // namespace memory_detail

inline ubyte uRead8(uint Address) { return memory_detail::read<std::uint8_t>(Address); }
inline ushort uRead16(uint Address) { return memory_detail::read<std::uint16_t>(Address); }
inline uint uRead32(uint Address) { return memory_detail::read<std::uint32_t>(Address); }

inline signed char Read8(uint Address) { return static_cast<signed char>(uRead8(Address)); }
inline short Read16(uint Address) { return static_cast<short>(uRead16(Address)); }
inline int Read32(uint Address) { return static_cast<int>(uRead32(Address)); }

inline void uWrite8(uint Address, ubyte Value) {
    memory_detail::write<std::uint8_t>(Address, Value);
}
inline void uWrite16(uint Address, ushort Value) {
    memory_detail::write<std::uint16_t>(Address, Value);
}
inline void uWrite32(uint Address, uint Value) {
    memory_detail::write<std::uint32_t>(Address, Value);
}

inline void Write8(uint Address, signed char Value) { uWrite8(Address, static_cast<ubyte>(Value)); }
inline void Write16(uint Address, short Value) { uWrite16(Address, static_cast<ushort>(Value)); }
inline void Write32(uint Address, int Value) { uWrite32(Address, static_cast<uint>(Value)); }

// Stores Size bytes (not words) from Input at Address, one byte at a time through
// the map, so a block may cross into a mirror or an address without storage safely.
void WriteLarge(uint Address, const uint* Input, uint Size);

// ---- Debug access, for tools (the runner, the GDB stub), beside the guest's path.
//
// These run only while no CPU loop executes (the caller has the CPU paused or
// stopped), so they take no lock, and they do nothing beyond the bytes they copy.
// Every write into guest memory that does not come from a guest instruction goes
// through PokeMemory, ZeroMemory or WriteLarge, and they all end in one store
// function in memory.cpp: whatever is kept about memory contents (translated code)
// is told there.
//
// Tools name memory by its regions' own addresses, not through the mirrors. A
// range of Length bytes is read as a guest access of that many bytes would be: one
// decode of its first address, then the bytes that follow in the same array. So a
// range of up to kSpareBytes + 1 bytes that starts in a region's last bytes takes
// the array's spare bytes, as a guest halfword or word access there does; a longer
// range has no guest access to follow and must end inside its region.

struct MemoryRegion {
    const char* name;
    uint base, size;  // the addresses base to base + size - 1
};

// The region whose own addresses hold Address, or null (mirrors and addresses
// without storage).
const MemoryRegion* RegionOf(uint Address);

// True for an address inside a region's own range, from its base to its size: not
// a mirror, not an address without storage.
inline bool IsRegionAddress(uint Address) { return RegionOf(Address) != nullptr; }

// True if the Length bytes from Address lie inside one region's own addresses. A
// zero length fits wherever Address lies inside a region.
bool FitsMemoryRegion(uint Address, std::uint64_t Length);

// How many of the Length bytes from Address a debug copy takes: all of them where
// the range is one access as above, the bytes up to the region's end where a
// longer range runs past it, 0 where Address lies in no region.
uint MemoryReach(uint Address, uint Length);

// Where the accessors take the byte of Address: its region and the offset in the
// region's array, mirrors decoded; none for an address without storage. Offsets
// from size on are the spare bytes.
struct MemoryPlace {
    const MemoryRegion* region;
    uint offset;
};
std::optional<MemoryPlace> PlaceOf(uint Address);

// Copies Length bytes between guest memory and host bytes, or zeroes them; false,
// with nothing copied, unless MemoryReach takes the whole range.
bool PeekMemory(uint Address, uint Length, ubyte* Out);
bool PokeMemory(uint Address, uint Length, const ubyte* In);
bool ZeroMemory(uint Address, uint Length);

// ---- Guest memory as pages, for saved states and the debugger's history.
//
// Pages of kPageSize bytes are numbered over the regions in turn: the scratchpad,
// video memory, then main memory. A region's last page also holds the array's
// spare bytes, so the pages together hold every byte of storage. Like the debug
// copies, these run only while no CPU loop executes, or from the hook below on
// the thread that executes.
inline constexpr uint kPageSize = 4096;
uint PageCount();
uint PageLength(uint Page);   // kPageSize, or kPageSize + kSpareBytes for a region's last page
uint PageAddress(uint Page);  // the guest address of the page's first byte
void CopyPage(uint Page, ubyte* Out);
// The page that holds the byte of Address (mirrors decoded), or none where the
// address has no storage.
std::optional<uint> PageOf(uint Address);
// Through the one store of writes from outside the guest.
void RestorePage(uint Page, const ubyte* In);

// Write tracking: with a hook set, the first guest store into each armed page
// calls Hook with the page's number before any of its bytes change, and disarms
// the page. Setting a hook arms every page; a null hook ends tracking. Guest
// stores only: writes from outside the guest are not told.
using FirstWriteHook = void (*)(uint Page);
void TrackWrites(FirstWriteHook Hook);
void ArmAllPages();
void DisarmPage(uint Page);
