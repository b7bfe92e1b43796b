#!/usr/bin/env python3
"""Checks the SDK's builds of a program, reading the files as the system would.

  check_module.py MODULE.prx PBP TITLE EXEC.elf...

- The module placed where each EXEC.elf was linked, with its relocations applied
  as its format says, equals that executable byte for byte over the whole loaded
  image.
- The module's sceModuleInfo, found through the first program header's p_paddr,
  names the program, and its export and import tables lie inside the image; every
  import stub is `jr ra; nop`, and the NID of every stub is the SHA-1 rule applied
  to the name of the function at that stub (from the symbol table).
- The exports are module_start (the entry) and module_info.
- The PBP holds the module as PSP.DATA and a PARAM.SFO whose TITLE is TITLE.
"""

import hashlib
import struct
import sys

PSP_REL = 0x700000A0


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def headers(data):
    e_type, entry, phoff, shoff = struct.unpack_from("<H6xIII", data, 16)
    phnum, shnum, shstrndx = struct.unpack_from("<2xH2xHH", data, 42)
    phdrs = [struct.unpack_from("<8I", data, phoff + 32 * i) for i in range(phnum)]
    shdrs = [struct.unpack_from("<10I", data, shoff + 40 * i) for i in range(shnum)]
    return e_type, entry, phdrs, shdrs


def image(data, phdr):
    """The segment as placed: its file bytes, then zeros to its memory size."""
    _, offset, _, _, filesz, memsz, _, _ = phdr
    return bytearray(data[offset:offset + filesz]) + bytearray(memsz - filesz)


def nid(name):
    return struct.unpack("<I", hashlib.sha1(name.encode()).digest()[:4])[0]


def relocate(prx, base):
    e_type, entry, phdrs, shdrs = headers(prx)
    if e_type != 0xFFA0:
        fail("module type 0x%04X, not 0xFFA0" % e_type)
    loads = [p for p in phdrs if p[0] == 1]
    if len(loads) != 1 or loads[0][2] != 0:
        fail("a module of one segment at 0 was expected")
    mem = image(prx, loads[0])
    entries = []
    for s in shdrs:
        if s[1] == PSP_REL:
            entries += list(struct.iter_unpack("<II", prx[s[4]:s[4] + s[5]]))
    if not entries:
        fail("no relocation section of type 0x700000A0")
    for i, (offset, info) in enumerate(entries):
        kind, where, value_seg = info & 0xFF, info >> 8 & 0xFF, info >> 16 & 0xFF
        if where or value_seg:
            fail("relocation %d names segment %d/%d of a one-segment module" % (i, where, value_seg))
        word = u32(mem, offset)
        if kind == 2:
            word = (word + base) & 0xFFFFFFFF
        elif kind == 4:
            word = (word & 0xFC000000) | (((word & 0x03FFFFFF) + (base >> 2)) & 0x03FFFFFF)
        elif kind == 5:
            following = next((e for e in entries[i + 1:] if e[1] & 0xFF == 6), None)
            if following is None:
                fail("HI16 at 0x%X without a LO16 after it" % offset)
            low = u32(mem, following[0]) & 0xFFFF
            full = ((word & 0xFFFF) << 16) + (low - 0x10000 if low & 0x8000 else low) + base
            word = (word & 0xFFFF0000) | ((full + 0x8000) >> 16 & 0xFFFF)
        elif kind == 6:
            continue  # done below, after every HI16 has read the original low halves
        else:
            fail("relocation type %d" % kind)
        struct.pack_into("<I", mem, offset, word)
    for offset, info in entries:
        if info & 0xFF == 6:
            word = u32(mem, offset)
            struct.pack_into("<I", mem, offset, (word & 0xFFFF0000) | ((word + base) & 0xFFFF))
    return mem, entry + base, loads[0][3]


