#!/usr/bin/env python3
"""Runs varnek.exe under Wine in a Windows console and checks the console side.

    console.py VARNEK_EXE GFX_DIR WORK_DIR

Standard input and output are a terminal (also the program's controlling one), so
Wine gives the program a console of its own, which draws its screen with terminal
control sequences; the screen is rebuilt from them. Checked in each case: the
start-up lines on the console, then one thing done to it, and the program ending
with code 0 and the terminal's mode as it was before. A key is typed once the
console reads the terminal (it switches the terminal's mode when the program first
asks for input; before that the terminal's own line discipline holds what is
typed), except in the case that types it during start-up. Needs DISPLAY and a
running Wine server for WINEPREFIX; every wait is bounded.
"""

import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from terminal import Terminal  # noqa: E402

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


# The window's last start-up line: its first size enforced.
WINDOW = "EVENT : Hey! Don't try to size me so tiny!"

# name, what is typed, when: during start-up, once the console reads, once the
# program is idle too (the terminal turns Ctrl-C into a signal for every Wine process
# on it, the console's own included: one that comes while the program prints may
# leave it waiting for a console that has gone)
CASES = [
    ('one key without Return', b'x', 'reading'),
    ('a key typed during start-up', b'k', 'start-up'),
    ('Ctrl-C', b'\x03', 'idle'),
]


def run(work, name, keys, when):
    with Terminal(['wine', './varnek.exe'], cwd=work) as term:

        def startup_shown():
            # A key typed ahead is echoed by the terminal before the first line.
            shown = [want for line in screen(term.output) for want in STARTUP if line.endswith(want)]
            return shown == STARTUP

        if when == 'start-up':
            term.type(keys)
        why = term.wait('the start-up lines in order', startup_shown)
        if not why and when != 'start-up':
            why = term.wait('the console reading the terminal', term.reading_keys)
        if not why and when == 'idle':
            why = term.wait("the window's last line", lambda: WINDOW in screen(term.output))
        if not why and when != 'start-up':
            term.type(keys)
        why = why or term.wait('the end of the program', term.ended, 15)
        if not why and term.program.returncode != 0:
            why = 'exit code %d' % term.program.returncode
        if not why and not term.mode_restored():
            why = 'the terminal mode was not restored'
        screen_text = '\n'.join(screen(term.output))
    return why and 'FAIL (console, %s): %s\n--- screen:\n%s' % (name, why, screen_text)


def main():
    exe, gfx, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    shutil.copy(exe, os.path.join(work, 'varnek.exe'))
    shutil.copytree(gfx, os.path.join(work, 'gfx'), dirs_exist_ok=True)
    failures = [why for why in (run(work, *case) for case in CASES) if why]
    for why in failures:
        print(why)
    if failures:
        sys.exit(1)
    print('console: passed')


main()
