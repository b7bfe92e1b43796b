// Builds small PSP programs in memory for the tests: one loadable segment holding the
// code, the import stubs, their NID tables, the library names, the import table and the
// module information; an executable at its own address or a relocatable module from 0,
// with relocations given by the test.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hle/services.h"
#include "types.h"

struct PspImageSpec {
    bool module = false;
    uint base = 0x08804000;  // an executable's address; a module's segment starts at 0
    // The code, made once the stubs' addresses are known: Stub(name) gives one's address.
    std::function<std::vector<uint>(const std::function<uint(const std::string&)>& Stub)> code;
    std::vector<std::pair<std::string, std::vector<std::string>>> imports;
    std::vector<std::pair<uint, uint>> relocations;  // (r_offset, r_info) of a module
    uint relocationType = 0x700000A0;
    uint bssBytes = 0;  // memsz beyond the file's bytes
    // Changes to the finished file's bytes or to fields, for hostile cases.
    std::function<void(std::vector<ubyte>& File, uint InfoOffset, uint ImportOffset)> damage;
    uint entryOffset = 0;
    std::string name = "test";
};

namespace psp_image_detail {
inline void Put32(std::vector<ubyte>& b, std::size_t at, uint v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<ubyte>(v >> (8 * i));
}
inline void Put16(std::vector<ubyte>& b, std::size_t at, uint v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<ubyte>(v);
    b[at + 1] = static_cast<ubyte>(v >> 8);
}
}  // namespace psp_image_detail

inline std::vector<ubyte> BuildPspImage(const PspImageSpec& S) {
    using namespace psp_image_detail;
    const uint vbase = S.module ? 0 : S.base;
    // First pass: how many code words, to place the stubs after them.
    std::map<std::string, uint> stubs;
    auto stubOf = [&stubs](const std::string& n) { return stubs.count(n) ? stubs.at(n) : 0u; };
    const std::size_t codeWords = S.code ? S.code(stubOf).size() : 1;
    uint at = static_cast<uint>(codeWords * 4);
    const uint stubStart = at;
    for (const auto& [lib, names] : S.imports)
        for (const std::string& n : names) {
            stubs[n] = vbase + at;
            at += 8;
        }
    std::vector<uint> code = S.code ? S.code(stubOf) : std::vector<uint>{0x0000000D};
    std::vector<ubyte> seg;
    for (std::size_t i = 0; i < code.size(); ++i) Put32(seg, 4 * i, code[i]);
    for (uint p = stubStart; p < at; p += 4) Put32(seg, p, p % 8 == stubStart % 8 ? 0x03E00008 : 0);
    // NID tables and names.
    std::vector<std::pair<uint, uint>> tables;  // (nid table, name) offsets per library
    for (const auto& [lib, names] : S.imports) {
        const uint nids = at;
        for (const std::string& n : names) {
            Put32(seg, at, NidOf(n));
            at += 4;
        }
        const uint name = at;
        for (char c : lib) seg.resize(at + 1), seg[at++] = static_cast<ubyte>(c);
        seg.resize(at + 1), seg[at++] = 0;
        at = (at + 3) & ~3u;
        tables.push_back({nids, name});
    }
    const uint importStart = at;
    uint stubAt = stubStart;
    for (std::size_t i = 0; i < S.imports.size(); ++i) {
        const auto count = static_cast<uint>(S.imports[i].second.size());
        Put32(seg, at, vbase + tables[i].second);
        Put16(seg, at + 4, 0x0011);
        Put16(seg, at + 6, 0x4001);
        seg.resize(at + 12);
        seg[at + 8] = 5;
        seg[at + 9] = 0;
        Put16(seg, at + 10, count);
        Put32(seg, at + 12, vbase + tables[i].first);
        Put32(seg, at + 16, vbase + stubAt);
        stubAt += 8 * count;
        at += 20;
    }
    const uint importEnd = at;
    const uint info = at;
    Put16(seg, info, 0);
    Put16(seg, info + 2, 0x0101);
    for (std::size_t i = 0; i < 28; ++i)
        seg.resize(info + 4 + i + 1), seg[info + 4 + i] = i < S.name.size() ? S.name[i] : 0;
    Put32(seg, info + 32, vbase + 0x8000);  // gp
    Put32(seg, info + 36, 0);
    Put32(seg, info + 40, 0);
    Put32(seg, info + 44, S.imports.empty() ? 0 : vbase + importStart);
    Put32(seg, info + 48, S.imports.empty() ? 0 : vbase + importEnd);
    at = info + 52;
    seg.resize(at);

    // The file: header, one program header, the segment, the relocations, the section
    // names and the section headers (null, module info, relocations, names).
    std::vector<ubyte> f(0x100, 0);
    const uint segOff = 0x100;
    f.resize(segOff + seg.size());
    for (std::size_t i = 0; i < seg.size(); ++i) f[segOff + i] = seg[i];
    while (f.size() % 4) f.push_back(0);
    const uint relOff = static_cast<uint>(f.size());
    for (const auto& [o, i] : S.relocations) {
        Put32(f, f.size(), o);
        Put32(f, f.size(), i);
    }
    const uint relSize = static_cast<uint>(S.relocations.size() * 8);
    const std::string names = std::string("\0.rodata.sceModuleInfo\0.rel.text\0.shstrtab\0", 44);
    const uint strOff = static_cast<uint>(f.size());
    for (char c : names) f.push_back(static_cast<ubyte>(c));
    while (f.size() % 4) f.push_back(0);
    const uint shoff = static_cast<uint>(f.size());
    f.resize(shoff + 4 * 40, 0);
    auto section = [&](int n, uint name, uint type, uint addr, uint off, uint size) {
        const std::size_t h = shoff + 40 * static_cast<std::size_t>(n);
        Put32(f, h, name);
        Put32(f, h + 4, type);
        Put32(f, h + 12, addr);
        Put32(f, h + 16, off);
        Put32(f, h + 20, size);
    };
    section(1, 1, 1, vbase + info, segOff + info, 52);
    section(2, 23, S.relocations.empty() ? 0 : S.relocationType, 0, relOff, relSize);
    section(3, 33, 3, 0, strOff, 44);
    const ubyte ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
    std::copy(std::begin(ident), std::end(ident), f.begin());
    Put16(f, 16, S.module ? 0xFFA0 : 2);
    Put16(f, 18, 8);
    Put32(f, 20, 1);
    Put32(f, 24, vbase + S.entryOffset);
    Put32(f, 28, 52);
    Put32(f, 32, shoff);
    Put16(f, 40, 52);
    Put16(f, 42, 32);
    Put16(f, 44, 1);
    Put16(f, 46, 40);
    Put16(f, 48, 4);
    Put16(f, 50, 3);
    // The segment: readable, writable, executable.
    Put32(f, 52, 1);
    Put32(f, 56, segOff);
    Put32(f, 60, vbase);
    Put32(f, 64, S.module ? segOff + info : vbase);
    Put32(f, 68, static_cast<uint>(seg.size()));
    Put32(f, 72, static_cast<uint>(seg.size()) + S.bssBytes);
    Put32(f, 76, 7);
    Put32(f, 80, 16);
    if (S.damage) S.damage(f, segOff + info, segOff + importStart);
    return f;
}
