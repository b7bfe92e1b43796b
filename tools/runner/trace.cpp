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

// What the instruction changed: the general register it names as its destination,
// or the aligned words that a store's bytes fall in.
void PrintEffect(std::FILE* Out, const Instruction* I, uint Word, uint Address) {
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
        ExecuteOne();
        PrintWord(Out, pc, word);
        PrintEffect(Out, i, word, ea);
        std::fputc('\n', Out);
        if (LastPause.cause != PauseCause::None) return RunEnd::Paused;
    }
    return RunGuestUntil(Deadline);
}
