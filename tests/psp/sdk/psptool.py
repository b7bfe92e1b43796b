#!/usr/bin/env python3
"""Build-time tools of the test programs' SDK.

  services the output of `varnek-run --list-services`, kept as a file
  stubs    the module's tables for a program: its sceModuleInfo, its exports
           (module_start, module_info) and an import stub for every system
           service the program's object leaves undefined
  prx      a relocatable module (e_type 0xFFA0) from an ELF linked at address 0
           with --emit-relocs
  pbp      a PBP holding a PARAM.SFO with the program's TITLE and the module
  check    fails on a SPECIAL2 word in the code other than halt, mfic and mtic
  font     the debug screen's font from its drawing, as a C header

The relocatable module this writes (what `prx` converts into):
  - the ELF header of the linked file with e_type 0xFFA0; e_entry stays the
    entry's offset from the module's start;
  - its program header: one PT_LOAD at p_vaddr 0 holding the whole program; its
    p_paddr holds the file offset of the sceModuleInfo, as the system finds it;
  - its sections as linked (the symbol table kept, for debuggers), every SHT_REL
    section turned into type 0x700000A0 with sh_link 0 and sh_info the section it
    patches. Each entry is 8 bytes: r_offset, the patched word's offset from the
    start of segment S, and r_info = type | S << 8 | V << 16, V the segment whose
    placed address is added to the value; with one segment S and V are 0.
    Types: R_MIPS_32 (2, the word), R_MIPS_26 (4, a jump's target field),
    R_MIPS_HI16 (5) and R_MIPS_LO16 (6): a HI16's
    address is its upper half with the sign-extended lower half of the LO16 that
    follows it, and the carry of the sum goes into the upper half. The linked
    contents hold every value as for a module placed at 0, so the loader only adds.
    Pc-relative branches and values of absolute symbols need no entry and get none.
"""

import argparse
import hashlib
import os
import struct
import subprocess
import sys

SHT_SYMTAB, SHT_REL, SHT_NOBITS = 2, 9, 8
SHT_PSP_REL = 0x700000A0
PT_LOAD = 1
SHF_ALLOC, SHF_EXECINSTR = 0x2, 0x4
SHN_ABS = 0xFFF1
ET_PSP_PRX = 0xFFA0
R_MIPS_NONE, R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16, R_MIPS_PC16 = 0, 2, 4, 5, 6, 10
MODULE_NAME_SIZE = 28
STUB_ATTRIBUTES = 0x4001  # an ordinary import, bound at load


def fail(message):
    print("psptool: " + message, file=sys.stderr)
    sys.exit(1)


def nid(name):
    """A service's NID: the first four bytes of the SHA-1 of its name, little-endian."""
    return struct.unpack("<I", hashlib.sha1(name.encode()).digest()[:4])[0]


