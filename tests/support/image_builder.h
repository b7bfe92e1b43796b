// The one builder of test files: little-endian fields, instruction words as bytes,
// and ELF32 little-endian MIPS executables with their program headers. The loader
// tests, the runner tests and the qemu fuzzer all build their images here; PBP
// containers are built on it in container.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Little-endian fields into any buffer of bytes or chars.
template <class Buffer>
void PutLe16(Buffer& b, std::size_t at, unsigned v) {
    b[at] = static_cast<typename Buffer::value_type>(v & 0xFF);
    b[at + 1] = static_cast<typename Buffer::value_type>((v >> 8) & 0xFF);
}
template <class Buffer>
void PutLe32(Buffer& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<typename Buffer::value_type>((v >> (8 * i)) & 0xFF);
}

template <class Words>
Bytes WordBytes(const Words& words) {
    Bytes b(std::size(words) * 4);
    std::size_t at = 0;
    for (const std::uint32_t w : words) PutLe32(b, (at += 4) - 4, w);
    return b;
}
inline Bytes Words(std::initializer_list<std::uint32_t> words) { return WordBytes(words); }

// One program header. The file offset and file size follow from where the builder
// puts the bytes, unless given.
struct SegmentSpec {
    std::uint32_t vaddr;
    Bytes bytes;
    std::uint32_t memsz = 0;  // 0: the size of bytes
    std::uint32_t type = 1;   // PT_LOAD
    std::optional<std::uint32_t> offset, filesz;
    std::uint32_t flags = 7;  // read, write, execute
    std::uint32_t align = 0;  // nonzero: the bytes start at a file offset aligned to it
};

// A symbol of the symbol table; section index 0 marks it undefined.
struct SymbolSpec {
    std::string name;
    std::uint32_t value;
    unsigned section = 1;
};

struct ElfSpec {
    std::uint32_t entry = 0x08000000;
    std::vector<SegmentSpec> segments;
    std::vector<SymbolSpec> symbols;  // any: a symbol and a string table after the segments
    std::uint8_t elfClass = 1, data = 1;
    unsigned type = 2, machine = 8, phentsize = 32;
    std::uint32_t flags = 0;  // e_flags
    std::optional<std::uint32_t> phoff;
    std::optional<std::size_t> cutTo;  // truncate the file to this many bytes
};

inline SegmentSpec Seg(std::uint32_t Vaddr, Bytes B, std::uint32_t Memsz = 0,
                       std::uint32_t Type = 1) {
    SegmentSpec g{Vaddr, std::move(B), Memsz, Type, std::nullopt, std::nullopt};
    return g;
}

// The string table, the symbol table (its null entry first) and a section table of
// three entries (null, symbols, strings) at the end of the file.
inline void AppendSymbols(Bytes& b, const std::vector<SymbolSpec>& Symbols) {
    const auto strings = static_cast<std::uint32_t>(b.size());
    std::vector<std::uint32_t> names;
    b.push_back(0);
    for (const SymbolSpec& y : Symbols) {
        names.push_back(static_cast<std::uint32_t>(b.size()) - strings);
        b.insert(b.end(), y.name.begin(), y.name.end());
        b.push_back(0);
    }
    const auto stringsSize = static_cast<std::uint32_t>(b.size()) - strings;
    b.resize((b.size() + 3) & ~std::size_t{3}, 0);
    const auto symbols = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + 16 * (Symbols.size() + 1), 0);
    for (std::size_t i = 0; i < Symbols.size(); ++i) {
        const std::size_t at = symbols + 16 * (i + 1);
        PutLe32(b, at, names[i]);
        PutLe32(b, at + 4, Symbols[i].value);
        PutLe16(b, at + 14, Symbols[i].section);
    }
    const auto symbolsSize = static_cast<std::uint32_t>(b.size()) - symbols;
    const auto table = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + 3 * 40, 0);
    PutLe32(b, table + 40 + 4, 2);  // SHT_SYMTAB
    PutLe32(b, table + 40 + 16, symbols);
    PutLe32(b, table + 40 + 20, symbolsSize);
    PutLe32(b, table + 40 + 24, 2);  // its strings: section 2
    PutLe32(b, table + 40 + 36, 16);
    PutLe32(b, table + 80 + 4, 3);  // SHT_STRTAB
    PutLe32(b, table + 80 + 16, strings);
    PutLe32(b, table + 80 + 20, stringsSize);
    PutLe32(b, 32, table);
    PutLe16(b, 46, 40);
    PutLe16(b, 48, 3);
}

// Header, program header table right after it, then each segment's bytes in turn;
// the symbols, if any, after them.
inline Bytes BuildElf(const ElfSpec& s) {
    const std::size_t table = 52, data = table + s.segments.size() * s.phentsize;
    Bytes b(data, 0);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F';
    b[4] = s.elfClass, b[5] = s.data, b[6] = 1;
    PutLe16(b, 16, s.type);
    PutLe16(b, 18, s.machine);
    PutLe32(b, 20, 1);
    PutLe32(b, 24, s.entry);
    PutLe32(b, 28, s.phoff.value_or(table));
    PutLe32(b, 36, s.flags);
    PutLe16(b, 40, 52);
    PutLe16(b, 42, s.phentsize);
    PutLe16(b, 44, static_cast<unsigned>(s.segments.size()));
    for (std::size_t i = 0; i < s.segments.size(); ++i) {
        const SegmentSpec& g = s.segments[i];
        const std::size_t at = table + i * s.phentsize;
        const auto size = static_cast<std::uint32_t>(g.bytes.size());
        if (at + 32 > b.size()) break;  // entries smaller than a header: fields cut off
        if (g.align) b.resize((b.size() + g.align - 1) / g.align * g.align, 0);
        PutLe32(b, at, g.type);
        PutLe32(b, at + 4, g.offset.value_or(static_cast<std::uint32_t>(b.size())));
        PutLe32(b, at + 8, g.vaddr);
        PutLe32(b, at + 12, g.vaddr);
        PutLe32(b, at + 16, g.filesz.value_or(size));
        PutLe32(b, at + 20, g.memsz ? g.memsz : size);
        PutLe32(b, at + 24, g.flags);
        PutLe32(b, at + 28, g.align);
        b.insert(b.end(), g.bytes.begin(), g.bytes.end());
    }
    if (!s.symbols.empty()) AppendSymbols(b, s.symbols);
    if (s.cutTo) b.resize(*s.cutTo);
    return b;
}
