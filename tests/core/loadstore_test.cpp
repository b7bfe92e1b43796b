// Loads and stores, the unaligned-word forms among them, on eight data bytes at
// kProgramBase.
#include <array>

#include "asm.h"
#include "cpu_table.h"

namespace {

using namespace asm_;

using Bytes = std::array<ubyte, 8>;
constexpr uint D = kProgramBase;
constexpr Bytes kData = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

struct MemRow {
    Row row;
    Bytes after = kData;  // the data bytes after the row, all eight checked
    Bytes before = kData;
};

void RunMemRow(const MemRow& m) {
    for (uint i = 0; i < 8; ++i) uWrite8(D + i, m.before[i]);
    RunRow(m.row);
    Bytes got{};
    for (uint i = 0; i < 8; ++i) got[i] = uRead8(D + i);
    EXPECT_EQ(got, m.after) << m.row.name;
}

class LoadStore : public CpuTest {};

TEST_F(LoadStore, WidthsSignsAndAddresses) {
    const Bytes signs = {0x80, 0x80, 0x00, 0x80, 0, 0, 0, 0};
    const uint rt = 0x12345678;
    const MemRow rows[] = {
        {{"lb sign-extends", {lb(2, 0, 4)}, {{4, D}}, {{2, 0xFFFFFF80}}}, signs, signs},
        {{"lbu zero-extends", {lbu(2, 0, 4)}, {{4, D}}, {{2, 0x80}}}, signs, signs},
        {{"lh sign-extends", {lh(2, 2, 4)}, {{4, D}}, {{2, 0xFFFF8000}}}, signs, signs},
        {{"lhu zero-extends", {lhu(2, 2, 4)}, {{4, D}}, {{2, 0x8000}}}, signs, signs},
        {{"lw", {lw(2, 4, 4)}, {{4, D}}, {{2, 0x88776655}}}},
        {{"lwu is lw", {I(39, 4, 2, 4)}, {{4, D}}, {{2, 0x88776655}}}},
        {{"offset 0xFFF0 is -16", {lw(2, -16, 4)}, {{4, D + 16}}, {{2, 0x44332211}}}},
        {{"lw at EA & 3 = 2", {lw(2, 2, 4)}, {{4, D}}, {{2, 0x66554433}}}},
        {{"lh at an odd address", {lh(2, 1, 4)}, {{4, D}}, {{2, 0x3322}}}},
        {{"lw with rt = base", {lw(4, 0, 4)}, {{4, D}}, {{4, 0x44332211}}}},
        {{"load into r0", {lw(0, 0, 4)}, {{4, D}}, {}}},
        {{"sb stores the low byte", {sb(5, 1, 4)}, {{4, D}, {5, rt}}, {}},
         {0x11, 0x78, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {{"sh at an odd address", {sh(5, 3, 4)}, {{4, D}, {5, rt}}, {}},
         {0x11, 0x22, 0x33, 0x78, 0x56, 0x66, 0x77, 0x88}},
        {{"sw little-endian", {sw(5, 2, 4)}, {{4, D}, {5, rt}}, {}},
         {0x11, 0x22, 0x78, 0x56, 0x34, 0x12, 0x77, 0x88}},
        // The loaded word is there for the next instruction, here the delay slot's target.
        {{"load in a delay slot",
          {beq(0, 0, 1), lw(2, 0, 4), addu(3, 2, 0)},
          {{4, D}},
          {{2, 0x44332211}, {3, 0x44332211}, {kPC, kCode + 12}, {kNPC, kCode + 16}},
          3}},
    };
    for (const MemRow& m : rows) RunMemRow(m);
}

TEST_F(LoadStore, BaseWrapsToTheScratchpad) {
    // 0xFFFFFFFF + 1 is address 0, the scratchpad's first byte, which lbu reads back.
    RunRow({"wrap", {sb(5, 1, 4), lbu(6, 0, 0)}, {{4, 0xFFFFFFFF}, {5, 0x5A}}, {{6, 0x5A}}, 2});
    EXPECT_EQ(scrp[0], 0x5A);
}

TEST_F(LoadStore, UnalignedWords) {
    const uint rt = 0xAABBCCDD;
    const Slots before = {{4, D}, {5, rt}};
    const MemRow rows[] = {
        {{"lwl k0", {lwl(5, 0, 4)}, before, {{5, 0x11BBCCDD}}}},
        {{"lwl k1", {lwl(5, 1, 4)}, before, {{5, 0x2211CCDD}}}},
        {{"lwl k2", {lwl(5, 2, 4)}, before, {{5, 0x332211DD}}}},
        {{"lwl k3", {lwl(5, 3, 4)}, before, {{5, 0x44332211}}}},
        {{"lwl next word k0", {lwl(5, 4, 4)}, before, {{5, 0x55BBCCDD}}}},
        {{"lwr k0", {lwr(5, 0, 4)}, before, {{5, 0x44332211}}}},
        {{"lwr k1", {lwr(5, 1, 4)}, before, {{5, 0xAA443322}}}},
        {{"lwr k2", {lwr(5, 2, 4)}, before, {{5, 0xAABB4433}}}},
        {{"lwr k3", {lwr(5, 3, 4)}, before, {{5, 0xAABBCC44}}}},
        // LWL at X+3 and LWR at X load the four bytes from X.
        {{"lwl+lwr at 1", {lwl(5, 4, 4), lwr(5, 1, 4)}, before, {{5, 0x55443322}}, 2}},
        {{"lwl+lwr at 3", {lwl(5, 6, 4), lwr(5, 3, 4)}, before, {{5, 0x77665544}}, 2}},
        {{"lwl into r0", {lwl(0, 1, 4)}, before, {}}},
        // With rt = base the address uses the old base and the merge keeps its other bytes.
        {{"lwl with rt = base", {lwl(4, 1, 4)}, before, {{4, 0x22110000}}}},
        {{"lwr with rt = base", {lwr(4, 2, 4)}, before, {{4, 0x08004433}}}},
        {{"swl k0", {swl(5, 0, 4)}, before, {}}, {0xAA, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {{"swl k1", {swl(5, 1, 4)}, before, {}}, {0xBB, 0xAA, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {{"swl k2", {swl(5, 2, 4)}, before, {}}, {0xCC, 0xBB, 0xAA, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {{"swl k3", {swl(5, 3, 4)}, before, {}}, {0xDD, 0xCC, 0xBB, 0xAA, 0x55, 0x66, 0x77, 0x88}},
        {{"swr k0", {swr(5, 0, 4)}, before, {}}, {0xDD, 0xCC, 0xBB, 0xAA, 0x55, 0x66, 0x77, 0x88}},
        {{"swr k1", {swr(5, 1, 4)}, before, {}}, {0x11, 0xDD, 0xCC, 0xBB, 0x55, 0x66, 0x77, 0x88}},
        {{"swr k2", {swr(5, 2, 4)}, before, {}}, {0x11, 0x22, 0xDD, 0xCC, 0x55, 0x66, 0x77, 0x88}},
        {{"swr k3", {swr(5, 3, 4)}, before, {}}, {0x11, 0x22, 0x33, 0xDD, 0x55, 0x66, 0x77, 0x88}},
        // SWL at X+3 and SWR at X store the register at X to X+3.
        {{"swl+swr at 1", {swl(5, 4, 4), swr(5, 1, 4)}, before, {}, 2},
         {0x11, 0xDD, 0xCC, 0xBB, 0xAA, 0x66, 0x77, 0x88}},
    };
    for (const MemRow& m : rows) RunMemRow(m);
}

}  // namespace
