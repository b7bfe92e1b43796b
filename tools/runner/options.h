// The runner's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types.h"

inline constexpr uint kDefaultRawAddress = 0x08000000;

struct DumpRange {
    uint address;
    uint length;
};

struct RunOptions {
    std::string image;
    bool raw = false;
    uint rawAddress = kDefaultRawAddress;
    std::optional<uint> sp;
    std::vector<std::pair<unsigned, uint>> regs;  // applied in order, after --sp
    std::optional<double> timeout;                // seconds; none: wait for the guest
    bool json = false;
    std::vector<DumpRange> dumps;
    std::optional<unsigned> gdbPort;
    bool help = false;
    bool translate = false;  // --engine jit
};

// Fills Options from the arguments after the program name; false with the reason
// in Error for an unknown option, a missing or malformed value, a register out of
// range, a dump outside the guest regions, or a missing image.
bool ParseOptions(const std::vector<std::string>& Args, RunOptions& Options, std::string& Error);

// Parses a 32-bit value: decimal, 0x-prefixed hexadecimal, or negative decimal
// (taken modulo 2^32).
std::optional<uint> ParseWord(const std::string& Text);

const char* UsageText();
