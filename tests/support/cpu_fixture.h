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

// Places the words one after another from Address on.
inline void Place(uint Address, std::initializer_list<uint> words) {
    for (uint w : words) {
        uWrite32(Address, w);
        Address += 4;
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
        std::memset(mmem, 0, sizeof mmem);
        std::memset(scrp, 0, sizeof scrp);
        std::memset(vidm, 0, sizeof vidm);
        InitCPU();
    }
    void TearDown() override { StopCPU(); }

    void StartAt(uint Address) {
        PC = Address;
        nPC = Address + 4;
    }
};
