// The paths on which the CPU pauses itself for a fault or a BREAK or trap, and the
// record of why; all of them out of the loop's way.
#include "core/cpu.h"
#include "core/cpu/groups.h"
#include "core/memory.h"
#include "tools/log.h"

PauseRecord LastPause;
std::atomic<bool> StopOnFault{false};

namespace {

// A fetch refused under StopOnFault hands the loop this word instead, which no
// group recognises, so that the loop takes its unrecognised path, changes nothing
// and ends there; FetchRefused tells that path the word was never in memory. Only
// the executing loop touches it.
constexpr uint kRefusedFetchWord = 0xFC000000;  // opcode 63
bool FetchRefused = false;

}  // namespace

[[gnu::noinline, gnu::cold]] void PauseFor(PauseCause Cause, uint Address, uint Word) {
    LastPause = {Cause, Address, Word};
    PauseCPU();
}

[[gnu::noinline]] uint FetchOutsideMain(uint Address) {
    if (StopOnFault.load(std::memory_order_relaxed) && !IsRegionAddress(Address)) [[unlikely]] {
        FetchRefused = true;
        return kRefusedFetchWord;
    }
    return uRead32(Address);
}

[[gnu::noinline, gnu::cold]] void Unrecognised(uint op) {
    if (FetchRefused) {
        FetchRefused = false;
        PauseFor(PauseCause::OutsideMemory, 0, 0);
        return;
    }
    printunknowninst(op);
    if (StopOnFault.load(std::memory_order_relaxed)) PauseFor(PauseCause::Unrecognised, 0, op);
}
