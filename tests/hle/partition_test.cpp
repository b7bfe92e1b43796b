#include "hle/kernel/partition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hle::AllocError;
using hle::AllocRequest;
using hle::Partition;
using hle::Place;

constexpr uint kBase = Partition::kUserBase, kEnd = Partition::kUserEnd;

AllocRequest Request(Place place, uint size, uint alignment, uint address) {
    AllocRequest request;
    request.place = place;
    request.size = size;
    request.alignment = alignment;
    request.address = address;
    return request;
}
AllocRequest Low(uint size, uint alignment = 0) { return Request(Place::Low, size, alignment, 0); }
AllocRequest High(uint size, uint alignment = 0) {
    return Request(Place::High, size, alignment, 0);
}
AllocRequest At(uint address, uint size) { return Request(Place::Address, size, 0, address); }

// One request on a fresh user partition: where the block lands and how big it is.
TEST(Partition, PlacesOneBlock) {
    struct Row {
        const char* name;
        AllocRequest request;
        AllocError error;
        uint address = 0, size = 0;
    } rows[] = {
        {"low, rounded to the granule", Low(1), AllocError::None, kBase, 0x100},
        {"low, exact granules", Low(0x3000), AllocError::None, kBase, 0x3000},
        {"high", High(0x1000), AllocError::None, kEnd - 0x1000, 0x1000},
        {"high, odd size", High(0x1001), AllocError::None, kEnd - 0x1100, 0x1100},
        {"high, aligned below the end", High(0x1000, 0x100000), AllocError::None, kEnd - 0x100000,
         0x1000},
        {"at an address", At(0x08900000, 0x2000), AllocError::None, 0x08900000, 0x2000},
        {"at an unaligned address covers the range", At(0x089000F0, 0x20), AllocError::None,
         0x08900000, 0x200},
        {"at the last granule", At(kEnd - 0x100, 0x100), AllocError::None, kEnd - 0x100, 0x100},
        {"the whole partition", Low(kEnd - kBase), AllocError::None, kBase, kEnd - kBase},
        {"size zero", Low(0), AllocError::BadSize},
        {"alignment not a power of two", Low(0x100, 0x300), AllocError::BadAlignment},
        {"more than the partition", Low(kEnd - kBase + 1), AllocError::NoSpace},
        {"a size that overflows 32 bits", Low(0xFFFFFFFF), AllocError::NoSpace},
        {"high, a size that overflows", High(0xFFFFFFFF), AllocError::NoSpace},
        {"at an address, running past the end", At(kEnd - 0x100, 0x101), AllocError::NoSpace},
        {"at an address, wrapping 32 bits", At(kEnd - 0x100, 0xFFFFFFFF), AllocError::NoSpace},
        {"at an address below the partition", At(kBase - 0x100, 0x100), AllocError::BadAddress},
        {"at the partition's end", At(kEnd, 0x100), AllocError::BadAddress},
        {"alignment larger than the partition", Low(0x100, 0x80000000), AllocError::NoSpace},
    };
    for (const Row& row : rows) {
        Partition partition;
        const auto result = partition.Allocate(row.request);
        EXPECT_EQ(result.error, row.error) << row.name;
        if (row.error != AllocError::None) {
            EXPECT_EQ(partition.TotalFree(), kEnd - kBase) << row.name;
            EXPECT_TRUE(partition.Blocks().empty()) << row.name;
            continue;
        }
        const hle::MemoryBlock* block = partition.Find(result.id);
        ASSERT_NE(block, nullptr) << row.name;
        EXPECT_EQ(result.address, row.address) << row.name;
        EXPECT_EQ(block->address, row.address) << row.name;
        EXPECT_EQ(block->size, row.size) << row.name;
        EXPECT_EQ(partition.TotalFree(), kEnd - kBase - row.size) << row.name;
    }
}

