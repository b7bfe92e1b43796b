#!/usr/bin/env python3
"""Runs one PSP test program in varnek-run and checks what it did.

  run_program.py RUNNER ENGINE PROGRAM [options]

The program is copied into a fresh folder of its own (its root: the program's
folder, as the console's ms0:/PSP/GAME/<NAME>/), with any --copy files beside it,
and run there on ENGINE (interp or jit). Checked:
  --expect FILE     its standard output equals FILE, where @NAME@ stands for the
                    root folder's name and @PROGRAM@ for the program's file name;
                    the run ends by the program's exit (exit code 0)
  --frames N        the run is ended after N frames instead (also exit code 0)
  --input FILE      the controller script, passed on
  --text TEXT       the screenshot shows TEXT from the top left corner in the SDK's
                    font, white on black, and black everywhere else
  --picture FILE    the screenshot equals FILE's pixels (480x272 RGBA bytes, as
                    the host build of a program writes them)
  --scene           the screenshot shows what the program's `scene` lines say it
                    drew: `clear RRGGBB`, `rect X Y W H RRGGBB` and `checker X Y W H
                    CELL RRGGBB RRGGBB` paint the whole expected picture in order (the
                    checker starts with its first colour at the top left); `near X Y
                    RRGGBB TOL` checks one pixel, each channel within TOL
Nothing may be written outside the root.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

WIDTH, HEIGHT = 480, 272
HERE = os.path.dirname(os.path.abspath(__file__))


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    if depth != 8 or colour not in (2, 6):
        fail("%s: a PNG of depth %d, colour type %d" % (path, depth, colour))
    size = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * size
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * size:x * size + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def font():
    """The SDK's glyphs, from the drawing the build makes its font of."""
    glyphs = {}
    with open(os.path.join(HERE, "sdk", "font.txt")) as f:
        for line in f:
            if line.strip():
                glyphs[line[0]] = [[c == "#" for c in "." + row + ".."] for row in line[1:].split()]
    return glyphs


def text_picture(text):
    glyphs = font()
    rows = [[(0, 0, 0)] * WIDTH for _ in range(HEIGHT)]
    for i, c in enumerate(text):
        for y, cells in enumerate(glyphs[c]):
            for x, lit in enumerate(cells):
                if lit:
                    rows[y][8 * i + x] = (255, 255, 255)
    return rows


def raw_picture(path):
    data = open(path, "rb").read()
    if len(data) != WIDTH * HEIGHT * 4:
        fail(path + ": not a 480x272 RGBA picture")
    return [[tuple(data[4 * (y * WIDTH + x):4 * (y * WIDTH + x) + 3]) for x in range(WIDTH)]
            for y in range(HEIGHT)]


def colour(text):
    v = int(text, 16)
    return (v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF)


def check_scene(shot, output):
    """Paints the picture the scene lines describe, and checks the points they name."""
    painted, points = None, []
    for line in output.splitlines():
        if not line.startswith("scene "):
            continue
        kind, *f = line.split()[1:]
        if kind == "near":
            points.append((int(f[0]), int(f[1]), colour(f[2]), int(f[3])))
            continue
        if painted is None:
            painted = [[(0, 0, 0)] * WIDTH for _ in range(HEIGHT)]
        if kind == "clear":
            painted = [[colour(f[0])] * WIDTH for _ in range(HEIGHT)]
        elif kind == "rect":
            x, y, w, h = map(int, f[:4])
            for j in range(y, y + h):
                painted[j][x:x + w] = [colour(f[4])] * w
        elif kind == "checker":
            x, y, w, h, cell = map(int, f[:5])
            pair = (colour(f[5]), colour(f[6]))
            for j in range(h):
                for i in range(w):
                    painted[y + j][x + i] = pair[(i // cell + j // cell) % 2]
        else:
            fail("unknown scene line: " + line)
    if painted is None and not points:
        fail("the program printed no scene lines")
    if painted is not None:
        compare(shot, painted)
    _, _, rows = read_png(shot)
    for x, y, want, tolerance in points:
        got = rows[y][x]
        if any(abs(a - b) > tolerance for a, b in zip(got, want)):
            fail("pixel (%d, %d) is %r, expected %r within %d" % (x, y, got, want, tolerance))


def compare(shot, expected):
    width, height, rows = read_png(shot)
    if (width, height) != (WIDTH, HEIGHT):
        fail("the screenshot is %dx%d" % (width, height))
    wrong = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if rows[y][x] != expected[y][x]]
    if wrong:
        x, y = wrong[0]
        fail("%d pixels differ from the expected picture; first at (%d, %d): %r, expected %r"
             % (len(wrong), x, y, rows[y][x], expected[y][x]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("engine")
    parser.add_argument("program")
    parser.add_argument("--copy", action="append", default=[], help="FILE:NAME")
    parser.add_argument("--expect")
    parser.add_argument("--frames", type=int)
    parser.add_argument("--input")
    parser.add_argument("--text")
    parser.add_argument("--picture")
    parser.add_argument("--scene", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as outer:
        root = os.path.join(outer, "PSPTEST")
        os.mkdir(root)
        program = os.path.join(root, os.path.basename(args.program))
        shutil.copy(args.program, program)
        for item in args.copy:
            source, name = item.rsplit(":", 1)
            shutil.copy(source, os.path.join(root, name))
        shot = os.path.join(outer, "screen.png")
        command = [args.runner, "--engine", args.engine, "--root", root, "--timeout", "120"]
        if args.frames:
            command += ["--frames", str(args.frames)]
        if args.input:
            command += ["--input", args.input]
        if args.text is not None or args.picture or args.scene:
            command += ["--screenshot", shot]
        run = subprocess.run(command + [program], capture_output=True, timeout=300)
        if run.returncode != 0:
            fail("exit code %d: %s" % (run.returncode, run.stderr.decode(errors="replace").strip()))
        if args.expect:
            with open(args.expect) as f:
                expected = f.read().replace("@NAME@", "PSPTEST").replace(
                    "@PROGRAM@", os.path.basename(args.program))
            got = run.stdout.decode(errors="replace")
            if got != expected:
                lines, want = got.splitlines(), expected.splitlines()
                first = next((i for i in range(max(len(lines), len(want)))
                              if i >= len(lines) or i >= len(want) or lines[i] != want[i]), 0)
                fail("standard output differs at line %d:\n  got:      %r\n  expected: %r\n%s" % (
                    first + 1, lines[first] if first < len(lines) else None,
                    want[first] if first < len(want) else None, got))
        if args.text is not None:
            compare(shot, text_picture(args.text))
        if args.picture:
            compare(shot, raw_picture(args.picture))
        if args.scene:
            check_scene(shot, run.stdout.decode(errors="replace"))
        strays = sorted(set(os.listdir(outer)) - {"PSPTEST", "screen.png"})
        if strays:
            fail("written outside the program's folder: " + ", ".join(strays))
    print("%s on %s: as expected" % (os.path.basename(args.program), args.engine))


if __name__ == "__main__":
    main()