class Elf:
    """The parts of an ELF32 little-endian file the tools read and patch."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 1 or d[5] != 1:
            fail(path + ": not a 32-bit little-endian ELF file")
        (self.type, _, _, self.entry, self.phoff, self.shoff, _, _, self.phentsize,
         self.phnum, self.shentsize, self.shnum, self.shstrndx) = struct.unpack_from(
            "<HHIIIIIHHHHHH", d, 16)
        self.phdrs = [list(struct.unpack_from("<8I", d, self.phoff + i * self.phentsize))
                      for i in range(self.phnum)]
        self.shdrs = [list(struct.unpack_from("<10I", d, self.shoff + i * self.shentsize))
                      for i in range(self.shnum)]
        strtab = self.shdrs[self.shstrndx]
        self.names = [self.cstring(strtab[4] + s[0]) for s in self.shdrs]

    def cstring(self, offset):
        end = self.data.index(b"\0", offset)
        return self.data[offset:end].decode()

    def section(self, name):
        for i, n in enumerate(self.names):
            if n == name:
                return i
        return None

    def symbols(self):
        """(value, section index) of each symbol of the symbol table, by index."""
        for s in self.shdrs:
            if s[1] == SHT_SYMTAB:
                entries = [struct.unpack_from("<IIIBBH", self.data, s[4] + i * 16)
                           for i in range(s[5] // 16)]
                return [(e[1], e[5]) for e in entries]
        fail("no symbol table: link with --emit-relocs")

    def loads(self):
        return [p for p in self.phdrs if p[0] == PT_LOAD]

    def write_headers(self):
        struct.pack_into("<H", self.data, 16, self.type)
        for i, p in enumerate(self.phdrs):
            struct.pack_into("<8I", self.data, self.phoff + i * self.phentsize, *p)
        for i, s in enumerate(self.shdrs):
            struct.pack_into("<10I", self.data, self.shoff + i * self.shentsize, *s)


# ---- stubs -------------------------------------------------------------------

def read_services(path):
    """{name: (library, nid)} from `varnek-run --list-services` lines
    (LIBRARY 0xNID NAME) or from a names list (LIBRARY NAME, NID computed)."""
    services = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) == 3 and fields[1].lower().startswith("0x"):
                library, value, name = fields[0], int(fields[1], 16), fields[2]
            elif len(fields) == 2:
                library, name = fields
                value = nid(name)
            else:
                fail("%s:%d: not a service line: %s" % (path, number, line.strip()))
            services[name] = (library, value)
    return services


def undefined_symbols(nm, objects):
    out = subprocess.run([nm, "-u"] + objects, capture_output=True, text=True)
    if out.returncode != 0:
        fail("nm failed: " + out.stderr.strip())
    return sorted({line.split()[-1] for line in out.stdout.splitlines()
                   if line.strip() and not line.endswith(":")})


def module_source(name, imports):
    """The assembly of the module's information, exports and import stubs.
    imports: {library: [(function, nid)]}."""
    if len(name.encode()) >= MODULE_NAME_SIZE:
        fail("module name longer than %d bytes: %s" % (MODULE_NAME_SIZE - 1, name))
    out = ["# Generated by psptool.py stubs: the module's tables.", "    .set noreorder"]
    out += ["    .section .rodata.sceModuleInfo, \"a\", @progbits",
            "    .align 4",
            "    .globl module_info",
            "module_info:",
            "    .hword 0x0000                # attributes: a user module",
            "    .byte 0, 1                   # version 1.0 (minor, major)",
            "    .asciz \"%s\"" % name,
            "    .space %d" % (MODULE_NAME_SIZE - len(name.encode()) - 1),
            "    .word _gp",
            "    .word __lib_ent_top, __lib_ent_bottom",
            "    .word __lib_stub_top, __lib_stub_bottom"]
    # The exports every module has: its start and its information.
    out += ["    .section .rodata.sceResident, \"a\", @progbits",
            "    .align 2",
            "module_exports:",
            "    .word 0x%08X, 0x%08X       # module_start, module_info" % (
                nid("module_start"), nid("module_info")),
            "    .word _start, module_info",
            "    .section .lib.ent, \"a\", @progbits",
            "    .align 2",
            "    .word 0                      # the system's export: no name",
            "    .hword 0x0000, 0x8000        # version, attributes",
            "    .byte 4, 1                   # entry length in words, variables",
            "    .hword 1                     # functions",
            "    .word module_exports"]
    for index, library in enumerate(sorted(imports)):
        functions = imports[library]
        out += ["    .section .rodata.sceStubNames, \"a\", @progbits",
                "library_name_%d: .asciz \"%s\"" % (index, library),
                "    .section .lib.stub, \"a\", @progbits",
                "    .align 2",
                "    .word library_name_%d" % index,
                "    .hword 0x0000, 0x%04X        # version, attributes" % STUB_ATTRIBUTES,
                "    .byte 5, 0                   # entry length in words, variables",
                "    .hword %d                     # functions" % len(functions),
                "    .word library_nids_%d, library_stubs_%d" % (index, index),
                "    .section .rodata.sceNid, \"a\", @progbits",
                "    .align 2",
                "library_nids_%d:" % index]
        out += ["    .word 0x%08X                 # %s" % (value, fn) for fn, value in functions]
        out += ["    .section .sceStub.text, \"ax\", @progbits",
                "    .align 2",
                "library_stubs_%d:" % index]
        for fn, _ in functions:
            # Until the system binds it, a stub returns at once.
            out += ["    .globl %s" % fn, "    .type %s, @function" % fn,
                    "%s:" % fn, "    jr $ra", "    nop"]
    return "\n".join(out) + "\n"


def command_stubs(args):
    # The first list that names a service gives its library and NID.
    services = {}
    for path in reversed(args.services):
        services.update(read_services(path))
    imports, unknown = {}, []
    for symbol in undefined_symbols(args.nm, args.objects):
        if symbol in services:
            library, value = services[symbol]
            imports.setdefault(library, []).append((symbol, value))
        elif symbol not in ("_gp",) and not symbol.startswith("__"):
            unknown.append(symbol)
    if unknown:
        fail("undefined, and not a service of %s: %s" % (" or ".join(args.services),
                                                          ", ".join(unknown)))
    write_if_changed(args.out, module_source(args.name, imports))


def command_services(args):
    out = subprocess.run([args.runner, "--list-services"], capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        fail("%s --list-services failed: %s" % (args.runner, out.stderr.strip()))
    write_if_changed(args.out, out.stdout)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


# ---- prx ---------------------------------------------------------------------

def command_prx(args):
    elf = Elf(args.input)
    loads = elf.loads()
    if len(loads) != 1 or loads[0][2] != 0:
        fail(args.input + ": one loadable segment, linked at address 0, is expected")
    size = loads[0][5]
    info = elf.section(".rodata.sceModuleInfo")
    if info is None:
        fail(args.input + ": no .rodata.sceModuleInfo section")
    symbols = elf.symbols()
    count = 0
    for s in elf.shdrs:
        if s[1] != SHT_REL or not elf.shdrs[s[7]][2] & SHF_ALLOC:
            continue
        kept = []
        for offset, r_info in struct.iter_unpack("<II", elf.data[s[4]:s[4] + s[5]]):
            kind, symbol = r_info & 0xFF, r_info >> 8
            if kind in (R_MIPS_NONE, R_MIPS_PC16):
                continue
            if kind not in (R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16):
                fail("relocation of type %d at 0x%08X: build with -G0 -mno-abicalls" %
                     (kind, offset))
            shndx = symbols[symbol][1]
            if shndx == SHN_ABS:
                continue
            if shndx == 0:
                fail("relocation at 0x%08X against an undefined symbol" % offset)
            if offset + 4 > size:
                fail("relocated word at 0x%08X lies outside the segment" % offset)
            kept.append(struct.pack("<II", offset, kind))  # segments 0 and 0
        body = b"".join(kept)
        elf.data[s[4]:s[4] + len(body)] = body
        s[1], s[5], s[6], s[9] = SHT_PSP_REL, len(body), 0, 8
        count += len(kept)
    if count == 0:
        fail(args.input + ": no relocations: link with --emit-relocs")
    elf.type = ET_PSP_PRX
    first = next(i for i, p in enumerate(elf.phdrs) if p[0] == PT_LOAD)
    elf.phdrs[first][3] = elf.shdrs[info][4]
    elf.write_headers()
    with open(args.output, "wb") as f:
        f.write(elf.data)


# ---- pbp ---------------------------------------------------------------------

def param_sfo(title):
    """A PARAM.SFO with the keys a game has, in the order of their names."""
    entries = sorted({"BOOTABLE": 1, "CATEGORY": "MG", "PARENTAL_LEVEL": 1,
                      "PSP_SYSTEM_VER": "1.00", "REGION": 0x8000, "TITLE": title}.items())
    keys, data, index = b"", b"", b""
    for key, value in entries:
        if isinstance(value, int):
            raw, fmt, size = struct.pack("<I", value), 0x0404, 4
            room = 4
        else:
            raw = value.encode() + b"\0"
            fmt, size = 0x0204, len(raw)
            room = max(128 if key == "TITLE" else 8, (size + 3) & ~3)
        index += struct.pack("<HHIII", len(keys), fmt, size, room, len(data))
        keys += key.encode() + b"\0"
        data += raw.ljust(room, b"\0")
    keys = keys.ljust((len(keys) + 3) & ~3, b"\0")
    key_start = 20 + len(index)
    header = b"\0PSF" + struct.pack("<IIII", 0x0101, key_start, key_start + len(keys),
                                    len(entries))
    return header + index + keys + data


def command_pbp(args):
    with open(args.module, "rb") as f:
        module = f.read()
    members = [param_sfo(args.title), b"", b"", b"", b"", b"", module, b""]
    offsets, at = [], 40
    for m in members:
        offsets.append(at)
        at += len(m)
    with open(args.output, "wb") as f:
        f.write(b"\0PBP" + struct.pack("<I8I", 0x00010000, *offsets) + b"".join(members))


# ---- check -------------------------------------------------------------------

def allowed_special2(word):
    """halt, and mfic/mtic (rt, rd free): the console's own SPECIAL2 words."""
    return word == 0x70000000 or (word & 0xFFE007FF) in (0x70000024, 0x70000026)


