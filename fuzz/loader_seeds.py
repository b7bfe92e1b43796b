#!/usr/bin/env python3
"""Writes the loader fuzzer's generated seeds into FOLDER: PBP containers, sound and
malformed, small enough to be fuzzed whole. Usage: loader_seeds.py FOLDER"""
import os
import random
import struct
import sys

NAMES = ("PARAM.SFO", "ICON0.PNG", "ICON1.PMF", "UNKNOWN.PNG",
         "PIC1.PNG", "SND0.AT3", "PSP.ELF", "PSAR.DATA")


def elf(length):
    """A 32-bit little-endian MIPS executable header, padded with patterned bytes."""
    header = b"\x7fELF\x01\x01\x01" + bytes(9) + struct.pack(
        "<HHIIIIIHHHHHH", 2, 8, 1, 0x08900000, 52, 0, 0, 52, 32, 1, 40, 0, 0)
    return (header + pattern(max(0, length - len(header)), length))[:length]


def pattern(length, seed):
    """Distinct bytes, so that a member cut or shifted by one shows."""
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(length))


def container(members, magic=b"\0PBP", offsets=None):
    """The eight members back to back after the 40-byte header; empty is absent."""
    starts, at = [], 40
    for member in members:
        starts.append(at)
        at += len(member)
    header = magic + struct.pack("<I", 0x00010000) + struct.pack("<8I", *(offsets or starts))
    return header + b"".join(members)


def members(**present):
    return [present.get(name.replace(".", "_"), b"") for name in NAMES]


def seeds():
    # Every member, none a multiple of 4 long, so a copy in 4-byte units shows.
    every = [pattern(n, i) for i, n in enumerate((409, 1201, 3, 77, 2049, 5))]
    every += [elf(1027), pattern(13, 7)]
    yield "every-member", container(every)
    # Absent members between present ones; the executable last, up to the file's end.
    yield "gaps", container(members(PARAM_SFO=pattern(408, 1), ICON0_PNG=pattern(1089, 2),
                                    PIC1_PNG=pattern(3001, 3), PSP_ELF=elf(4095)))
    yield "elf-only", container(members(PSP_ELF=elf(52)))
    yield "not-an-elf", container(members(PARAM_SFO=pattern(40, 4), PSP_ELF=pattern(300, 5)))
    # Refused: wrong magic, offsets going down, an offset past the end, a short
    # header, no executable.
    sound = members(PARAM_SFO=pattern(64, 6), PSP_ELF=elf(200))
    yield "bad-magic", container(sound, magic=b"\0PBQ")
    yield "offsets-down", container(sound, offsets=[40, 104, 104, 104, 104, 90, 104, 304])
    yield "offset-past-end", container(sound, offsets=[40, 104, 104, 104, 104, 104, 104, 9999])
    yield "short-header", container(sound)[:39]
    yield "no-executable", container(members(PARAM_SFO=pattern(64, 8)))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(sys.argv[1], name + ".pbp"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
