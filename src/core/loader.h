// The load pipeline: prepare, check, decode and write to memory, for ELF
// executables (type 0) and PBP containers (type 2).
//
// A PBP container is unpacked into the current directory as one change, under a
// lock on the folder that a second load (another process too) waits for: every
// member is written into a staging folder first, a journal records the swap, and
// only then are the members renamed over their names. A load that fails leaves the
// folder as it was; one that is killed at any moment is finished or undone by the
// next load or the next program start (RecoverInterruptedLoads). Its executable is
// then loaded through a nested load of the unpacked PSP.ELF.
// The write-to-memory step places nothing into guest memory yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "types.h"

// ELF-32 records, each laid out exactly as in the file (little-endian fields).
// Fields the ELF standard has unsigned but declared signed here keep their bits.
struct ELFFileInfo {
    ubyte ident[16];  // 0x7F 'E' 'L' 'F', class, data encoding, version, padding
    std::int16_t type;
    std::int16_t machine;
    uint version;
    uint entry;
    uint phoff;  // file offset of the program header table
    uint shoff;
    uint flags;
    std::int16_t ehsize;
    std::int16_t phentsize;
    std::int16_t phnum;
    std::int16_t shentsize;
    std::int16_t shnum;
    std::int16_t shstrndx;
};

struct ELFSectionHeader {
    uint name, type, flags, addr, offset, size, link, info, addralign, entsize;
};

struct ELFSymbolTable {
    uint name;
    uint value;
    uint size;
    ubyte info;
    ubyte other;
    std::int16_t shndx;
};

struct ELFRelocationEntry {
    uint offset, info;
};

struct ELFRelocationEntryAddend {
    uint offset, info, addend;
};

struct ELFProgramHeader {
    uint type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

static_assert(sizeof(ELFFileInfo) == 52 && offsetof(ELFFileInfo, version) == 20 &&
              offsetof(ELFFileInfo, ehsize) == 40 && offsetof(ELFFileInfo, shstrndx) == 50);
static_assert(sizeof(ELFSectionHeader) == 40 && sizeof(ELFSymbolTable) == 16 &&
              offsetof(ELFSymbolTable, shndx) == 14 && sizeof(ELFRelocationEntry) == 8 &&
              sizeof(ELFRelocationEntryAddend) == 12 && sizeof(ELFProgramHeader) == 32);

// A PBP container's 40-byte header (magic, version, the eight member offsets) and
// the member sizes worked out from it: each member runs to the next one's offset,
// the last one to the end of the file; size 0 means absent.
struct PBPFileInfo {
    uint ident;  // 0x50425000: the bytes 00 'P' 'B' 'P'
    uint version;
    uint offsetparam, offseticon0, offseticon1, offsetuknpng;
    uint offsetpic1, offsetsnd0, offsetpsp, offsetpsar;
    uint sizeparam, sizeicon0, sizeicon1, sizeuknpng;
    uint sizepic1, sizesnd0, sizepsp, sizepsar;
};

static_assert(sizeof(PBPFileInfo) == 72);

// Loader state. FileType and pFile describe the load in progress (a nested load
// puts the outer load's back when it returns); pFile is null between loads.
extern bool FileLoaded;  // true once a load has passed all four steps
extern int FileType;     // 0 ELF executable, 2 PBP container; others are refused
extern std::FILE* pFile;
extern ELFFileInfo ELFInfo;  // header of the last ELF file prepared
extern PBPFileInfo PBPInfo;  // header and sizes of the last container prepared
// Declared for the program and section headers; no step fills them yet.
extern ELFSectionHeader ELFSectHead;
extern ELFSymbolTable ELFSymTbl;
extern ELFRelocationEntry ELFRel;
extern ELFRelocationEntryAddend ELFRelA;
extern ELFProgramHeader ELFPrgHdr;

// Loads the file at path as the given type; true when all four steps succeeded.
// Each step's progress and the one cancel line "Load cancelled: Invalid File" go
// to the console.
bool LoadAndDecodeFile(const char* path, int type);
bool GetLoaded();

// Finishes or undoes, in the current directory, any unpack that a killed process
// left, each with one line that says what was done; waits for a load in progress.
void RecoverInterruptedLoads();