def command_check(args):
    status = 0
    for path in args.images:
        elf = Elf(path)
        bad = []
        for name, s in zip(elf.names, elf.shdrs):
            if not s[2] & SHF_EXECINSTR or s[1] == SHT_NOBITS:
                continue
            for i, (word,) in enumerate(struct.iter_unpack("<I", elf.data[s[4]:s[4] + s[5]])):
                if word >> 26 == 0x1C and not allowed_special2(word):
                    bad.append("%s+0x%x: 0x%08X" % (name, 4 * i, word))
        if bad:
            status = 1
            print("%s: SPECIAL2 words the console lacks: %s" % (path, ", ".join(bad[:8])))
    sys.exit(status)


# ---- font --------------------------------------------------------------------

def command_font(args):
    """font.txt: a line per glyph, its character then seven rows of five cells
    ('#' set, '.' clear), drawn in an 8x8 cell one column from the left and with
    an empty bottom row."""
    glyphs = {}
    with open(args.drawing) as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            char, rows = line[0], line[1:].split()
            if len(rows) != 7 or any(len(r) != 5 or set(r) - set("#.") for r in rows):
                fail("%s:%d: a glyph is a character and 7 rows of 5 cells" % (args.drawing, number))
            glyphs[char] = [sum(0x40 >> i for i, c in enumerate(r) if c == "#") for r in rows] + [0]
    missing = [chr(c) for c in range(32, 127) if chr(c) not in glyphs]
    if missing:
        fail("%s: no glyph for %s" % (args.drawing, "".join(missing)))
    lines = ["/* Generated by psptool.py font: the debug screen's glyphs for characters",
             "   32 to 126, 8 rows each, the top row first, bit 7 the leftmost pixel. */",
             "static const unsigned char font_glyphs[95][8] = {"]
    for c in range(32, 127):
        row = ", ".join("0x%02X" % b for b in glyphs[chr(c)])
        lines.append("    {%s}, /* %d */" % (row, c))
    lines.append("};")
    write_if_changed(args.out, "\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("services")
    p.add_argument("runner")
    p.add_argument("out")
    p = sub.add_parser("stubs")
    p.add_argument("--services", action="append", required=True,
                   help="a service list; the first that names a service wins")
    p.add_argument("--name", required=True)
    p.add_argument("--nm", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("objects", nargs="+")
    p = sub.add_parser("prx")
    p.add_argument("input")
    p.add_argument("output")
    p = sub.add_parser("pbp")
    p.add_argument("module")
    p.add_argument("output")
    p.add_argument("--title", required=True)
    p = sub.add_parser("check")
    p.add_argument("images", nargs="+")
    p = sub.add_parser("font")
    p.add_argument("drawing")
    p.add_argument("out")
    args = parser.parse_args()
    {"services": command_services, "stubs": command_stubs, "prx": command_prx, "pbp": command_pbp, "check": command_check,
     "font": command_font}[args.command](args)


if __name__ == "__main__":
    main()
