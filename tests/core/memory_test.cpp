#include "core/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class Memory : public ::testing::Test {
   protected:
    void SetUp() override {
        std::memset(mmem, 0, sizeof mmem);
        std::memset(vidm, 0, sizeof vidm);
        std::memset(scrp, 0, sizeof scrp);
    }
};

TEST_F(Memory, DecodesByTopByteAndMask) {
    struct Row {
        uint address;
        const ubyte* expect;
    } rows[] = {
        {0x08000000, mmem},
        {0x09FFFFFF, mmem + 0x1FFFFFF},
        {0x09000000, mmem + 0x1000000},
        {0x00000000, scrp},
        {0x00010000, scrp},
        {0x00013FFF, scrp + 0x3FFF},
        {0x00014000, scrp},
        {0x00FFFFFF, scrp + 0x3FFF},
        {0x04000000, vidm},
        {0x04200000, vidm},
        {0x041FFFFF, vidm + 0x1FFFFF},
        {0x04FFFFFF, vidm + 0x1FFFFF},
        {0x01000000, nullptr},
        {0x03FFFFFF, nullptr},
        {0x05000000, nullptr},
        {0x07FFFFFF, nullptr},
        {0x0A000000, nullptr},
        {0x44000000, nullptr},
        {0x48000000, nullptr},
        {0x88000000, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GetPadd(row.address), row.expect) << std::hex << row.address;
}

TEST_F(Memory, LittleEndianAndUnaligned) {
    Write32(0x08000000, 0x11223344);
    EXPECT_EQ(uRead8(0x08000000), 0x44);
    EXPECT_EQ(uRead16(0x08000002), 0x1122);
    EXPECT_EQ(uRead32(0x08000001), 0x00112233u);
    EXPECT_EQ(mmem[0], 0x44);
    EXPECT_EQ(mmem[3], 0x11);
    uWrite32(0x08000005, 0xA1B2C3D4);  // no alignment: bytes 5 to 8
    EXPECT_EQ(mmem[5], 0xD4);
    EXPECT_EQ(mmem[8], 0xA1);
    EXPECT_EQ(uRead16(0x08000007), 0xA1B2);
}

TEST_F(Memory, SignedAndUnsignedForms) {
    uWrite8(0x08000010, 0x80);
    EXPECT_EQ(Read8(0x08000010), -128);
    EXPECT_EQ(uRead8(0x08000010), 128);
    uWrite16(0x08000020, 0x8000);
    EXPECT_EQ(Read16(0x08000020), -32768);
    EXPECT_EQ(uRead16(0x08000020), 32768);
    uWrite32(0x08000030, 0x80000000u);
    EXPECT_EQ(Read32(0x08000030), INT32_MIN);
    EXPECT_EQ(uRead32(0x08000030), 0x80000000u);
}

TEST_F(Memory, WritersStoreLowBitsOnly) {
    uWrite32(0x08000040, 0xFFFFFFFF);
    Write16(0x08000040, static_cast<short>(0x12345678 & 0xFFFF));
    EXPECT_EQ(uRead32(0x08000040), 0xFFFF5678u);
    Write8(0x08000040, static_cast<signed char>(0x1FF & 0xFF));
    EXPECT_EQ(uRead32(0x08000040), 0xFFFF56FFu);
    uWrite8(0x08000044, 0xAB);
    uWrite16(0x08000046, 0xCDEF);
    EXPECT_EQ(uRead32(0x08000044), 0xCDEF00ABu);
}

TEST_F(Memory, MirrorsShareStorage) {
    uWrite32(0x00010000, 0xDEADBEEF);
    EXPECT_EQ(uRead32(0x00000000), 0xDEADBEEFu);
    EXPECT_EQ(uRead32(0x00014000), 0xDEADBEEFu);
    uWrite16(0x04200002, 0x1234);
    EXPECT_EQ(uRead16(0x04000002), 0x1234);
}

TEST_F(Memory, NoStorageReadsZeroAndDropsWrites) {
    for (uint address : {0x0A000000u, 0x44000000u, 0x88000000u, 0x01234567u, 0xFFFFFFFCu}) {
        uWrite32(address, 0xFFFFFFFF);
        Write16(address, -1);
        uWrite8(address, 0xFF);
        EXPECT_EQ(uRead32(address), 0u) << std::hex << address;
        EXPECT_EQ(Read16(address), 0) << std::hex << address;
        EXPECT_EQ(Read8(address), 0) << std::hex << address;
    }
    // Nothing reached any region either.
    for (const ubyte* region : {mmem, vidm, scrp}) EXPECT_EQ(region[0], 0);
}

// A word or halfword starting in a region's last bytes stays in the array: its
// tail lands in the spare bytes, readable only from the same start address.
TEST_F(Memory, AccessesPastTheLastByteStayInStorage) {
    struct Row {
        uint last;
        ubyte* region;
        uint size;
    } rows[] = {
        {0x09FFFFFF, mmem, 0x2000000},
        {0x041FFFFF, vidm, 0x200000},
        {0x00013FFF, scrp, 0x4000},
    };
    for (const Row& row : rows) {
        uWrite32(row.last, 0x44332211);
        EXPECT_EQ(row.region[row.size - 1], 0x11) << std::hex << row.last;
        EXPECT_EQ(uRead32(row.last), 0x44332211u) << std::hex << row.last;
        EXPECT_EQ(uRead16(row.last - 1), 0x1100) << std::hex << row.last;
        EXPECT_EQ(row.region[0], 0) << "no wrap to the first byte " << std::hex << row.last;
        uWrite16(row.last, 0xBBAA);
        EXPECT_EQ(uRead16(row.last), 0xBBAA);
    }
}

TEST_F(Memory, WriteLargeStoresBytesThroughTheMap) {
    const uint words[] = {0x03020100, 0x07060504, 0x0B0A0908};
    WriteLarge(0x08000100, words, 10);
    for (uint i = 0; i < 10; ++i) EXPECT_EQ(uRead8(0x08000100 + i), i);
    EXPECT_EQ(uRead32(0x08000104), words[1]);  // a word lands as Write32 stores it
    EXPECT_EQ(uRead8(0x0800010A), 0);          // Size counts bytes
    WriteLarge(0x09FFFFFE, words, 4);          // the tail runs off main memory: dropped
    EXPECT_EQ(uRead16(0x09FFFFFE), 0x0100);
    EXPECT_EQ(GetPadd(0x0A000000), nullptr);
}

// The debug access takes a region's own addresses and, for up to four bytes, what
// a guest access there takes: the spare bytes after a region's last byte.
TEST_F(Memory, DebugReachFollowsTheGuestsAccesses) {
    struct Row {
        uint address, length, reach;
        const char* region;  // RegionOf, or null
    } rows[] = {
        {0x08000000, 16, 16, "main memory"},
        {0x09FFFFFC, 8, 4, "main memory"},  // a long read ends at the region's end
        {0x09FFFFFE, 4, 4, "main memory"},  // a word there takes two spare bytes
        {0x09FFFFFF, 4, 4, "main memory"},
        {0x09FFFFFF, 5, 1, "main memory"},
        {0x00013FFE, 4, 4, "scratchpad"},
        {0x00013FFC, 8, 4, "scratchpad"},
        {0x041FFFFD, 3, 3, "video memory"},
        {0x04000000, 0x200000, 0x200000, "video memory"},
        {0x00000000, 4, 0, nullptr},  // mirrors are not the regions' own addresses
        {0x00014000, 4, 0, nullptr},
        {0x04200000, 4, 0, nullptr},
        {0x0000FFFF, 4, 0, nullptr},
        {0x0A000000, 1, 0, nullptr},
        {0x07FFFFFC, 4, 0, nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MemoryReach(row.address, row.length), row.reach) << std::hex << row.address;
        const MemoryRegion* r = RegionOf(row.address);
        EXPECT_STREQ(r ? r->name : nullptr, row.region) << std::hex << row.address;
    }
    EXPECT_TRUE(FitsMemoryRegion(0x09FFFFFC, 4));
    EXPECT_FALSE(FitsMemoryRegion(0x09FFFFFE, 4));  // strict: no spare bytes
    EXPECT_TRUE(FitsMemoryRegion(0x08000000, 0x2000000));
    EXPECT_FALSE(FitsMemoryRegion(0x0A000000, 0));
}

TEST_F(Memory, PlacesDecodeMirrorsAndSpareBytes) {
    struct Row {
        uint address;
        const char* region;
        uint offset;
    } rows[] = {
        {0x08000010, "main memory", 0x10},       // no mirror
        {0x09FFFFFF, "main memory", 0x1FFFFFF},  // its last byte
        {0x00000010, "scratchpad", 0x10},        // a mirror: the byte of 0x00010010
        {0x00014004, "scratchpad", 0x4},         // a mirror past its end
        {0x04200008, "video memory", 0x8},       // a mirror
    };
    for (const Row& row : rows) {
        const auto place = PlaceOf(row.address);
        ASSERT_TRUE(place) << std::hex << row.address;
        EXPECT_STREQ(place->region->name, row.region) << std::hex << row.address;
        EXPECT_EQ(place->offset, row.offset) << std::hex << row.address;
    }
    EXPECT_FALSE(PlaceOf(0x0A000000));
    EXPECT_FALSE(PlaceOf(0x88000000));
}

// What a tool reads and writes is what the guest reads and writes at that address.
TEST_F(Memory, DebugCopiesSeeWhatTheGuestSees) {
    for (uint last : {0x09FFFFFEu, 0x041FFFFEu, 0x00013FFEu}) {
        uWrite32(last, 0x44332211);
        ubyte got[4] = {};
        ASSERT_TRUE(PeekMemory(last, 4, got)) << std::hex << last;
        EXPECT_EQ(got[0] | got[1] << 8 | got[2] << 16 | uint(got[3]) << 24, 0x44332211u);
        const ubyte put[4] = {0xAA, 0xBB, 0xCC, 0xDD};
        ASSERT_TRUE(PokeMemory(last, 4, put)) << std::hex << last;
        EXPECT_EQ(uRead32(last), 0xDDCCBBAAu) << std::hex << last;
        EXPECT_EQ(uRead8(last + 2 - RegionOf(last)->size), 0) << "no wrap " << std::hex << last;
        ASSERT_TRUE(ZeroMemory(last, 4));
        EXPECT_EQ(uRead32(last), 0u);
    }
    const ubyte block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(PokeMemory(0x08000100, 8, block));
    EXPECT_EQ(uRead32(0x08000104), 0x08070605u);

    // Refused ranges copy nothing.
    const ubyte ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ubyte out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    for (uint address : {0x09FFFFFCu, 0x00000000u, 0x0A000000u}) {
        EXPECT_FALSE(PokeMemory(address, 8, ones)) << std::hex << address;
        EXPECT_FALSE(ZeroMemory(address, 8)) << std::hex << address;
        EXPECT_FALSE(PeekMemory(address, 8, out)) << std::hex << address;
    }
    EXPECT_EQ(uRead32(0x09FFFFFC), 0u);
    EXPECT_EQ(uRead32(0x00010000), 0u);
    EXPECT_EQ(out[0], 9);
    EXPECT_TRUE(PeekMemory(0x0A000000, 0, out));  // nothing to copy
}

// The memory of a fresh program: checked in a process started for this test
// alone, since other tests of this program write memory when run in one process.
TEST(MemoryFresh, ReadsZeroEverywhere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto nonzeroWords = [] {
        uint nonzero = 0;
        for (uint base : {0x08000000u, 0x04000000u, 0x00010000u}) {
            const uint size = base == 0x08000000u   ? 0x2000000u
                              : base == 0x04000000u ? 0x200000u
                                                    : 0x4000u;
            for (uint off = 0; off < size; off += 4) nonzero += uRead32(base + off) != 0;
        }
        return nonzero;
    };
    EXPECT_EXIT(std::exit(nonzeroWords() == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
