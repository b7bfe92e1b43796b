// Helpers for tests that run guest code: a clean CPU, programs placed in guest
// memory, and waits with a bound.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <thread>

#include "core/cpu.h"
#include "core/memory.h"

inline constexpr uint kProgramBase = 0x08000000;

// Places the words one after another from Address on, as a write from outside the
// guest (so translated code there is forgotten).
inline void Place(uint Address, std::initializer_list<uint> words) {
    for (uint w : words) {
        const ubyte bytes[4] = {ubyte(w), ubyte(w >> 8), ubyte(w >> 16), ubyte(w >> 24)};
        PokeMemory(Address, 4, bytes);
        Address += 4;
    }
}

// Zeroes every region, its spare bytes included, as a write from outside the guest.
inline void ClearGuestMemory() {
    for (const auto& [base, mask] :
         {std::pair{mmem_base, mmem_mask}, {vidm_base, vidm_mask}, {scrp_base, scrp_mask}}) {
        ZeroMemory(base, mask + 1);
        ZeroMemory(base + mask, kSpareBytes + 1);
    }
}

// Polls Condition until it holds or Seconds have passed; true if it held.
inline bool WaitUntil(const std::function<bool()>& Condition, double Seconds = 10.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Every test starts from a stopped CPU, cleared registers and cleared memory.
class CpuTest : public ::testing::Test {
   protected:
    void SetUp() override {
        StopCPU();
        ClearGuestMemory();
        InitCPU();
    }
    void TearDown() override { StopCPU(); }

    void StartAt(uint Address) {
        PC = Address;
        nPC = Address + 4;
    }
};
