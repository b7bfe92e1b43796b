#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"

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
    for (const Row& row : rows) EXPECT_EQ(GetPadd(row.address), row.expect) << std::hex << row.address;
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
    EXPECT_EQ(uRead8(0x0800010A), 0);  // Size counts bytes
    WriteLarge(0x09FFFFFE, words, 4);  // the tail runs off main memory: dropped
    EXPECT_EQ(uRead16(0x09FFFFFE), 0x0100);
    EXPECT_EQ(GetPadd(0x0A000000), nullptr);
}

// Under ctest every test runs in a process of its own, so this one sees the
// memory of a fresh program.
TEST(MemoryFresh, ReadsZeroEverywhere) {
    for (uint base : {0x08000000u, 0x04000000u, 0x00010000u}) {
        const uint size = base == 0x08000000u ? 0x2000000u : base == 0x04000000u ? 0x200000u : 0x4000u;
        uint nonzero = 0;
        for (uint off = 0; off < size; off += 4) nonzero += uRead32(base + off) != 0;
        EXPECT_EQ(nonzero, 0u) << std::hex << base;
    }
}

}  // namespace
