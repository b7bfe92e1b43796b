// Table-driven instruction tests. A row places a short program, sets some of the
// CPU's state, executes a number of instructions and then checks the whole state:
// the slots that the row names must hold their values, every other slot must have
// kept the value it had before.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu_fixture.h"

// Programs of table rows start here; data of the rows lives at kProgramBase.
inline constexpr uint kCode = 0x08100000;

// A negative number as the register word that holds it.
constexpr uint Neg(int v) { return static_cast<uint>(v); }

// State slots: 0-31 the general registers, then these, then the FPRs as bit patterns.
enum : uint { kHI = 32, kLO, kCC, kPC, kNPC, kState, kF0, kSlots = kF0 + 32 };
constexpr uint Fr(uint n) { return kF0 + n; }
// The bit pattern of a float, for FPR slots.
constexpr uint Fb(float f) { return std::bit_cast<uint>(f); }

struct Slot {
    uint slot;
    uint value;
};
using Slots = std::vector<Slot>;
using State = std::array<uint, kSlots>;

inline std::string SlotName(uint s) {
    static const char* const named[] = {"HI", "LO", "CC", "PC", "nPC", "CPUState"};
    if (s >= 32 && s < kF0) return named[s - 32];
    char text[16];  // room for any uint, which -Os's checks ask for
    std::snprintf(text, sizeof text, "%c%u", s < 32 ? 'r' : 'f', s < 32 ? s : s - kF0);
    return text;
}

inline State Capture() {
    State st{};
    for (uint i = 0; i < 32; ++i) st[i] = regs[i];
    st[kHI] = HI;
    st[kLO] = LO;
    st[kCC] = CC;
    st[kPC] = PC;
    st[kNPC] = nPC;
    st[kState] = static_cast<uint>(CPUState.load());
    for (uint i = 0; i < 32; ++i) st[kF0 + i] = std::bit_cast<uint>(regsf[i]);
    return st;
}

inline void Apply(const Slots& slots) {
    for (const Slot& s : slots) {
        if (s.slot < 32)
            regs[s.slot] = s.value;
        else if (s.slot == kHI)
            HI = s.value;
        else if (s.slot == kLO)
            LO = s.value;
        else if (s.slot == kCC)
            CC = s.value;
        else if (s.slot == kPC)
            PC = s.value;
        else if (s.slot == kNPC)
            nPC = s.value;
        else if (s.slot == kState)
            CPUState.store(static_cast<int>(s.value));
        else
            regsf[s.slot - kF0] = std::bit_cast<float>(s.value);
    }
}

struct Row {
    const char* name;
    std::vector<uint> program;  // placed at kCode, where execution starts
    Slots before;
    Slots after;  // PC and nPC, unless named, after steps sequential advances
    int steps = 1;
    std::vector<uint> nanIn = {};  // FPRs expected to hold some NaN, whatever its pattern
    std::string output = "";       // what the steps print
};

// Runs one row from a reset CPU; memory outside the program is the caller's.
inline void RunRow(const Row& row) {
    SCOPED_TRACE(row.name);
    StopCPU();
    InitCPU();
    uint a = kCode;
    for (uint w : row.program) {
        uWrite32(a, w);
        a += 4;
    }
    PC = kCode;
    nPC = kCode + 4;
    Apply(row.before);
    State expect = Capture();
    expect[kPC] = kCode + 4 * static_cast<uint>(row.steps);
    expect[kNPC] = expect[kPC] + 4;
    for (const Slot& s : row.after) expect[s.slot] = s.value;
    testing::internal::CaptureStdout();
    for (int i = 0; i < row.steps; ++i) ExecuteOne();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.output);
    const State got = Capture();
    for (uint s = 0; s < kSlots; ++s) {
        bool nanWanted = false;
        for (uint f : row.nanIn) nanWanted |= s == Fr(f);
        if (nanWanted) {
            EXPECT_TRUE(std::isnan(std::bit_cast<float>(got[s]))) << SlotName(s);
            continue;
        }
        EXPECT_EQ(got[s], expect[s])
            << SlotName(s) << std::hex << " got 0x" << got[s] << " want 0x" << expect[s];
    }
}

inline std::string UnknownText(uint word) {
    char text[64];
    std::snprintf(text, sizeof text, "ERROR : Unknown Instruction: %x", word);
    return text;
}

// A conditional branch at kCode with offset 2, its delay slot counting in r2, the
// fall-through word at +8 counting in r3 and the target at +12 counting in r5.
enum class Outcome { Taken, NotTaken, Skipped };

struct BranchCase {
    const char* name;
    uint word;  // the branch, encoded with offset 2
    Slots before;
    Outcome outcome;
    bool links = false;  // a link form: r31 = kCode + 8 whatever the outcome
};

inline Row BranchRow(const BranchCase& c, uint addiu2, uint addiu3, uint addiu5) {
    Row row{c.name, {c.word, addiu2, addiu3, addiu5}, c.before, {}, 3};
    switch (c.outcome) {
        case Outcome::Taken:  // branch, delay slot, target
            row.after = {{2, 1}, {5, 1}, {kPC, kCode + 16}, {kNPC, kCode + 20}};
            break;
        case Outcome::NotTaken:  // branch, delay slot, fall-through
            row.after = {{2, 1}, {3, 1}, {kPC, kCode + 12}, {kNPC, kCode + 16}};
            break;
        case Outcome::Skipped:  // branch, then past the delay slot
            row.after = {{3, 1}, {5, 1}, {kPC, kCode + 16}, {kNPC, kCode + 20}};
            break;
    }
    if (c.links) row.after.push_back({31, kCode + 8});
    return row;
}
