/*
 * Hands out and takes back blocks of one address range, keeping only the bookkeeping and never
 * touching the memory itself. Three maps share the state: free_ holds each gap's start and end,
 * byAddress_ the blocks by address, and byId_ leads from an id to that address. Allocate chooses a
 * place inside a gap and Insert cuts it out and records the block; Free reverses this and merges
 * neighbouring gaps. Save writes the blocks alone, and Load rebuilds the gaps by inserting those
 * blocks into an empty partition.
 */
#include "hle/kernel/partition.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <iterator>

#include "hle/kernel/bytes.h"

namespace hle {

namespace {

using u64 = std::uint64_t;

// The alignment must be a power of two for the mask to work: 0x1234 with 0x1000 gives 0x2000. In
// 64 bits, rounding up a 32-bit value near the top does not wrap to 0.
constexpr u64 AlignUp(u64 value, u64 alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}
constexpr u64 AlignDown(u64 value, u64 alignment) { return value & ~(alignment - 1); }

// The saved state's first word and layout version.
constexpr uint kStateMagic = 0x54524150;  // "PART"
// Load refuses any other number, so a change to what Save writes needs a new one here.
constexpr uint kStateVersion = 1;
// No name the console keeps is longer than 31 bytes; this bounds a damaged state.
constexpr uint kMaxSavedName = 4096;

}  // namespace

Partition::Partition(uint base, uint end)
    : base_(static_cast<uint>(AlignUp(base, kGranule))),
      end_(static_cast<uint>(AlignDown(end, kGranule))) {
    // Rounding base up and end down can cross them when the range holds no whole granule. It then
    // becomes empty, with no gap, and allocations from it fail.
    if (end_ < base_) end_ = base_;
    if (end_ > base_) free_.emplace(base_, end_);
}

// Skips ids in use, including ones a request chose for itself, and wraps from INT_MAX to 1, so 0
// stays free to mean "pick one" in a request. The counter moves past the id it returns, so a freed
// id is not handed out again at once.
int Partition::NextId() {
    while (byId_.count(nextId_)) nextId_ = nextId_ == INT_MAX ? 1 : nextId_ + 1;
    const int id = nextId_;
    nextId_ = nextId_ == INT_MAX ? 1 : nextId_ + 1;
    return id;
}

// The block must lie wholly within one gap, which the caller has to ensure. That gap is replaced
// by what remains on either side: a block 0x2000-0x3000 in a gap 0x1000-0x5000 leaves
// 0x1000-0x2000 and 0x3000-0x5000.
void Partition::Insert(MemoryBlock block) {
    auto gap = std::prev(free_.upper_bound(block.address));
    const uint gapStart = gap->first, gapEnd = gap->second;
    const uint blockEnd = block.address + block.size;
    free_.erase(gap);
    if (gapStart < block.address) free_.emplace(gapStart, block.address);
    if (blockEnd < gapEnd) free_.emplace(blockEnd, gapEnd);
    byId_[block.id] = block.address;
    const uint address = block.address;
    byAddress_.emplace(address, std::move(block));
}

// Checks the request before looking for space, and changes nothing unless a place is found.
AllocResult Partition::Allocate(const AllocRequest& request, bool byProgram) {
    if (request.size == 0) return {AllocError::BadSize};
    if (request.alignment != 0 && !std::has_single_bit(request.alignment))
        return {AllocError::BadAlignment};
    if (request.id < 0) return {AllocError::BadId};
    if (request.id > 0 && byId_.count(request.id)) return {AllocError::IdInUse};
    // Alignments below a granule, 0 included, are raised to it, so block starts stay on granule
    // boundaries.
    const u64 alignment = request.alignment < kGranule ? kGranule : request.alignment;
    const u64 size = AlignUp(request.size, kGranule);

    std::optional<u64> start;
    u64 blockSize = size;
    switch (request.place) {
        case Place::Low:
            for (const auto& [gapStart, gapEnd] : free_) {
                // The lowest gap that fits wins. Aligning may skip its first bytes: with alignment
                // 0x1000, a gap from 0x08804100 is tried at 0x08805000.
                const u64 at = AlignUp(gapStart, alignment);
                if (at + size <= gapEnd) {
                    start = at;
                    break;
                }
            }
            break;
        case Place::High:
            for (auto gap = free_.rbegin(); gap != free_.rend(); ++gap) {
                // Without this test the subtraction below would wrap for a gap smaller than the
                // block. Aligning down can still fall below the gap's start, hence the second
                // test.
                if (gap->second - gap->first < size) continue;
                const u64 at = AlignDown(gap->second - size, alignment);
                if (at >= gap->first) {
                    start = at;
                    break;
                }
            }
            break;
        case Place::Address: {
            if (request.address < base_ || request.address >= end_) return {AllocError::BadAddress};
            // The requested alignment plays no part here. The block grows to whole granules around
            // the range asked for, so it can be larger than the rounded size: with a granule of
            // 0x100, 0x180 bytes at 0x10080 take 0x10000-0x10200.
            const u64 at = AlignDown(request.address, kGranule);
            const u64 last = AlignUp(u64{request.address} + request.size, kGranule);
            // The gap before the first one starting above `at` is the only one that can contain
            // it. A range running past that gap, or past the partition, ends as NoSpace.
            const auto after = free_.upper_bound(static_cast<uint>(at));
            if (after != free_.begin() && last <= std::prev(after)->second) {
                start = at;
                blockSize = last - at;
            }
            break;
        }
    }
    if (!start) return {AllocError::NoSpace};

    MemoryBlock block;
    block.id = request.id > 0 ? request.id : NextId();
    block.address = static_cast<uint>(*start);
    block.size = static_cast<uint>(blockSize);
    block.name = request.name;
    block.byProgram = byProgram;
    const AllocResult result{AllocError::None, block.id, block.address};
    Insert(std::move(block));
    return result;
}

bool Partition::Free(int id) {
    const auto found = byId_.find(id);
    if (found == byId_.end()) return false;
    const auto block = byAddress_.find(found->second);
    // Both bounds are copied because the entry they come from is erased next.
    uint start = block->first, end = start + block->second.size;
    byAddress_.erase(block);
    byId_.erase(found);
    // The freed range joins the gaps on either side.
    auto next = free_.lower_bound(start);
    if (next != free_.end() && next->first == end) {
        end = next->second;
        // erase returns the gap that follows, so the step back below still reaches the gap before
        // the block. Freeing 0x2000-0x3000 between gaps 0x1000-0x2000 and 0x3000-0x4000 leaves
        // one, 0x1000-0x4000.
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        const auto before = std::prev(next);
        if (before->second == start) {
            start = before->first;
            free_.erase(before);
        }
    }
    free_.emplace(start, end);
    return true;
}

// Drops every block and starts the id counter afresh. The bounds are already rounded, so they stay
// the same.
void Partition::Clear() { *this = Partition(base_, end_); }

// The pointer leads into byAddress_ and must not be used after the block is freed.
const MemoryBlock* Partition::Find(int id) const {
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : &byAddress_.at(found->second);
}

std::optional<uint> Partition::HeadAddress(int id) const {
    if (const MemoryBlock* block = Find(id)) return block->address;
    return std::nullopt;
}

const MemoryBlock* Partition::BlockAt(uint address) const {
    auto after = byAddress_.upper_bound(address);
    if (after == byAddress_.begin()) return nullptr;
    const MemoryBlock& block = std::prev(after)->second;
    // Comparing the offset avoids an end address that could overflow. A block at 0x2000 of size
    // 0x100 owns 0x20FF but not 0x2100.
    return address - block.address < block.size ? &block : nullptr;
}

// The largest single gap, 0 when full; an aligned request of that size may still not fit.
uint Partition::LargestFree() const {
    uint largest = 0;
    for (const auto& [start, end] : free_) largest = std::max(largest, end - start);
    return largest;
}

uint Partition::TotalFree() const {
    uint total = 0;
    for (const auto& [start, end] : free_) total += end - start;
    return total;
}

std::vector<MemoryBlock> Partition::Blocks() const {
    std::vector<MemoryBlock> blocks;
    blocks.reserve(byAddress_.size());
    for (const auto& entry : byAddress_) blocks.push_back(entry.second);
    return blocks;
}

std::vector<ubyte> Partition::Save() const {
    ByteWriter out;
    // Six header words, then for each block four words and its name, in address order. Load reads
    // exactly this sequence.
    for (const uint word : {kStateMagic, kStateVersion, base_, end_, static_cast<uint>(nextId_),
                            static_cast<uint>(byAddress_.size())})
        out.Put(word);
    for (const auto& [address, block] : byAddress_) {
        for (const uint word :
             {static_cast<uint>(block.id), block.address, block.size, uint{block.byProgram}})
            out.Put(word);
        out.PutString(block.name);
    }
    return out.Take();
}

// Restores into a separate partition that replaces this one only at the end, so a false return
// leaves the current blocks as they were.
bool Partition::Load(const std::vector<ubyte>& bytes) {
    ByteReader in(bytes);
    uint magic, version, base, end, nextId, count;
    if (!in.Get(magic) || !in.Get(version) || !in.Get(base) || !in.Get(end) || !in.Get(nextId) ||
        !in.Get(count))
        return false;
    // The state must come from a partition with the same rounded bounds; it is not moved to
    // another range.
    if (magic != kStateMagic || version != kStateVersion || base != base_ || end != end_ ||
        nextId == 0 || nextId > INT_MAX)
        return false;
    // Each block takes at least 20 bytes: a count beyond that is damage, not a reason
    // to reserve memory.
    if (count > in.Remaining() / 20) return false;

    Partition loaded(base_, end_);
    uint at = base_;
    for (uint i = 0; i < count; ++i) {
        uint id, address, size, byProgram;
        MemoryBlock block;
        if (!in.Get(id) || !in.Get(address) || !in.Get(size) || !in.Get(byProgram) || byProgram > 1)
            return false;
        block.byProgram = byProgram;
        if (!in.GetString(block.name, kMaxSavedName)) return false;
        // In address order, each after the one before, granule-aligned, inside.
        if (id == 0 || id > INT_MAX || loaded.byId_.count(static_cast<int>(id))) return false;
        if (address < at || size == 0 || address % kGranule || size % kGranule ||
            size > end_ - address)
            return false;
        block.id = static_cast<int>(id);
        block.address = address;
        block.size = size;
        at = address + size;
        loaded.Insert(std::move(block));
    }
    if (!in.AtEnd()) return false;
    // Set after the inserts, which do not touch the counter, so new ids continue where the saved
    // run stopped.
    loaded.nextId_ = static_cast<int>(nextId);
    *this = std::move(loaded);
    return true;
}

}  // namespace hle
