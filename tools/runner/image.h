// Guest images for the runner: an ELF32 little-endian MIPS executable, or a flat
// binary. Reading checks everything first and places nothing; placing copies the
// checked segments into guest memory.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "types.h"

// Bytes [fileOffset, fileOffset + fileSize) of the file go to address; the rest of
// memSize after them is zeroed.
struct ImageSegment {
    uint address;
    uint fileOffset;
    uint fileSize;
    uint memSize;
};

struct GuestImage {
    uint entry = 0;
    std::vector<ImageSegment> segments;
};

// Each returns false with the reason in Error when the file cannot be run: not an
// ELF32 little-endian MIPS executable, a header or segment beyond the end of the
// file, a segment with more file bytes than memory bytes, a segment or the entry
// point outside the guest regions.
bool ReadElfImage(std::span<const ubyte> File, GuestImage& Image, std::string& Error);
bool ReadRawImage(std::span<const ubyte> File, uint Address, GuestImage& Image, std::string& Error);

// The address of the defined symbol Name in the symbol table of an ELF file that
// ReadElfImage accepted; false with the reason in Error when it has none.
bool FindElfSymbol(std::span<const ubyte> File, const std::string& Name, uint& Address,
                   std::string& Error);

// The functions and untyped labels an ELF file's symbol tables name (none without
// tables), by address.
struct ElfSymbol {
    uint address, size;
    std::string name;
};
std::vector<ElfSymbol> ElfFunctions(std::span<const ubyte> File);

// Copies every segment of a checked image into guest memory.
void PlaceImage(const GuestImage& Image, std::span<const ubyte> File);
