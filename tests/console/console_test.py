#!/usr/bin/env python3
"""The program's console key on a real pseudo-terminal.

    console_test.py VARNEK

The program runs with the terminal's slave side as standard input, output and
controlling terminal, and without a display (it then only waits for its key). Each
case waits until the program has switched the terminal for its key read, does one
thing to it, and checks how the program ended and that the terminal's mode is the
same as before it started. Every wait is bounded.
"""

import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time
import tty

PROGRAM = os.path.abspath(sys.argv[1])
STARTUP = b'EVENT : GUI initialised'


def type_keys(keys):
    return lambda master, program: os.write(master, keys)


def send_signal(number):
    return lambda master, program: program.send_signal(number)


# name, what is done once the program waits for its key, the expected return code
# (a negative one: ended by that signal), whether the key is typed before the read
CASES = [
    ('one key without Return', type_keys(b'q'), 0, False),
    ('an arrow key, its sequence not left behind', type_keys(b'\x1b[A'), 0, False),
    ('Ctrl-C', type_keys(b'\x03'), -signal.SIGINT, False),
    ('SIGTERM', send_signal(signal.SIGTERM), -signal.SIGTERM, False),
    ('a key typed during start-up', type_keys(b'k'), 0, True),
]


def run(name, act, expected, early):
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}

    def controlling_terminal():  # after the new session's setsid
        import fcntl
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    program = subprocess.Popen([PROGRAM], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
                               cwd=os.path.dirname(PROGRAM), start_new_session=True,
                               preexec_fn=controlling_terminal)
    output = b''

    def read(seconds):
        nonlocal output
        if select.select([master], [], [], seconds)[0]:
            output += os.read(master, 65536)

    def waiting_for_key():
        return not termios.tcgetattr(slave)[3] & termios.ICANON

    def wait(what, done, seconds=20):
        deadline = time.monotonic() + seconds
        while not done():
            if time.monotonic() > deadline or program.poll() is not None:
                return '%s: %s did not happen; output: %r' % (name, what, output)
            read(0.05)
        return None

    try:
        if early:
            act(master, program)
        why = wait('the start-up lines', lambda: STARTUP in output)
        if not why and not early:
            why = wait('the key read', waiting_for_key)
            if not why:
                act(master, program)
        why = why or wait('the end', lambda: program.poll() is not None, 10)
        if why:
            return why
        if program.returncode != expected:
            return '%s: return code %d, not %d' % (name, program.returncode, expected)
        if termios.tcgetattr(slave) != before:
            return '%s: the terminal mode was not restored' % name
        tty.setraw(slave, termios.TCSANOW)  # what input the program left unread reaches the shell
        if select.select([slave], [], [], 0.2)[0]:
            return '%s: input left on the terminal: %r' % (name, os.read(slave, 100))
        return None
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        os.close(master)
        os.close(slave)


failures = [why for why in (run(*case) for case in CASES) if why]
for why in failures:
    print('FAIL', why)
print('console key: %d passed, %d failed' % (len(CASES) - len(failures), len(failures)))
sys.exit(1 if failures else 0)
