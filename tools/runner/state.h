// Saved states: the whole guest state in one file, written when a run ends
// (--save-state) and read in place of an image (--load-state).
//
// The file: the magic "VARNEKST", a format version, the number of memory pages
// the guest has (core/memory.h), the registers (general, floating-point bits, HI,
// LO, CC, PC, nPC), the number of pages stored and each stored page as its number
// and its bytes, in rising order; pages that hold only zeros are not stored. Then
// the checksum of the image the run came from (ImageChecksum, 0 when unknown), and
// a 64-bit FNV-1a checksum of everything before it ends the file. Words are
// little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types.h"

inline constexpr unsigned kStateVersion = 2;

// The checksum by which a state names its image: 64-bit FNV-1a of the file.
std::uint64_t ImageChecksum(std::span<const ubyte> File);

// Writes the state to a temporary file beside Path and renames it over Path, so a
// failed write leaves an earlier file whole. Only while no CPU loop executes.
// False with the reason in Error.
bool SaveState(const std::string& Path, std::uint64_t Image, std::string& Error);

// Reads and checks the whole file first; only a file that passes every check
// (size, magic, version, structure, checksum) replaces the CPU's registers and all
// of guest memory. False with the reason in Error, changing nothing. Image receives
// the checksum of the image the state came from.
bool LoadState(const std::string& Path, std::uint64_t& Image, std::string& Error);
