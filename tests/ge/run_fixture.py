#!/usr/bin/env python3
"""Runs one of the real game fixtures in varnek-run and compares what it shows with a
reference picture.

  run_fixture.py RUNNER ENGINE PBP GAME_FOLDER REFERENCE [--frames N] [--input FILE]
                 [--out PNG] [--lists FRAME]

The game folder is copied into a fresh folder (the program's root); the run must end
by its frame count, with no graphics command or feature the renderer lacks; the
screenshot at the end must match REFERENCE within a small tolerance (a few pixels may
differ, and colours by a little). A run stopped by a service of another library that
this build lacks is skipped (exit 77), with the service named; under VARNEK_CI=1 that
fails instead. With --lists, the display lists of frame FRAME are dumped too, and the
dump must show a drawing, every line a list's start or a command with its meaning.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "psp"))
from run_program import read_png  # noqa: E402

SKIP = 77
# At most this share of pixels may differ by more than NEAR in any channel.
NEAR, SHARE = 24, 0.005


def main():
    p = argparse.ArgumentParser()
    p.add_argument("runner")
    p.add_argument("engine")
    p.add_argument("pbp")
    p.add_argument("game")
    p.add_argument("reference")
    p.add_argument("--frames", type=int, default=60)
    p.add_argument("--input")
    p.add_argument("--out")
    p.add_argument("--lists", type=int)
    a = p.parse_args()
    if not os.path.isfile(a.pbp) or not os.path.isdir(a.game):
        print("SKIPPED: no fixture %s or %s" % (a.pbp, a.game))
        return SKIP
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, os.path.basename(os.path.normpath(a.game)))
        shutil.copytree(a.game, root)
        shot = a.out or os.path.join(tmp, "shot.png")
        cmd = [a.runner, "--engine", a.engine, "--root", root, "--frames", str(a.frames),
               "--screenshot", shot, "--stdout", os.path.join(tmp, "stdout.txt")]
        if a.input:
            cmd += ["--input", a.input]
        lists = os.path.join(tmp, "lists.txt")
        if a.lists is not None:
            cmd += ["--dump-lists", str(a.lists), lists]
        r = subprocess.run(cmd + [a.pbp], capture_output=True, text=True, timeout=600)
        log = r.stdout + r.stderr
        missing = re.search(r"unimplemented service: (\S+) (\S+) (\w+)", log)
        if missing and missing.group(1) != "sceGe_user":
            line = "a service this build lacks stops the run (%s %s)" % (missing.group(1), missing.group(3))
            if os.environ.get("VARNEK_CI") == "1":
                print("FAIL (VARNEK_CI=1 allows no skip): " + line)
                return 1
            print("SKIPPED: " + line)
            return SKIP
        if r.returncode != 0:
            print("FAIL: exit code %d\n%s" % (r.returncode, log))
            return 1
        lacking = [l for l in log.splitlines() if "graphics engine:" in l or "graphics list" in l]
        if lacking:
            print("FAIL: the graphics engine reported:\n" + "\n".join(lacking))
            return 1
        if a.lists is not None:
            text = open(lists).read().splitlines()
            line = re.compile(r"^(list \d+ at 0x[0-9A-F]{8}, stall 0x[0-9A-F]{8}"
                              r"|0x[0-9A-F]{8} [0-9A-F]{8} [A-Z][A-Z0-9_]*( .*)?)$")
            bad = [l for l in text if not line.match(l)]
            if bad or not any(" PRIM " in l for l in text):
                print("FAIL: the list dump of frame %d is not as it should be: %s" % (a.lists, bad[:3] or "no PRIM"))
                return 1
        w, h, got = read_png(shot)
        rw, rh, want = read_png(a.reference)
        if (w, h) != (rw, rh):
            print("FAIL: the screenshot is %dx%d, the reference %dx%d" % (w, h, rw, rh))
            return 1
        off = sum(1 for y in range(h) for x in range(w)
                  if max(abs(c - d) for c, d in zip(got[y][x], want[y][x])) > NEAR)
        if off > SHARE * w * h:
            print("FAIL: %d pixels differ from %s" % (off, a.reference))
            return 1
    print("%s on %s: matches %s (%d pixels off)" % (os.path.basename(a.pbp), a.engine,
                                                   os.path.basename(a.reference), off))
    return 0


if __name__ == "__main__":
    sys.exit(main())
