#include "runner/trace.h"

#include <string>

#include "core/cpu.h"
#include "core/cpu/disasm.h"
#include "core/cpu/fields.h"
#include "core/cpu/table.h"
#include "core/memory.h"
#include "runner/run.h"

namespace {

void PrintWord(std::FILE* Out, uint Address, uint Word) {
    std::fprintf(Out, "%08x  %08x  %s", Address, Word, Disassemble(Word, Address).c_str());
}

// Whether the instruction writes HI and LO: the multiplies and divides (the
// multiply-accumulates among them) write both, MTHI and MTLO one.
struct HiLoWrites {
    bool hi, lo;
};
HiLoWrites HiLoOf(const Instruction* I) {
    if (!I) return {false, false};
    const std::string m = I->mnemonic;
    for (const char* both : {"mult", "div", "madd", "msub"})
        if (m.rfind(both, 0) == 0) return {true, true};
    return {m == "mthi", m == "mtlo"};
}

// What the instruction changed: the general register it names as its destination,
// HI and LO, or the aligned words that a store's bytes fall in. HI and LO show too
// where their values changed, whatever the instruction.
void PrintEffect(std::FILE* Out, const Instruction* I, uint Word, uint Address, uint OldHi,
                 uint OldLo) {
    const HiLoWrites w = HiLoOf(I);
    if (w.hi || HI != OldHi) std::fprintf(Out, "  hi = %08x", HI);
    if (w.lo || LO != OldLo) std::fprintf(Out, "  lo = %08x", LO);
    if (!I) return;
    // Register 0 keeps reading zero, whatever names it.
    if (const int r = DestinationOf(*I, Word); r > 0) {
        std::fprintf(Out, "  %s = %08x", kGprNames[r], regs[r]);
        return;
    }
    if (!IsStore(I->access)) return;
    const uint first = Address & ~3u, last = (Address + WidthOf(I->access) - 1) & ~3u;
    const bool whole = IsUnaligned(I->access);  // SWL and SWR stay inside one word
    for (uint a = first;; a += 4) {
        std::fprintf(Out, "  [%08x] = %08x", a, uRead32(a));
        if (whole || a == last) break;
    }
}

}  // namespace

void PrintDisassembly(std::FILE* Out, uint Address, uint Count) {
    for (uint n = 0; n < Count; ++n, Address += 4) {
        PrintWord(Out, Address, uRead32(Address));
        std::fputc('\n', Out);
    }
}

std::optional<RunEnd> TraceGuest(std::FILE* Out, std::uint64_t Limit,
                                 std::optional<RunClock::time_point> Deadline) {
    LastPause = {};
    for (std::uint64_t lines = 0; lines < Limit; ++lines) {
        if (Deadline && RunClock::now() >= *Deadline) return RunEnd::Timeout;
        const uint pc = PC, word = uRead32(pc);
        const Instruction* i = Decode(word);
        const uint ea = regs[rs(word)] + simm(word);
        const uint hi = HI, lo = LO;
        ExecuteOne();
        // A fetch refused outside memory executed nothing: it gets no line.
        if (LastPause.cause == PauseCause::OutsideMemory) return RunEnd::Paused;
        PrintWord(Out, pc, word);
        PrintEffect(Out, i, word, ea, hi, lo);
        std::fputc('\n', Out);
        if (LastPause.cause != PauseCause::None) return RunEnd::Paused;
    }
    std::fprintf(Out, "trace cut here: --trace-limit %llu reached; the run goes on untraced\n",
                 static_cast<unsigned long long>(Limit));
    return RunGuestUntil(Deadline);
}
