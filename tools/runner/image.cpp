/*
 * Turns the bytes of an ELF or flat binary file into a checked GuestImage, finds symbols in the
 * ELF, and writes the image into guest memory. A reader first fills the segment list and the entry
 * point; PlaceImage then takes that image together with the same file bytes, since segments hold
 * offsets and not data. Placing repeats no check, so it must follow a reader that returned true.
 * The symbol functions keep no state and parse the section table anew on each call, relying on the
 * header length that ReadElfImage has checked.
 */
#include "runner/image.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "runner/guest.h"
#include "tools/bytes.h"

namespace {

constexpr std::size_t kElfHeaderSize = 52;
// The smallest entry accepted; the step from one entry to the next is the size the file gives,
// which may be larger.
constexpr std::size_t kProgramHeaderSize = 32;
constexpr ubyte kElfClass32 = 1, kElfDataLittle = 1;
constexpr unsigned kElfExecutable = 2, kMachineMips = 8, kLoadSegment = 1;

// Placing copies or zeroes every segment's memory size, and segments may overlap:
// the sum is bounded, so that placing an image is quick whatever its table says.
constexpr std::uint64_t kGuestMemoryBytes = (mmem_mask + 1) + (vidm_mask + 1) + (scrp_mask + 1);
constexpr std::uint64_t kMaxPlacedBytes = 4 * kGuestMemoryBytes;

// Fields at a position the caller has checked to lie inside the file.
unsigned Field16(std::span<const ubyte> b, std::size_t at) { return Le16(&b[at]); }
uint Field32(std::span<const ubyte> b, std::size_t at) { return Le32(&b[at]); }

// The longest result is "0x", 16 digits and the NUL, 19 characters, so the buffer holds any value.
std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Returns false so that a failed check can set its reason and leave in one statement.
bool Fail(std::string& Error, std::string reason) {
    Error = std::move(reason);
    return false;
}

bool CheckHeader(std::span<const ubyte> f, std::string& Error) {
    // The magic is tested before the full header length, so a short file of another kind gets the
    // hint about --raw rather than a complaint about its header.
    if (f.size() < 4 || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F')
        return Fail(Error, "not an ELF file (use --raw for a flat binary)");
    // From here on every fixed header field can be read without a further length check, here and
    // in the other functions that read the header.
    if (f.size() < kElfHeaderSize)
        return Fail(Error, "ELF header cut short by the end of the file");
    if (f[4] != kElfClass32) return Fail(Error, "not a 32-bit ELF file");
    if (f[5] != kElfDataLittle) return Fail(Error, "not a little-endian ELF file");
    if (Field16(f, 18) != kMachineMips)
        return Fail(Error, "not a MIPS ELF file (machine " + std::to_string(Field16(f, 18)) + ")");
    if (Field16(f, 16) != kElfExecutable)
        return Fail(Error,
                    "not an executable ELF file (type " + std::to_string(Field16(f, 16)) + ")");
    return true;
}

bool ReadSegment(std::span<const ubyte> f, std::size_t at, unsigned index, GuestImage& Image,
                 std::string& Error) {
    // The file stores the offset (+4) before the address (+8), the reverse of ImageSegment's
    // order.
    const ImageSegment s{Field32(f, at + 8), Field32(f, at + 4), Field32(f, at + 16),
                         Field32(f, at + 20)};
    const std::string name = "segment " + std::to_string(index) + ": ";
    // PlaceImage zeroes memSize - fileSize bytes in unsigned arithmetic: 0x20 file bytes in 0x10
    // memory bytes would wrap to 0xFFFFFFF0.
    if (s.fileSize > s.memSize)
        return Fail(Error, name + "file size " + Hex(s.fileSize) + " exceeds memory size " +
                               Hex(s.memSize));
    // The sum needs 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
    // pass.
    if (s.fileSize > 0 && std::uint64_t{s.fileOffset} + s.fileSize > f.size())
        return Fail(Error, name + "bytes " + Hex(s.fileOffset) + "+" + Hex(s.fileSize) +
                               " overlap the end of the file (" + Hex(f.size()) + " bytes)");
    // Tested before the region, so an empty segment may name any address.
    if (s.memSize == 0) return true;  // places nothing
    if (!FitsGuestRegion(s.address, s.memSize))
        return Fail(Error, name + Hex(s.address) + "+" + Hex(s.memSize) +
                               " does not fit inside a guest memory region");
    Image.segments.push_back(s);
    return true;
}

}  // namespace

bool ReadElfImage(std::span<const ubyte> File, GuestImage& Image, std::string& Error) {
    Image = {};
    if (!CheckHeader(File, Error)) return false;
    const uint phoff = Field32(File, 28);
    const unsigned phentsize = Field16(File, 42), phnum = Field16(File, 44);
    // A file without program headers may give any entry size, even 0.
    if (phnum > 0 && phentsize < kProgramHeaderSize)
        return Fail(Error, "program header entries of " + std::to_string(phentsize) +
                               " bytes are too small");
    if (std::uint64_t{phoff} + std::uint64_t{phnum} * phentsize > File.size())
        return Fail(Error, "program header table overlaps the end of the file");
    std::uint64_t placed = 0;
    for (unsigned i = 0; i < phnum; ++i) {
        const std::size_t at = phoff + std::size_t{i} * phentsize;
        if (Field32(File, at) != kLoadSegment) continue;
        // On failure Image keeps the segments read so far, so it is of use only after true.
        if (!ReadSegment(File, at, i, Image, Error)) return false;
        if ((placed += Field32(File, at + 20)) > kMaxPlacedBytes)
            return Fail(Error, "the segments' memory sizes add up to more than " +
                                   Hex(kMaxPlacedBytes) + " bytes, four times the guest memory");
    }
    Image.entry = Field32(File, 24);
    // Room for one 4-byte instruction is required; whether a segment covers the entry point is not
    // checked.
    if (!FitsGuestRegion(Image.entry, 4))
        return Fail(Error,
                    "entry point " + Hex(Image.entry) + " is outside the guest memory regions");
    return true;
}

bool ReadRawImage(std::span<const ubyte> File, uint Address, GuestImage& Image,
                  std::string& Error) {
    Image = {};
    // The second test matters for files under 4 bytes, whose entry point must still have room for
    // a whole instruction.
    if (!FitsGuestRegion(Address, File.size()) || !FitsGuestRegion(Address, 4))
        return Fail(Error, "image of " + Hex(File.size()) + " bytes at " + Hex(Address) +
                               " does not fit inside a guest memory region");
    const uint size = static_cast<uint>(File.size());
    Image.entry = Address;
    Image.segments.push_back({Address, 0, size, size});
    return true;
}

namespace {

constexpr std::size_t kSectionHeaderSize = 40, kSymbolSize = 16;
constexpr unsigned kSymbolTable = 2, kStringTable = 3, kFunctionSymbol = 2;

struct Section {
    uint type, offset, size, link;
};

// Section Index of a file whose section header table lies inside it.
Section SectionAt(std::span<const ubyte> f, unsigned Index) {
    // Index must be below the section count, which the callers ensure; HasSectionTable has then
    // bounded the whole entry.
    const std::size_t at = Field32(f, 32) + std::size_t{Index} * Field16(f, 46);
    return {Field32(f, at + 4), Field32(f, at + 16), Field32(f, at + 20), Field32(f, at + 24)};
}

bool InsideFile(std::span<const ubyte> f, const Section& s) {
    return std::uint64_t{s.offset} + s.size <= f.size();
}

// Whether the NUL-ended name at Offset of the string table is Name.
bool NameIs(std::span<const ubyte> f, const Section& strings, uint Offset,
            const std::string& Name) {
    // Needs room for the name and its NUL. In a table of 10 bytes, "main" fits at offset 5 (5
    // bytes left) but not at 6 (4 left). Testing Offset first keeps the subtraction from wrapping.
    if (Offset >= strings.size || strings.size - Offset <= Name.size()) return false;
    const ubyte* at = &f[strings.offset + std::size_t{Offset}];
    return std::equal(Name.begin(), Name.end(), at) && at[Name.size()] == 0;
}

// Whether the file's section header table lies inside it.
bool HasSectionTable(std::span<const ubyte> f) {
    const unsigned shentsize = Field16(f, 46), shnum = Field16(f, 48);
    return shnum != 0 && shentsize >= kSectionHeaderSize &&
           std::uint64_t{Field32(f, 32)} + std::uint64_t{shnum} * shentsize <= f.size();
}

struct SymbolTable {
    Section symbols, strings;
};

// The symbol tables, each with its string table, that lie inside the file.
std::vector<SymbolTable> SymbolTables(std::span<const ubyte> f) {
    std::vector<SymbolTable> found;
    if (!HasSectionTable(f)) return found;
    const unsigned shnum = Field16(f, 48);
    for (unsigned i = 0; i < shnum; ++i) {
        const Section table = SectionAt(f, i);
        // The link is the index of the string table, so it must be in range before SectionAt uses
        // it.
        if (table.type != kSymbolTable || table.link >= shnum) continue;
        const Section strings = SectionAt(f, table.link);
        if (strings.type == kStringTable && InsideFile(f, table) && InsideFile(f, strings))
            found.push_back({table, strings});
    }
    return found;
}

}  // namespace

bool FindElfSymbol(std::span<const ubyte> File, const std::string& Name, uint& Address,
                   std::string& Error) {
    if (!HasSectionTable(File))
        return Fail(Error, "the ELF file has no section table to find symbol " + Name + " in");
    const std::vector<SymbolTable> tables = SymbolTables(File);
    if (tables.empty())
        return Fail(Error, "the ELF file has no symbol table to find symbol " + Name + " in");
    // Only the first usable table is searched, and the first defined symbol of that name wins.
    const auto& [table, strings] = tables.front();
    const std::size_t end = std::size_t{table.offset} + table.size;
    // A partial entry at the end is ignored: a table of 40 bytes yields two symbols.
    for (std::size_t at = table.offset; at + kSymbolSize <= end; at += kSymbolSize) {
        // Undefined symbols (section index 0) have no address.
        if (Field16(File, at + 14) != 0 && NameIs(File, strings, Field32(File, at), Name)) {
            Address = Field32(File, at + 4);
            return true;
        }
    }
    return Fail(Error, "no symbol " + Name + " in the ELF file's symbol table");
}

// Unlike FindElfSymbol this goes through all the tables, so a symbol named in two of them appears
// twice.
std::vector<ElfSymbol> ElfFunctions(std::span<const ubyte> File) {
    std::vector<ElfSymbol> found;
    for (const auto& [table, strings] : SymbolTables(File)) {
        const std::size_t end = std::size_t{table.offset} + table.size;
        for (std::size_t at = table.offset; at + kSymbolSize <= end; at += kSymbolSize) {
            const uint name = Field32(File, at);
            // The low four bits hold the type and the high four the binding: 0x12 is a global
            // function, type 2.
            const unsigned type = File[at + 12] & 0xF;  // functions, and labels without a type
            if ((type != kFunctionSymbol && type != 0) || Field16(File, at + 14) == 0 ||
                name == 0 || name >= strings.size)
                continue;
            const auto* text = reinterpret_cast<const char*>(&File[strings.offset + name]);
            // The length is bounded by the rest of the string table, so a last name without a NUL
            // ends with the table.
            found.push_back({Field32(File, at + 4), Field32(File, at + 8),
                             std::string(text, strnlen(text, strings.size - name))});
        }
    }
    // Symbols at the same address come out in no particular order.
    std::sort(found.begin(), found.end(),
              [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
    return found;
}

// Segments go in table order, so where two overlap the later one wins, its zeroed tail included.
void PlaceImage(const GuestImage& Image, std::span<const ubyte> File) {
    for (const ImageSegment& s : Image.segments) {
        PokeGuest(s.address, s.fileSize, File.data() + s.fileOffset);
        // With 0x100 file bytes and 0x180 memory bytes, this clears 0x80 bytes starting 0x100
        // after the segment's address.
        ZeroGuest(s.address + s.fileSize, s.memSize - s.fileSize);
    }
}
