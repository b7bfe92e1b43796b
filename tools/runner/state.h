// Saved states: the whole guest state in one file, written when a run ends
// (--save-state) and read in place of an image (--load-state).
//
// The file: the magic "VARNEKST", a format version, the number of memory pages
// the guest has (core/memory.h), the registers (general, floating-point bits, HI,
// LO, CC, PC, nPC), the number of pages stored and each stored page as its number
// and its bytes, in rising order; pages that hold only zeros are not stored. A
// 64-bit FNV-1a checksum of everything before it ends the file. Words are
// little-endian. From version 2, the system's state of a PSP program (hle/run.h) comes
// after the pages, as its length and its bytes (length 0 for a bare guest image).
#pragma once

#include <string>

inline constexpr unsigned kStateVersion = 2;

// Writes the state to a temporary file beside Path and renames it over Path, so a
// failed write leaves an earlier file whole. Only while no CPU loop executes.
// False with the reason in Error.
bool SaveState(const std::string& Path, std::string& Error);

// Reads and checks the whole file first; only a file that passes every check
// (size, magic, version, structure, checksum) replaces the CPU's registers and all
// of guest memory. False with the reason in Error, changing nothing.
bool LoadState(const std::string& Path, std::string& Error);