def symbols(data, shdrs):
    for s in shdrs:
        if s[1] == 2:
            strtab = shdrs[s[6]]
            out = {}
            for i in range(s[5] // 16):
                name, value = struct.unpack_from("<II", data, s[4] + 16 * i)
                end = data.index(b"\0", strtab[4] + name)
                out.setdefault(value, []).append(data[strtab[4] + name:end].decode())
            return out
    fail("no symbol table")


def check_tables(prx, mem, base, info_offset, entry):
    _, _, phdrs, shdrs = headers(prx)
    start = info_offset - phdrs[0][1]  # the file offset, as an offset in the image
    name = mem[start + 4:start + 32].split(b"\0")[0].decode()
    gp, ent_top, ent_end, stub_top, stub_end = struct.unpack_from("<5I", mem, start + 32)
    end = base + len(mem)
    for what, v in (("gp", gp - 0x7FF0), ("exports", ent_top), ("imports", stub_top)):
        if not base <= v <= end:
            fail("%s 0x%08X outside the image" % (what, v))
    # exports: one entry, module_start and module_info
    count_vars, count_funcs, table = mem[ent_top - base + 9], mem[ent_top - base + 10], \
        u32(mem, ent_top - base + 12)
    nids = struct.unpack_from("<4I", mem, table - base)
    if (count_vars, count_funcs) != (1, 1) or nids != (nid("module_start"), nid("module_info"),
                                                       entry, base + start):
        fail("exports: %r" % (nids,))
    by_address = symbols(prx, shdrs)
    stubs = 0
    for at in range(stub_top, stub_end, 20):
        lib_ptr, _, attributes, length, variables, functions, nid_ptr, stub_ptr = \
            struct.unpack_from("<IHHBBHII", mem, at - base)
        library = mem[lib_ptr - base:].split(b"\0")[0].decode()
        if length != 5 or variables != 0 or attributes != 0x4001:
            fail("import entry of %s: length %d, variables %d" % (library, length, variables))
        for k in range(functions):
            word_nid = u32(mem, nid_ptr - base + 4 * k)
            stub = stub_ptr + 4 * k * 2
            if struct.unpack_from("<2I", mem, stub - base) != (0x03E00008, 0):
                fail("%s stub %d is not jr ra; nop" % (library, k))
            names = [n for n in by_address.get(stub - base, []) if n.startswith("sce")]
            if not names or nid(names[0]) != word_nid:
                fail("%s stub %d: NID 0x%08X, function %r" % (library, k, word_nid, names))
            stubs += 1
    return name, stubs


def check_pbp(path, prx, title):
    data = open(path, "rb").read()
    if data[:4] != b"\0PBP":
        fail(path + ": no PBP magic")
    offsets = struct.unpack_from("<8I", data, 8) + (len(data),)
    sfo = data[offsets[0]:offsets[1]]
    if data[offsets[6]:offsets[7]] != prx:
        fail(path + ": PSP.DATA is not the module")
    key_start, data_start, count = struct.unpack_from("<III", sfo, 8)
    for i in range(count):
        key_off, fmt, length, _, data_off = struct.unpack_from("<HHIII", sfo, 20 + 16 * i)
        key = sfo[key_start + key_off:].split(b"\0")[0]
        if key == b"TITLE":
            value = sfo[data_start + data_off:data_start + data_off + length]
            if fmt != 0x0204 or value != title.encode() + b"\0":
                fail(path + ": TITLE %r" % value)
            return
    fail(path + ": no TITLE")


def main():
    prx = open(sys.argv[1], "rb").read()
    check_pbp(sys.argv[2], prx, sys.argv[3])
    for path in sys.argv[4:]:
        exe = open(path, "rb").read()
        _, exe_entry, exe_phdrs, _ = headers(exe)
        base = exe_phdrs[0][2]
        mem, entry, info_offset = relocate(prx, base)
        if entry != exe_entry:
            fail("entry 0x%08X, the executable's 0x%08X" % (entry, exe_entry))
        expected = image(exe, exe_phdrs[0])
        if mem != expected:
            first = next((i for i in range(min(len(mem), len(expected))) if mem[i] != expected[i]),
                         min(len(mem), len(expected)))
            fail("placed at 0x%08X, the module differs from %s at 0x%08X (%d/%d bytes)"
                 % (base, path, base + first, len(mem), len(expected)))
        name, stubs = check_tables(prx, mem, base, info_offset, entry)
        print("%s placed at 0x%08X equals %s; module %s, %d stubs" %
              (sys.argv[1], base, path, name, stubs))


if __name__ == "__main__":
    main()
