// The loader of PSP programs. Every offset, size and guest pointer read from the file
// is checked before use: the file is untrusted input.
#include "hle/module.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/memory.h"
#include "hle/services.h"

namespace {

constexpr uint kPbpMagic = 0x50425000;        // 00 'P' 'B' 'P'
constexpr uint kElfMagic = 0x464C457F;        // 7F 'E' 'L' 'F'
constexpr uint kEncryptedMagic = 0x5053507E;  // "~PSP"
constexpr uint kTypeExecutable = 2, kTypeModule = 0xFFA0;
constexpr uint kLoadSegment = 1;
constexpr uint kRelocations = 0x700000A0, kPackedRelocations = 0x700000A1;
constexpr uint kModuleInfoBytes = 52;
constexpr uint kStubJrRa = 0x03E00008;
// More imports than any program has: a bound on what a hostile table can ask for.
constexpr uint kMaxImportFunctions = 1 << 16;

using Bytes = std::span<const ubyte>;

std::optional<uint> Le32(Bytes b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return uint{b[at]} | uint{b[at + 1]} << 8 | uint{b[at + 2]} << 16 | uint{b[at + 3]} << 24;
}
std::optional<uint> Le16(Bytes b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return uint{b[at]} | uint{b[at + 1]} << 8;
}

bool Fail(std::string& Error, std::string Reason) {
    Error = std::move(Reason);
    return false;
}

std::string Hex(uint v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

struct Section {
    std::string name;
    uint type, addr, offset, size, info;
};

struct Segment {
    uint type, offset, vaddr, paddr, filesz, memsz, flags;
};

struct Elf {
    uint type = 0, entry = 0;
    std::vector<Segment> segments;
    std::vector<Section> sections;
};

bool ReadElf(Bytes f, Elf& e, std::string& Error) {
    if (f.size() >= 4 && Le32(f, 0) == kEncryptedMagic)
        return Fail(Error, "the executable is encrypted (~PSP); only unencrypted programs run");
    if (f.size() < 52 || Le32(f, 0) != kElfMagic) return Fail(Error, "not an ELF file");
    if (f[4] != 1 || f[5] != 1 || *Le16(f, 18) != 8)
        return Fail(Error, "not a 32-bit little-endian MIPS ELF file");
    e.type = *Le16(f, 16);
    if (e.type != kTypeExecutable && e.type != kTypeModule)
        return Fail(Error, "an ELF file that is neither an executable nor a PSP module (type " +
                               std::to_string(e.type) + ")");
    e.entry = *Le32(f, 24);
    const uint phoff = *Le32(f, 28), shoff = *Le32(f, 32);
    const uint phentsize = *Le16(f, 42), phnum = *Le16(f, 44);
    const uint shentsize = *Le16(f, 46), shnum = *Le16(f, 48), shstrndx = *Le16(f, 50);
    if (phnum == 0 || phentsize < 32 ||
        std::uint64_t{phoff} + std::uint64_t{phnum} * phentsize > f.size())
        return Fail(Error, "the program headers lie outside the file");
    for (uint i = 0; i < phnum; ++i) {
        const std::size_t at = phoff + std::size_t{i} * phentsize;
        Segment s{*Le32(f, at),      *Le32(f, at + 4),  *Le32(f, at + 8), *Le32(f, at + 12),
                  *Le32(f, at + 16), *Le32(f, at + 20), *Le32(f, at + 24)};
        if (s.type == kLoadSegment &&
            (std::uint64_t{s.offset} + s.filesz > f.size() || s.filesz > s.memsz))
            return Fail(Error, "segment " + std::to_string(i) + " lies outside the file");
        e.segments.push_back(s);
    }
    if (shnum == 0) return true;
    if (shentsize < 40 || std::uint64_t{shoff} + std::uint64_t{shnum} * shentsize > f.size() ||
        shstrndx >= shnum)
        return Fail(Error, "the section headers lie outside the file");
    const std::size_t strAt = shoff + std::size_t{shstrndx} * shentsize;
    const uint strOff = *Le32(f, strAt + 16), strSize = *Le32(f, strAt + 20);
    if (std::uint64_t{strOff} + strSize > f.size())
        return Fail(Error, "the section names lie outside the file");
    for (uint i = 0; i < shnum; ++i) {
        const std::size_t at = shoff + std::size_t{i} * shentsize;
        Section s{{},
                  *Le32(f, at + 4),
                  *Le32(f, at + 12),
                  *Le32(f, at + 16),
                  *Le32(f, at + 20),
                  *Le32(f, at + 28)};
        const uint nameOff = *Le32(f, at);
        if (nameOff < strSize) {
            const char* n = reinterpret_cast<const char*>(f.data() + strOff + nameOff);
            s.name.assign(n, strnlen(n, strSize - nameOff));
        }
        e.sections.push_back(std::move(s));
    }
    return true;
}

const Section* SectionNamed(const Elf& e, std::string_view Name) {
    for (const Section& s : e.sections)
        if (s.name == Name) return &s;
    return nullptr;
}

// The placed program's ranges, for checking guest pointers read from its tables.
struct Placed {
    std::vector<PspSegment> segments;
    bool Holds(uint Address, std::uint64_t Length) const {
        for (const PspSegment& s : segments)
            if (Address >= s.address && std::uint64_t{Address} - s.address + Length <= s.size)
                return true;
        return false;
    }
};

void Poke(uint Address, uint Word) {
    const ubyte b[4] = {ubyte(Word), ubyte(Word >> 8), ubyte(Word >> 16), ubyte(Word >> 24)};
    PokeMemory(Address, 4, b);
}

uint Peek(uint Address) {
    ubyte b[4] = {};
    PeekMemory(Address, 4, b);
    return uint{b[0]} | uint{b[1]} << 8 | uint{b[2]} << 16 | uint{b[3]} << 24;
}

// A module's relocations: r_offset is relative to segment (r_info >> 8) & 0xFF, and the
// placed address of segment (r_info >> 16) & 0xFF is added to the value. A HI16 waits for
// the LO16 that follows it, whose low half completes the address the pair forms.
bool Relocate(Bytes f, const Elf& e, const std::vector<uint>& SegmentAt, const Placed& P,
              std::string& Error) {
    for (const Section& s : e.sections) {
        if (s.type == kPackedRelocations)
            return Fail(Error,
                        "section " + s.name +
                            " holds packed relocations (type 0x700000A1), which are not handled");
        if (s.type != kRelocations) continue;
        if (std::uint64_t{s.offset} + s.size > f.size())
            return Fail(Error, "relocation section " + s.name + " lies outside the file");
        std::vector<uint> pendingHi;  // addresses of HI16 words awaiting their LO16
        for (uint at = s.offset; at + 8 <= s.offset + s.size; at += 8) {
            const uint offset = *Le32(f, at), info = *Le32(f, at + 4);
            const uint type = info & 0xFF, from = (info >> 8) & 0xFF, to = (info >> 16) & 0xFF;
            if (from >= SegmentAt.size() || to >= SegmentAt.size())
                return Fail(Error, "a relocation names segment " +
                                       std::to_string(std::max(from, to)) +
                                       ", which the module lacks");
            const uint where = SegmentAt[from] + offset;
            if (std::uint64_t{SegmentAt[from]} + offset > 0xFFFFFFFFu || !P.Holds(where, 4))
                return Fail(Error, "a relocation at " + Hex(offset) +
                                       " lies outside the module's segments");
            const uint delta = SegmentAt[to];
            const uint word = Peek(where);
            switch (type) {
                case 0: break;                             // R_MIPS_NONE
                case 2: Poke(where, word + delta); break;  // R_MIPS_32
                case 4:                                    // R_MIPS_26
                    Poke(where, (word & 0xFC000000) |
                                    ((((word & 0x03FFFFFF) << 2) + delta) >> 2 & 0x03FFFFFF));
                    break;
                case 5: pendingHi.push_back(where); break;  // R_MIPS_HI16
                case 6: {                                   // R_MIPS_LO16
                    const int lo = static_cast<std::int16_t>(word & 0xFFFF);
                    for (uint hiAt : pendingHi) {
                        const uint hiWord = Peek(hiAt);
                        const uint full = (hiWord << 16) + static_cast<uint>(lo) + delta;
                        Poke(hiAt, (hiWord & 0xFFFF0000) | (((full + 0x8000) >> 16) & 0xFFFF));
                    }
                    pendingHi.clear();
                    Poke(where, (word & 0xFFFF0000) | ((static_cast<uint>(lo) + delta) & 0xFFFF));
                    break;
                }
                case 7: break;  // R_MIPS_GPREL16: gp moves with the module
                default:
                    return Fail(Error, "a relocation of type " + std::to_string(type) + " at " +
                                           Hex(offset) + " is not handled");
            }
        }
        if (!pendingHi.empty())
            return Fail(Error, "a HI16 relocation in " + s.name + " has no LO16 after it");
    }
    return true;
}

std::string GuestString(uint Address, const Placed& P) {
    std::string s;
    while (s.size() < 256 && P.Holds(Address, 1)) {
        const char c = static_cast<char>(uRead8(Address++));
        if (!c) return s;
        s += c;
    }
    return {};
}

// The import table: entries of (entry length) words, each naming a library and its
// functions' NIDs and stubs.
bool BindImports(uint Start, uint End, const Placed& P, std::vector<PspImport>& Out,
                 std::string& Error) {
    if (Start > End || (Start != End && !P.Holds(Start, End - Start)))
        return Fail(
            Error, "the import table " + Hex(Start) + "-" + Hex(End) + " lies outside the program");
    uint functions = 0;
    for (uint at = Start; at + 20 <= End;) {
        const uint nameAt = Peek(at);
        const uint lengthWords = uRead8(at + 8);
        const uint count = uRead16(at + 10);
        const uint nids = Peek(at + 12), stubs = Peek(at + 16);
        if (lengthWords < 5)
            return Fail(Error, "an import entry at " + Hex(at) + " is shorter than its five words");
        const std::string library = GuestString(nameAt, P);
        if (library.empty())
            return Fail(
                Error, "an import entry at " + Hex(at) + " has no library name inside the program");
        functions += count;
        if (functions > kMaxImportFunctions)
            return Fail(Error, "the import table names more functions than any program has");
        if (count &&
            (!P.Holds(nids, std::uint64_t{count} * 4) || !P.Holds(stubs, std::uint64_t{count} * 8)))
            return Fail(Error, "the NID or stub table of " + library + " lies outside the program");
        for (uint i = 0; i < count; ++i) {
            const uint nid = Peek(nids + 4 * i), stub = stubs + 8 * i;
            const uint code = BindImport(library, nid);
            Poke(stub, kStubJrRa);
            Poke(stub + 4, code << 6 | 0x0C);
            Out.push_back({library, nid, stub, code});
        }
        at += lengthWords * 4;
    }
    return true;
}

}  // namespace

std::span<const ubyte> PspExecutableOf(std::span<const ubyte> File, std::string& Error) {
    if (File.size() < 40 || Le32(File, 0) != kPbpMagic) return File;
    const uint data = *Le32(File, 8 + 6 * 4), psar = *Le32(File, 8 + 7 * 4);
    const std::size_t end = psar >= data && psar <= File.size() ? psar : File.size();
    if (data >= File.size() || data >= end) {
        Error = "the PBP has no PSP.DATA inside the file";
        return {};
    }
    return File.subspan(data, end - data);
}

PspFileKind RecognisePspFile(std::span<const ubyte> File) {
    if (File.size() >= 40 && Le32(File, 0) == kPbpMagic) return PspFileKind::Pbp;
    if (File.size() >= 4 && Le32(File, 0) == kEncryptedMagic) return PspFileKind::Encrypted;
    Elf e;
    std::string ignored;
    if (!ReadElf(File, e, ignored)) return PspFileKind::NotPsp;
    if (e.type == kTypeModule) return PspFileKind::Module;
    return SectionNamed(e, ".rodata.sceModuleInfo") ? PspFileKind::Executable : PspFileKind::NotPsp;
}

uint PspModuleSize(std::span<const ubyte> File, std::string& Error) {
    const Bytes f = PspExecutableOf(File, Error);
    Elf e;
    if (f.empty() || !ReadElf(f, e, Error)) return 0;
    std::uint64_t top = 0;
    for (const Segment& s : e.segments)
        if (s.type == kLoadSegment) top = std::max(top, std::uint64_t{s.vaddr} + s.memsz);
    if (top == 0 || top > kUserMemoryEnd - kUserMemoryBase) {
        Error = "the module's segments do not fit in user memory";
        return 0;
    }
    return static_cast<uint>(top);
}

bool PlacePspProgram(std::span<const ubyte> File, uint ModuleBase, PspProgram& Out,
                     std::string& Error) {
    Out = {};
    const Bytes f = PspExecutableOf(File, Error);
    if (f.empty()) return false;
    Elf e;
    if (!ReadElf(f, e, Error)) return false;
    const bool module = e.type == kTypeModule;
    Out.kind = module ? PspFileKind::Module : PspFileKind::Executable;
    Out.base = module ? ModuleBase : 0;
    // Place the loadable segments, each inside user memory.
    Placed placed;
    std::vector<uint> segmentAt;  // each segment's placed address, by index
    Out.low = 0xFFFFFFFF;
    for (std::size_t i = 0; i < e.segments.size(); ++i) {
        const Segment& s = e.segments[i];
        const std::uint64_t at = std::uint64_t{Out.base} + s.vaddr;
        segmentAt.push_back(static_cast<uint>(at));
        if (s.type != kLoadSegment || s.memsz == 0) continue;
        if (at < kUserMemoryBase || at + s.memsz > kUserMemoryEnd)
            return Fail(Error, "segment " + std::to_string(i) + " (" + Hex(static_cast<uint>(at)) +
                                   ", " + std::to_string(s.memsz) +
                                   " bytes) lies outside user memory");
        const uint a = static_cast<uint>(at);
        PokeMemory(a, s.filesz, f.data() + s.offset);
        ZeroMemory(a + s.filesz, s.memsz - s.filesz);
        placed.segments.push_back({a, s.memsz, (s.flags & 1) != 0});
        Out.low = std::min(Out.low, a);
        Out.high = std::max(Out.high, a + s.memsz);
    }
    if (placed.segments.empty()) return Fail(Error, "the program has no loadable segment");
    Out.segments = placed.segments;
    if (module && !Relocate(f, e, segmentAt, placed, Error)) return false;

    // The module information: its section, or where the first segment's paddr says.
    uint infoAt = 0;
    if (const Section* s = SectionNamed(e, ".rodata.sceModuleInfo")) {
        infoAt = module ? Out.base + s->addr : s->addr;
    } else if (module && e.segments[0].paddr >= e.segments[0].offset) {
        infoAt = segmentAt[0] + (e.segments[0].paddr & 0x7FFFFFFF) - e.segments[0].offset;
    }
    if (!placed.Holds(infoAt, kModuleInfoBytes))
        return Fail(Error, "the module information lies outside the program");
    Out.attributes = uRead16(infoAt);
    Out.version = uRead16(infoAt + 2);
    char name[29] = {};
    for (uint i = 0; i < 28; ++i) name[i] = static_cast<char>(uRead8(infoAt + 4 + i));
    Out.name = name;
    Out.gp = uRead32(infoAt + 32);
    const uint importsStart = uRead32(infoAt + 44), importsEnd = uRead32(infoAt + 48);

    Out.entry = module ? Out.base + e.entry : e.entry;
    bool inCode = false;
    for (const PspSegment& s : placed.segments)
        if (s.executable && Out.entry >= s.address && Out.entry - s.address < s.size &&
            (Out.entry & 3) == 0)
            inCode = true;
    if (!inCode)
        return Fail(Error, "the entry " + Hex(Out.entry) + " lies outside the program's code");

    if (!BindImports(importsStart, importsEnd, placed, Out.imports, Error)) return false;
    Out.elf.assign(f.begin(), f.end());
    return true;
}