// Blocks beside and between others: holes reused, neighbours respected, free space
// counted and joined again when blocks go.
TEST(Partition, ReusesHolesAndJoinsFreedGaps) {
    Partition partition;
    const auto a = partition.Allocate(Low(0x1000));
    const auto b = partition.Allocate(Low(0x2000));
    const auto c = partition.Allocate(Low(0x1000));
    const auto top = partition.Allocate(High(0x4000));
    ASSERT_TRUE(a && b && c && top);
    EXPECT_EQ(b.address, kBase + 0x1000);
    EXPECT_EQ(c.address, kBase + 0x3000);
    EXPECT_EQ(top.address, kEnd - 0x4000);
    EXPECT_EQ(partition.LargestFree(), kEnd - kBase - 0x8000);

    ASSERT_TRUE(partition.Free(b.id));
    EXPECT_EQ(partition.TotalFree(), kEnd - kBase - 0x6000);
    // A block that fits the hole goes there; one that does not goes above c.
    const auto small = partition.Allocate(Low(0x1800));
    EXPECT_EQ(small.address, kBase + 0x1000);
    const auto big = partition.Allocate(Low(0x2000));
    EXPECT_EQ(big.address, kBase + 0x4000);
    // The hole's rest (0x800) is too small for an aligned block of its size.
    const auto aligned = partition.Allocate(Low(0x800, 0x1000));
    EXPECT_EQ(aligned.address, kBase + 0x6000);

    // Asking for a place that is taken, or overlaps a taken one, fails.
    EXPECT_EQ(partition.Allocate(At(kBase + 0x3000, 0x100)).error, AllocError::NoSpace);
    EXPECT_EQ(partition.Allocate(At(kBase + 0x2F00, 0x200)).error, AllocError::NoSpace);
    EXPECT_EQ(partition.Allocate(At(kEnd - 0x4100, 0x200)).error, AllocError::NoSpace);
    EXPECT_TRUE(partition.Allocate(At(kBase + 0x2800, 0x800)));

    // Everything freed: one gap again, the whole partition.
    for (const auto& block : partition.Blocks()) ASSERT_TRUE(partition.Free(block.id));
    EXPECT_EQ(partition.LargestFree(), kEnd - kBase);
    EXPECT_EQ(partition.TotalFree(), kEnd - kBase);
    EXPECT_TRUE(partition.Allocate(Low(kEnd - kBase)));
}

TEST(Partition, FindsBlocksByIdAndAddress) {
    Partition partition;
    AllocRequest named = Low(0x200);
    named.name = "stack";
    named.id = 77;
    const auto given = partition.Allocate(named);
    ASSERT_TRUE(given);
    EXPECT_EQ(given.id, 77);
    EXPECT_EQ(partition.Find(77)->name, "stack");
    EXPECT_EQ(partition.HeadAddress(77), kBase);
    EXPECT_EQ(partition.BlockAt(kBase + 0x1FF)->id, 77);
    EXPECT_EQ(partition.BlockAt(kBase + 0x200), nullptr);
    EXPECT_EQ(partition.BlockAt(kBase - 1), nullptr);

    // A given id in use, or not positive, is refused and nothing is taken.
    EXPECT_EQ(partition.Allocate(named).error, AllocError::IdInUse);
    named.id = -3;
    EXPECT_EQ(partition.Allocate(named).error, AllocError::BadId);
    EXPECT_EQ(partition.Blocks().size(), 1u);

    // The partition's own ids step over the ones callers gave.
    AllocRequest one = Low(0x100);
    one.id = 1;
    ASSERT_TRUE(partition.Allocate(one));
    const auto picked = partition.Allocate(Low(0x100));
    EXPECT_EQ(picked.id, 2);

    EXPECT_TRUE(partition.Free(77));
    EXPECT_FALSE(partition.Free(77));
    EXPECT_FALSE(partition.Free(12345));
    EXPECT_EQ(partition.Find(77), nullptr);
    EXPECT_EQ(partition.HeadAddress(77), std::nullopt);
}

