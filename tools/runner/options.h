// The runner's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types.h"

inline constexpr uint kDefaultRawAddress = 0x08000000;
// The top of main memory, 16-byte aligned, as the stack pointer of a guest that
// sets none.
inline constexpr uint kDefaultSp = 0x09FFFFF0;

// A range of guest memory to print. A range given by a symbol's name has its
// address filled in from the ELF's symbol table once the image is read.
struct DumpRange {
    uint address;
    uint length;
    std::string symbol = {};
};

struct RunOptions {
    std::string image;
    bool raw = false;
    uint rawAddress = kDefaultRawAddress;
    std::optional<uint> sp;                       // none: kDefaultSp
    std::vector<std::pair<unsigned, uint>> regs;  // applied in order, after --sp
    std::optional<double> timeout;                // seconds; none: wait for the guest
    bool json = false;
    std::vector<DumpRange> dumps;
    std::optional<unsigned> gdbPort;
    std::optional<double> gdbWait;  // seconds to wait for the debugger; none: no bound
    bool reverse = false;           // with gdbPort: keep a history to go back in
    unsigned historyMib = 256;      // the history's bound
    std::string saveState;          // where the state goes when the run ends; empty: nowhere
    std::string loadState;          // a saved state to start from instead of an image
    std::string symbols;            // with loadState: the ELF the state's run came from
    bool help = false;
    bool version = false;
    bool listServices = false;  // print the system services' table and end
    bool translate = true;      // --engine jit (the default) or interp

    // PSP programs.
    std::string root;                  // the program's folder; empty: the one that holds it
    std::string ms0;                   // the rest of ms0:/; empty: absent
    std::uint64_t frames = 0;          // end after this many vertical blanks; 0: no bound
    std::string inputFile;             // the controller's script
    std::optional<std::int64_t> date;  // the wall clock's start, seconds since 1970 (UTC)
    std::string stdoutFile;            // where the program's output goes; empty: standard output
    std::string screenshot;            // a PNG of the frame shown at the end
    std::uint64_t screenshotEvery = 0;
    // --dump-lists FRAME FILE: the display lists of one frame as text.
    std::optional<std::uint64_t> dumpListsFrame;
    std::string dumpListsFile;
    std::string screenshotDir;

    // Disassembly and the instruction trace.
    std::optional<DumpRange> disasm;  // the address and a number of words
    std::string traceFile;            // empty: no trace
    std::uint64_t traceLimit = 1000000;
};

// Fills Options from the arguments after the program name; false with the reason
// in Error for an unknown option, a missing or malformed value, a register out of
// range or unknown, a dump outside the guest regions, or a missing image.
bool ParseOptions(const std::vector<std::string>& Args, RunOptions& Options, std::string& Error);

// Parses a 32-bit value: decimal, 0x-prefixed hexadecimal, or negative decimal
// (taken modulo 2^32).
std::optional<uint> ParseWord(const std::string& Text);

std::string UsageText();
const char* VersionText();
