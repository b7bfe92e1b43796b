// The translating engine: guest code compiled block by block to host code, run
// out of a bounded cache. It gives the interpreter's results at every point where
// a caller can look (the end of a run), only faster; the interpreter stays the
// reference and executes whatever the translator leaves to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types.h"

// Whether this host can run translated code: x86-64 Linux and 64-bit Windows, once
// the code memory could be set up.
bool TranslatorAvailable();

// Which engine executes runs (single steps always go through the interpreter): the
// translator by default, taken only where TranslatorAvailable().
void UseTranslator(bool On);
bool TranslatorInUse();

// Code is translated at its Arrival-th arrival at a block start (1 to 255): by
// default once translating it costs less than interpreting it further would (a word
// costs about as much to translate as a hundred interpreted executions of it, and a
// block's later words are reached more often than its start), so that code run a
// few times is only interpreted; 1 translates everything at once, as tests that
// compare the engines want.
inline constexpr unsigned kDefaultTranslateAt = 64;
void TranslateAtArrival(unsigned Arrival);

// Runs guest code on this thread, translated where it can be, until the stop
// request is seen at a block's entry; like CPULoop, it leaves the register file,
// PC, nPC, HI, LO and OpCode in the globals. Its first instruction executes
// whatever the stops below say, unless ChecksFirst (a run that SYSCALL started
// goes on where the guest was, so a stop there still stops it).
void TranslatedLoop(bool ChecksFirst = false);

// The addresses a translated run stops at, as at a breakpoint: the CPU thread
// pauses itself before the instruction there (PauseCause::Stop), PC at it and nPC
// where it goes on after it. Set only while no loop executes; a change forgets
// every translation.
void SetTranslatedStops(const uint* Addresses, std::size_t Count);
// Whether any stops are set, and whether Address is one: for a loop of its own that
// honours them (the OS layer's, which executes through the counted runs below).
bool TranslatedStopsSet();
bool IsTranslatedStop(uint Address);

// ExecuteCounted's counterpart (core/cpu.h), with its contract: executes up to
// Budget instructions on the calling thread, translated where it can be, and ends
// after Budget, after an instruction that pauses the CPU or sets the stop request
// (the write tracking's hook may), and before a SYSCALL; returns how many executed,
// and sets the stop request again. With AtStops it also ends before an instruction
// at a stop address (SetTranslatedStops), its first one included, LastPause then
// saying Stop: a debugger's recorded continue, which stops at breakpoints and
// counts. Without a translator it is ExecuteCounted, which under AtStops executes
// one word after looking at its address.
std::uint64_t TranslatedCounted(std::uint64_t Budget, bool AtStops = false);

// Forgets the translations of the main-memory pages that [Address, Address + Length)
// touches: for every write to guest memory from outside the guest (loading, the
// debugger, system services). Guest stores need no call: the stores themselves
// tell the translator (memory_detail::CodeStored). It takes effect before the next
// block runs: at once on the thread that executes (a service's write), and when the
// next translated run begins for any other thread, which must not call it while a
// loop executes.
void InvalidateTranslations(uint Address, uint Length);

// How many runs the translator has executed in this process, for tests and
// diagnostics.
std::uint64_t TranslatedRuns();

// What the translator has done in this process, for --jit-stats; read while no loop
// executes.
struct TranslatorStats {
    std::uint64_t translations = 0;        // blocks made
    std::uint64_t translatedWords = 0;     // guest words in them
    std::uint64_t interpretedWords = 0;    // words a translated run left to the interpreter
    std::uint64_t forgottenByStore = 0;    // pages whose code guest stores made forgotten
    std::uint64_t forgottenByOutside = 0;  // ... writes from outside the guest
    std::uint64_t flushes = 0;             // every translation forgotten: a full code memory, a new
                                           // set of stop addresses, counted or tracked runs
    std::uint64_t hotPages = 0;  // pages left untranslated because stores kept changing them
    std::uint64_t unmade = 0;    // blocks the emitter failed to encode: a fault of its own
    std::size_t codeUsed = 0, codeSize = 0;  // the code memory, bytes
};
TranslatorStats GetTranslatorStats();

// Executes the one instruction Op at PC on this thread exactly as the interpreter's
// loop does, register 0 included; PC and nPC must hold the instruction's own.
void InterpretWord(uint Op);
