// The allocator of a memory partition: blocks of guest memory placed low, high or at
// an address, found by id, freed, and the free space measured, as the console's
// system memory manager keeps its user partition. Thread stacks, the placed module
// and the program's own allocations all come from here.
//
// Decisions of this module:
//  - Every block starts and ends on the partition's granule (256 bytes, as the console
//    rounds), so the free gaps between blocks are granule-aligned too and a block's
//    head address and size are always multiples of it.
//  - A block's id is the caller's (a kernel object id) where the caller gives one, else
//    the next of the partition's own counter that is not in use; ids are positive.
//  - Nothing here touches guest memory: the partition only keeps the books.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "types.h"

namespace hle {

// Where a block goes: the lowest or highest free place that fits, or a given address.
enum class Place { Low, High, Address };

enum class AllocError { None, BadSize, BadAlignment, BadAddress, NoSpace, BadId, IdInUse };

struct AllocRequest {
    Place place = Place::Low;
    uint size = 0;
    // A power of two; smaller than the granule means the granule.
    uint alignment = 0;
    // For Place::Address: where the block must start (rounded down to the granule;
    // the block's end is rounded up so the whole asked range is covered).
    uint address = 0;
    std::string name;
    // The block's id; 0 lets the partition pick one.
    int id = 0;
};

struct AllocResult {
    AllocError error = AllocError::None;
    int id = 0;
    uint address = 0;
    explicit operator bool() const { return error == AllocError::None; }
};

struct MemoryBlock {
    int id = 0;
    uint address = 0;
    uint size = 0;
    std::string name;
    // Allocated by the program's own call, so the program may free it and ask its
    // address; the kernel's blocks (the module, thread stacks) it may not.
    bool byProgram = false;
};

class Partition {
   public:
    // The console's user partition.
    static constexpr uint kUserBase = 0x08800000;
    static constexpr uint kUserEnd = 0x0A000000;
    static constexpr uint kGranule = 0x100;

    // [base, end), both multiples of the granule (else rounded inwards).
    explicit Partition(uint base = kUserBase, uint end = kUserEnd);

    AllocResult Allocate(const AllocRequest& request, bool byProgram = false);
    // False if no block has this id.
    bool Free(int id);
    // Every block freed, the id counter reset: as after a fresh start.
    void Clear();

    const MemoryBlock* Find(int id) const;
    // The block's head address, if the block exists.
    std::optional<uint> HeadAddress(int id) const;
    // The block that holds the address, if any.
    const MemoryBlock* BlockAt(uint address) const;

    uint LargestFree() const;
    uint TotalFree() const;
    uint Base() const { return base_; }
    uint End() const { return end_; }
    // The blocks in address order.
    std::vector<MemoryBlock> Blocks() const;

    // The whole state as bytes and back. Load checks what it reads (inside the
    // partition, granule-aligned, no overlaps, distinct positive ids) and leaves the
    // partition as it was if the bytes are not a valid state.
    std::vector<ubyte> Save() const;
    bool Load(const std::vector<ubyte>& bytes);

   private:
    int NextId();
    // Takes a block's range out of the free gap that holds it; the caller checked it is free.
    void Insert(MemoryBlock block);

    uint base_, end_;
    std::map<uint, MemoryBlock> byAddress_;
    std::unordered_map<int, uint> byId_;
    // The free gaps, start -> end, never two adjacent: a program that allocates many
    // blocks low finds its place at once, not after a walk over every block.
    std::map<uint, uint> free_;
    int nextId_ = 1;
};

}  // namespace hle
