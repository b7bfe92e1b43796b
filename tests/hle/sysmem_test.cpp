// The program's blocks of the user partition, through the calls.
#include <gtest/gtest.h>

#include "call_service.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/partition.h"

namespace {

// Exercises partition memory allocation through the guest-facing calls and checks the addresses,
// sizes and error codes they return. Small wrappers pass each request to Call32, and the fixture
// resets the kernel so that every test starts from the same free range. Within a test the
// allocations build on each other, so the order of rows and calls decides the expected addresses.
// Only the stacks and the block list go to the kernel's own interface directly.
constexpr const char* kSysMem = "SysMemUserForUser";
constexpr uint kName = 0x09F00000;
// The user partition less the kernel's first 16 KiB.
constexpr uint kFree = 0x0A000000 - 0x08804000;

uint Alloc(uint partition, uint type, uint size, uint address = 0) {
    return Call32(kSysMem, "sceKernelAllocPartitionMemory",
                  {partition, kName, type, size, address});
}
uint Head(uint id) { return Call32(kSysMem, "sceKernelGetBlockHeadAddr", {id}); }
uint Free(uint id) { return Call32(kSysMem, "sceKernelFreePartitionMemory", {id}); }
uint MaxFree() { return Call32(kSysMem, "sceKernelMaxFreeMemSize", {}); }

class SysMemTest : public testing::Test {
   protected:
    void SetUp() override {
        hle::ResetKernel();
        // The allocation call takes the name as a guest address, so the string has to be in guest
        // memory before any Alloc.
        PutGuestString(kName, "block");
    }
};

TEST_F(SysMemTest, BlocksPlacedAsAsked) {
    EXPECT_EQ(MaxFree(), kFree);
    struct Row {
        const char* name;
        // For types 3 and 4, address holds the alignment: after "low" ends at 0x08805000, rounding
        // up to 0x10000 gives 0x08810000.
        uint partition, type, size, address;
        uint head;  // 0: refused with error
        uint error = 0;
    } rows[] = {
        {"low", 2, 0, 0x1000, 0, 0x08804000},
        {"high", 2, 1, 0x1000, 0, 0x09FFF000},
        {"at an address", 2, 2, 0x2000, 0x09000000, 0x09000000},
        {"low aligned", 2, 3, 0x100, 0x10000, 0x08810000},
        {"high aligned", 2, 4, 0x100, 0x100000, 0x09F00000},
        {"the user alias", 6, 0, 0x100, 0, 0x08805000},
        {"kernel partition", 1, 0, 0x100, 0, 0, 0x800200D1},
        {"no such partition", 3, 0, 0x100, 0, 0, 0x800200D6},
        {"no such type", 2, 5, 0x100, 0, 0, 0x800200D8},
        {"alignment not a power of two", 2, 3, 0x100, 0x3000, 0, 0x800200E4},
        {"larger than what is free", 2, 0, kFree, 0, 0, 0x800200D9},
        {"size zero", 2, 0, 0, 0, 0, 0x800200D9},
        {"at the kernel's memory", 2, 2, 0x100, 0x08800000, 0, 0x800200D9},
        {"at an address outside", 2, 2, 0x100, 0x0A000000, 0, 0x800200D9},
        {"at a taken address", 2, 2, 0x100, 0x09001000, 0, 0x800200D9},
    };
    // Rows share one kernel, and accepted blocks stay allocated. The last row is refused because
    // 0x09001000 lies inside the 0x2000 bytes taken at 0x09000000.
    for (const Row& row : rows) {
        const uint id = Alloc(row.partition, row.type, row.size, row.address);
        if (row.error) {
            EXPECT_EQ(id, row.error) << row.name;
        } else {
            EXPECT_LT(static_cast<int>(id), 0x7FFFFFFF) << row.name;
            // Error codes such as 0x800200D9 have the top bit set, so they are negative as int and
            // fail here.
            EXPECT_GT(static_cast<int>(id), 0) << row.name;
            EXPECT_EQ(Head(id), row.head) << row.name;
        }
    }
    // The six accepted blocks take 0x4300 bytes; refused rows must take nothing. The total is used
    // because the blocks split the free space.
    EXPECT_EQ(Call32(kSysMem, "sceKernelTotalFreeMemSize", {}),
              kFree - 0x1000 - 0x1000 - 0x2000 - 0x100 - 0x100 - 0x100);
}

TEST_F(SysMemTest, FreesOnlyTheProgramsOwnBlocks) {
    const uint id = Alloc(2, 0, 0x1000);
    EXPECT_EQ(Free(id), 0u);
    EXPECT_EQ(Free(id), 0x800200CBu);
    EXPECT_EQ(Head(id), 0x800200CBu);
    EXPECT_EQ(MaxFree(), kFree);
    // The kernel's block and a thread's stack: not the program's to free or ask about.
    int stack = 0;
    ASSERT_NE(hle::AllocateStack(0x4000, stack), 0u);
    for (const hle::MemoryBlock& block : hle::UserPartition().Blocks()) {
        EXPECT_EQ(Free(static_cast<uint>(block.id)), 0x800200CBu) << block.name;
        EXPECT_EQ(Head(static_cast<uint>(block.id)), 0x800200CBu) << block.name;
    }
    // Still two blocks, so the refused frees removed nothing.
    EXPECT_EQ(hle::UserPartition().Blocks().size(), 2u);
    EXPECT_EQ(Free(0), 0x800200CBu);
    EXPECT_EQ(Free(0xFFFFFFFF), 0x800200CBu);
}

// The C library's heap of "all but N KiB": the largest free block less N KiB, in one
// allocation, leaving exactly N KiB for the threads it makes later.
TEST_F(SysMemTest, HeapOfAllButSomeKilobytes) {
    const uint max = MaxFree();
    const uint id = Alloc(2, 0, max - 512 * 1024);
    ASSERT_LT(static_cast<int>(id), 0x7FFFFFFF);
    ASSERT_GT(static_cast<int>(id), 0);
    EXPECT_EQ(Head(id), 0x08804000u);
    // From 24560 KiB free, the heap takes 24048 and ends at 0x09F80000.
    EXPECT_EQ(MaxFree(), 512u * 1024);
    int stack = 0;
    EXPECT_NE(hle::AllocateStack(0x40000, stack), 0u);
    // The stack took 256 KiB of the 512 left, so this no longer fits.
    EXPECT_EQ(Alloc(2, 0, 512 * 1024), 0x800200D9u);
}

}  // namespace