// Many small blocks, as thousands of thread stacks would be: every one placed until
// the partition is full, then freed in an interleaved order and joined into one gap.
TEST(Partition, FillsToTheLastGranule) {
    Partition partition(kBase, kBase + 0x100 * 20000);
    std::vector<int> ids;
    for (;;) {
        const auto result = partition.Allocate(Low(0x100));
        if (!result) {
            EXPECT_EQ(result.error, AllocError::NoSpace);
            break;
        }
        ids.push_back(result.id);
    }
    EXPECT_EQ(ids.size(), 20000u);
    EXPECT_EQ(partition.TotalFree(), 0u);
    EXPECT_EQ(partition.LargestFree(), 0u);
    for (std::size_t i = 0; i < ids.size(); i += 2) ASSERT_TRUE(partition.Free(ids[i]));
    EXPECT_EQ(partition.LargestFree(), 0x100u);
    for (std::size_t i = 1; i < ids.size(); i += 2) ASSERT_TRUE(partition.Free(ids[i]));
    EXPECT_EQ(partition.LargestFree(), 0x100u * 20000);
}

TEST(Partition, StateRoundTripsAndRejectsDamage) {
    Partition partition;
    AllocRequest named = Low(0x1000);
    named.name = "heap";
    ASSERT_TRUE(partition.Allocate(named, true));
    ASSERT_TRUE(partition.Allocate(High(0x300)));
    const auto freed = partition.Allocate(Low(0x500));
    ASSERT_TRUE(partition.Free(freed.id));
    const std::vector<ubyte> saved = partition.Save();

    Partition restored;
    ASSERT_TRUE(restored.Load(saved));
    EXPECT_EQ(restored.Save(), saved);
    EXPECT_EQ(restored.TotalFree(), partition.TotalFree());
    EXPECT_EQ(restored.Find(1)->name, "heap");
    EXPECT_TRUE(restored.Find(1)->byProgram);
    EXPECT_FALSE(restored.Find(2)->byProgram);
    // The id counter is part of the state: the next id is the same in both.
    EXPECT_EQ(restored.Allocate(Low(0x100)).id, partition.Allocate(Low(0x100)).id);

    // Every truncation fails and leaves the partition untouched.
    Partition target;
    ASSERT_TRUE(target.Allocate(Low(0x700)));
    const std::vector<ubyte> before = target.Save();
    for (std::size_t length = 0; length < saved.size(); ++length) {
        const std::vector<ubyte> cut(saved.begin(), saved.begin() + static_cast<long>(length));
        EXPECT_FALSE(target.Load(cut)) << "length " << length;
    }
    EXPECT_EQ(target.Save(), before);

    // Damaged fields: the byte offset of a little-endian word and what is written there.
    // The layout is 6 header words, then per block id, address, size, owner, name
    // length, name: the first block ("heap") at 24, the second at 48.
    struct Row {
        const char* name;
        std::size_t offset;
        uint value;
    } rows[] = {
        {"magic", 0, 0},
        {"version", 4, 2},
        {"other partition", 8, kBase + 0x100},
        {"next id zero", 16, 0},
        {"count larger than the bytes", 20, 0x10000000},
        {"block id zero", 24, 0},
        {"block address unaligned", 28, kBase + 4},
        {"block below the partition", 28, kBase - 0x100},
        {"block size zero", 32, 0},
        {"block past the end", 32, kEnd - kBase + 0x100},
        {"block size wrapping", 32, 0xFFFFFF00},
        {"owner flag not a flag", 36, 2},
        {"name length past the bytes", 40, 0xFFFFFFFF},
        {"second block overlapping the first", 52, kBase + 0x800},
        {"duplicate id", 48, 1},
    };
    for (const Row& row : rows) {
        std::vector<ubyte> bad = saved;
        for (int i = 0; i < 4; ++i) bad[row.offset + i] = static_cast<ubyte>(row.value >> (8 * i));
        EXPECT_FALSE(target.Load(bad)) << row.name;
    }
    EXPECT_EQ(target.Save(), before);
    std::vector<ubyte> longer = saved;
    longer.push_back(0);
    EXPECT_FALSE(target.Load(longer));
}

}  // namespace
