#!/usr/bin/env python3
"""Runs varnek.exe under Wine in a Windows console and checks the console side.

    console.py VARNEK_EXE GFX_DIR WORK_DIR

Standard input and output are a terminal, so Wine gives the program a console of
its own, which draws its screen with terminal control sequences; the screen is
rebuilt from them. Checked: the start-up lines on the console, then a character
typed and Return (a console hands input over line by line) end the program with
code 0. Needs DISPLAY and a running Wine server for WINEPREFIX; every wait is
bounded.
"""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import time

STARTUP = ['EVENT : PSP-Core reset succeeded', 'EVENT : Main windowthread created successfully.',
           'EVENT : GUI initialised']
CONTROL = re.compile(r'\x1b\[([0-9;?]*)([A-Za-z])|\x1b[^\[]|[\r\n]|[^\x1b\r\n]')


def screen(data):
    """The text on the terminal after data: cursor moves, erasing and line ends."""
    rows, row, col = [[]], 0, 0
    for m in CONTROL.finditer(data.decode('utf-8', 'replace')):
        token, args, kind = m.group(0), m.group(1), m.group(2)
        count = int(args) if args and args.isdigit() else 1
        if kind == 'C':
            col += count
        elif kind == 'D':
            col = max(0, col - count)
        elif kind == 'A':
            row = max(0, row - count)
        elif kind == 'B':
            row += count
        elif kind == 'K':
            del rows[row][col:]
        elif kind or token.startswith('\x1b'):
            pass  # cursor shown or hidden, and the like
        elif token == '\r':
            col = 0
        elif token == '\n':
            row += 1
        else:
            line = rows[row]
            line.extend(' ' * (col + 1 - len(line)))
            line[col] = token
            col += 1
        while len(rows) <= row:
            rows.append([])
    return [''.join(r).rstrip() for r in rows]


def main():
    exe, gfx, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    shutil.copy(exe, os.path.join(work, 'varnek.exe'))
    shutil.copytree(gfx, os.path.join(work, 'gfx'))
    master, slave = pty.openpty()
    program = subprocess.Popen(['wine', './varnek.exe'], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                               cwd=work, start_new_session=True)
    os.close(slave)
    output = b''

    def read(seconds):
        nonlocal output
        ready, _, _ = select.select([master], [], [], seconds)
        if ready:
            try:
                output += os.read(master, 65536)
            except OSError:  # the terminal closed: the program has ended
                time.sleep(seconds)

    def fail(why):
        program.kill()
        program.wait()
        print('FAIL (console): %s\n--- screen:\n%s' % (why, '\n'.join(screen(output))))
        sys.exit(1)

    deadline = time.monotonic() + 20
    while [line for line in screen(output) if line in STARTUP] != STARTUP:
        if time.monotonic() > deadline:
            fail('no start-up lines in order')
        if program.poll() is not None:
            fail('the program ended at start-up')
        read(0.1)
    deadline = time.monotonic() + 20
    while 'EVENT : Emulator window has been created.' not in screen(output):
        if time.monotonic() > deadline:
            fail('no window line')
        read(0.1)

    os.write(master, b'x\r')
    deadline = time.monotonic() + 15
    while program.poll() is None:
        if time.monotonic() > deadline:
            fail('the typed character did not end the program')
        read(0.1)
    if program.returncode != 0:
        fail('exit code %d' % program.returncode)
    print('console: passed')


main()
