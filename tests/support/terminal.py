"""A program run on a pseudo-terminal of its own, for the console tests.

The terminal's slave side is the program's standard input and output and its
controlling terminal (so Ctrl-C typed on it is a signal); the test keeps the slave
open too, to read the terminal's mode and what input is left on it. Every wait is
bounded; leaving the `with` block ends the program if it still runs.
"""

import fcntl
import os
import pty
import select
import subprocess
import termios
import time


def _take_terminal():  # in the child, after the new session's setsid
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Terminal:
    def __init__(self, argv, cwd=None, env=None):
        self.master, self.slave = pty.openpty()
        self.mode_before = termios.tcgetattr(self.slave)
        self.output = b''
        self.program = subprocess.Popen(argv, stdin=self.slave, stdout=self.slave, stderr=subprocess.DEVNULL,
                                        cwd=cwd, env=env, start_new_session=True, preexec_fn=_take_terminal)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        os.close(self.master)
        os.close(self.slave)

    def type(self, keys):
        os.write(self.master, keys)

    def ended(self):
        return self.program.poll() is not None

    def reading_keys(self):
        """The terminal is out of its line mode: the program (or its console) reads keys."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def mode_restored(self):
        return termios.tcgetattr(self.slave) == self.mode_before

    def wait(self, what, done, seconds=20):
        """None once done() holds, else why not: the time ran out or the program ended."""
        deadline = time.monotonic() + seconds
        while not done():
            if self.ended() and done != self.ended:
                return 'the program ended before %s' % what
            if time.monotonic() > deadline:
                return '%s did not happen' % what
            if select.select([self.master], [], [], 0.05)[0]:
                self.output += os.read(self.master, 65536)
        return None
