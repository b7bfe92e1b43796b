#!/usr/bin/env python3
"""The program's console key on a real pseudo-terminal.

    console_test.py VARNEK

The program runs on a terminal of its own, without a display (it then only waits
for its key). Each case waits until the program has switched the terminal for its
key read, does one thing to it, and checks how the program ended, that the
terminal's mode is the same as before it started and that no input is left on it.
"""

import os
import select
import signal
import sys
import termios
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from terminal import Terminal  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
STARTUP = b'EVENT : GUI initialised'


def type_keys(keys):
    return lambda term: term.type(keys)


def send_signal(number):
    return lambda term: term.program.send_signal(number)


# name, what is done once the program waits for its key, the expected return code
# (a negative one: ended by that signal), whether it is done during start-up instead
CASES = [
    ('one key without Return', type_keys(b'q'), 0, False),
    ('an arrow key, its sequence not left behind', type_keys(b'\x1b[A'), 0, False),
    ('Ctrl-C', type_keys(b'\x03'), -signal.SIGINT, False),
    ('SIGTERM', send_signal(signal.SIGTERM), -signal.SIGTERM, False),
    ('a key typed during start-up', type_keys(b'k'), 0, True),
]


def run(name, act, expected, early):
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    with Terminal([PROGRAM], cwd=os.path.dirname(PROGRAM), env=env) as term:
        if early:
            act(term)
        why = term.wait('the start-up lines', lambda: STARTUP in term.output)
        if not why and not early:
            why = term.wait('the key read', term.reading_keys)
            if not why:
                act(term)
        why = why or term.wait('the end', term.ended, 10)
        if not why and term.program.returncode != expected:
            why = 'return code %d, not %d' % (term.program.returncode, expected)
        if not why and not term.mode_restored():
            why = 'the terminal mode was not restored'
        if not why:
            tty.setraw(term.slave, termios.TCSANOW)  # what the program left unread reaches the shell
            if select.select([term.slave], [], [], 0.2)[0]:
                why = 'input left on the terminal: %r' % os.read(term.slave, 100)
        return why and '%s: %s; output: %r' % (name, why, term.output)


failures = [why for why in (run(*case) for case in CASES) if why]
for why in failures:
    print('FAIL', why)
print('console key: %d passed, %d failed' % (len(CASES) - len(failures), len(failures)))
sys.exit(1 if failures else 0)
