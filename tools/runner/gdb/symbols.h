// The symbols GDB is given for a PSP program: an ELF file made for the debugger
// alone, which the stub serves as the program's executable (qXfer:exec-file, vFile).
// It holds no code, only names at placed addresses: every import stub as
// LIBRARY::NAME from the service table, and the program's own function and object
// symbols, moved to where the program was placed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "types.h"

struct DebugSymbol {
    std::string name;
    uint address, size;
    bool function;
};

// The program's own symbols (its .symtab), each moved by Base and kept only where it
// falls in [Low, High); none for a file without them or one that libelf refuses.
std::vector<DebugSymbol> ElfSymbols(std::span<const ubyte> Elf, uint Base, uint Low, uint High);

// A 32-bit little-endian MIPS ELF executable whose one section, without contents,
// spans [Low, High), with Symbols in it and Flags as its header's e_flags; empty if
// libelf fails.
std::vector<std::uint8_t> SymbolFile(const std::vector<DebugSymbol>& Symbols, uint Low, uint High,
                                     uint Flags);
