// Placing a PSP program in guest memory: a PBP's PSP.DATA, an ELF executable
// (ET_EXEC) or a relocatable module (type 0xFFA0), told apart by content; its
// segments placed, a module's relocations applied, its module information read and
// its import stubs bound to service calls. The one loader of PSP programs, for the
// runner and the window alike.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "types.h"

enum class PspFileKind { NotPsp, Pbp, Executable, Module, Encrypted };

// What the bytes of a file are. A PBP counts by its magic whatever its PSP.DATA holds
// (PlacePspProgram says what is wrong with it); an ELF counts when it is a 32-bit
// little-endian MIPS file that carries module information (.rodata.sceModuleInfo),
// so the bare guest images of the core's own runs stay what they were.
PspFileKind RecognisePspFile(std::span<const ubyte> File);

struct PspImport {
    std::string library;
    uint nid;
    uint stub;  // the stub's address: jr ra; syscall code
    uint code;  // the SYSCALL code bound to it
};

struct PspSegment {
    uint address, size;  // placed: address to address + size - 1
    bool executable;
};

struct PspProgram {
    PspFileKind kind = PspFileKind::NotPsp;  // Executable or Module
    std::string name;                        // the module information's
    uint attributes = 0;
    uint version = 0;
    uint base = 0;           // where a module was placed (0 for an executable)
    uint low = 0, high = 0;  // the placed range: low to high - 1
    uint entry = 0, gp = 0;
    std::vector<PspSegment> segments;
    std::vector<PspImport> imports;
    std::vector<ubyte> elf;  // the executable's own bytes (PSP.DATA of a PBP), for symbols
};

// The user memory a program may be placed in.
inline constexpr uint kUserMemoryBase = 0x08800000;
inline constexpr uint kUserMemoryEnd = 0x0A000000;

// The bytes a module takes once placed (its highest segment end, from address 0), or 0
// with the reason in Error; for the allocator, before the module is placed.
uint PspModuleSize(std::span<const ubyte> File, std::string& Error);

// Places the program of File: an executable at its own addresses, a module from
// ModuleBase. Binds every import (BindImport), writing each stub. False, with one
// line's reason in Error and guest memory perhaps half written, for anything that does
// not fit: an encrypted executable, segments or tables outside the file or outside user
// memory, relocations outside their segments or of a kind not handled, an entry outside
// the code.
bool PlacePspProgram(std::span<const ubyte> File, uint ModuleBase, PspProgram& Out,
                     std::string& Error);

// The ELF inside File: PSP.DATA of a PBP, else File itself; empty, with the reason in
// Error, for a PBP whose offsets do not fit.
std::span<const ubyte> PspExecutableOf(std::span<const ubyte> File, std::string& Error);
