// varnek-pause: how long PauseCPU takes to return while the CPU runs a
// one-instruction loop (a branch to itself), in the engine the core picks.
//
// usage: varnek-pause [COUNT [interp]]
// Starts the loop COUNT times (default 1000), lets it run for a moment, pauses it
// and prints
//   engine E pauses N median M us p99 P us max X us
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "core/cpu.h"
#include "core/jit/jit.h"
#include "core/memory.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count < 1) {
        std::fputs("usage: varnek-pause [COUNT [interp]]\n", stderr);
        return 2;
    }
    if (argc > 2) UseTranslator(false);
    const ubyte loop[8] = {0xFF, 0xFF, 0x00, 0x10, 0, 0, 0, 0};  // beq zero, zero, -1; nop
    PokeMemory(mmem_base, sizeof loop, loop);
    PC = mmem_base;
    nPC = mmem_base + 4;
    std::mt19937 rng(1);
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
        RunCPU();
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 800));
        const auto start = std::chrono::steady_clock::now();
        PauseCPU();
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[std::size_t(q * double(micros.size() - 1))]; };
    std::printf("engine %s pauses %d median %.1f us p99 %.1f us max %.1f us\n",
                TranslatorInUse() ? "jit" : "interp", count, at(0.5), at(0.99), micros.back());
    return 0;
}
