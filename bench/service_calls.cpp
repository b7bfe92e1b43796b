// How long 100,000 calls of a system service that does not block take, in each
// engine, against the figure they should stay well under (50 ms).
#include <chrono>
#include <cstdio>

#include "asm.h"
#include "core/jit/jit.h"
#include "hle/run.h"
#include "psp_image.h"

// Builds one guest image whose loop makes the calls, then loads it afresh and runs it first with
// the translator off, then on. The clock covers only the run, not the load. The exit status is 0
// when both times meet the reference, 2 when either misses it and 1 when a load or run fails.
int main() {
    using namespace asm_;
    constexpr uint kCalls = 100000;
    constexpr double kReferenceMs = 50;
    PspImageSpec s;
    s.imports = {{"ThreadManForUser", {"sceKernelGetThreadId"}},
                 {"LoadExecForUser", {"sceKernelExitGame"}}};
    s.code = [](const auto& Stub) {
        // Register 16 counts down from 100000 (0x186A0: lui 1, ori 0x86A0). The decrement sits in
        // the delay slot of the call; bne's -3 counts from its own delay slot, so it lands on the
        // jal.
        return std::vector<uint>{lui(16, kCalls >> 16),
                                 ori(16, 16, kCalls & 0xFFFF),
                                 jal(Stub("sceKernelGetThreadId")),
                                 addiu(16, 16, -1),
                                 bne(16, 0, -3),
                                 nop(),
                                 jal(Stub("sceKernelExitGame")),
                                 nop()};
    };
    const std::vector<ubyte> image = BuildPspImage(s);
    bool met = true;
    for (bool jit : {false, true}) {
        std::string error;
        UseTranslator(jit);
        if (!LoadPspProgram(image, {}, error)) {
            std::fprintf(stderr, "service_calls: %s\n", error.c_str());
            return 1;
        }
        PspLimits limits;
        limits.translate = jit;
        const auto start = std::chrono::steady_clock::now();
        const PspRunEnd end = RunPspProgram(limits);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // A run that stopped early made fewer calls, so its time would mean nothing.
        if (end.stop != PspStop::Exit) {
            std::fprintf(stderr, "service_calls: the program did not end as it should: %s\n",
                         end.line.c_str());
            return 1;
        }
        const bool ok = ms < kReferenceMs;
        met = met && ok;
        std::printf("%-6s %u service calls: %.1f ms (reference: well under %.0f ms): %s\n",
                    jit ? "jit" : "interp", kCalls, ms, kReferenceMs, ok ? "met" : "NOT MET");
    }
    return met ? 0 : 2;
}
