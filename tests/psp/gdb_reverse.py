#!/usr/bin/env python3
"""Going back in a PSP program with the real debugger.

  gdb_reverse.py RUNNER ENGINE PROGRAM GDB

The program (programs/reverse.c) runs in varnek-run --gdb --reverse in a fresh
folder of its own; gdb-multiarch, given the program's symbols by the stub, goes to
the end, back over the printing call and the file's second write, on back to
before the program wrote and read its data file (overwritten and renamed since),
and forward again. Checked: the program printed each line once and wrote its files
once, the registers, the noted time and what the program read of its data file at
the last marker are the same both times, and the program runs on to its end live
(its last line printed then). Then, without --reverse, the program's end is its
exit for the debugger, in a free run and in one stepped for a watchpoint.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

RUNNER, ENGINE, PROGRAM, GDB = sys.argv[1:5]
WAIT = 60


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def debug(program, extra, commands):
    """Runs PROGRAM in varnek-run --gdb (with EXTRA options), its output in stdout.txt
    beside it, and gdb-multiarch with COMMANDS; the debugger's text, the runner's exit
    code and its standard error."""
    out = open(os.path.join(os.path.dirname(program), "stdout.txt"), "wb")
    runner = subprocess.Popen(
        [RUNNER, "--engine", ENGINE, "--gdb", "0", "--gdb-wait", "20"] + extra + [program],
        stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, text=True)
    m = re.search(r"127\.0\.0\.1:(\d+)$", runner.stderr.readline().strip())
    if not m:
        runner.kill()
        fail("no port line")
    args = [GDB, "-batch", "-nx", "-ex", "target remote 127.0.0.1:" + m.group(1)]
    for c in commands:
        args += ["-ex", c]
    gdb = subprocess.run(args, capture_output=True, text=True, timeout=WAIT)
    try:
        _, err = runner.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        runner.kill()
        fail("varnek-run did not end")
    out.close()
    return gdb.stdout + gdb.stderr, runner.returncode, err


def exits(root, program):
    """Without a history the program's end is its exit, for a free run and for one
    stepped for a watchpoint (which once went on for ever)."""
    for watch in ([], ["watch *(int*)0x09f00000"]):
        text, code, err = debug(program, [], watch + ["continue", "info registers pc"])
        if "exited normally]" not in text or "The program has no registers now." not in text:
            fail("no exit %s:\n%s" % (watch, text))
        if code != 0 or "the program ended under the debugger" not in err:
            fail("varnek-run ended with %d: %s" % (code, err))
        printed = open(os.path.join(root, "stdout.txt"), "rb").read()
        if printed != b"before\nafter 3\nend\n":
            fail("the program's output: %r" % printed)


def main():
    root = tempfile.mkdtemp(prefix="varnek-reverse-")
    try:
        shutil.copy(PROGRAM, root)
        program = os.path.join(root, os.path.basename(PROGRAM))
        # The stub of sceIoWrite: every line the program prints goes through it.
        stub = "python gdb.execute('break *%d' % int(gdb.parse_and_eval('(unsigned)&sceIoWrite')))"
        text, code, err = debug(program, ["--reverse"], [
            "break marker_done", "break marker_written",
            "continue", "continue",
            "echo @first\\n", "info registers", "x/2xw &noted_time", "x/s &seen", "x/8xw &seen",
            "echo @end\\n",
            stub, "reverse-continue", "info registers a0",  # the last line's write
            # Over the call that prints, forward, back and forward again: the stub's
            # jr and the SYSCALL in its delay slot, which GDB steps as one both ways.
            "stepi", "reverse-stepi", "echo @stub\n", "info registers pc",
            "stepi",
            "delete 3", "reverse-continue",  # back before the file's second write
            "break marker_begin", "reverse-continue",  # and before the data file's
            "continue", "continue",
            "echo @again\\n", "info registers", "x/2xw &noted_time", "x/s &seen", "x/8xw &seen",
            "echo @end\\n",
            "delete", "continue",
        ])
        planted = re.search(r"Breakpoint 3 at 0x(\w+)", text)
        if not planted:
            fail("no breakpoint at the stub:\n" + text)
        order = [r"Breakpoint 2, 0x\w+ in marker_written", r"Breakpoint 1, 0x\w+ in marker_done",
                 r"Breakpoint 3, 0x\w+ in IoFileMgrForUser::sceIoWrite", r"a0:?\s+0x1\b",
                 r"in print \(\)", r"@stub\npc:?\s+0x" + planted.group(1) + r"\b",
                 r"in print \(\)",
                 r"Breakpoint 2, 0x\w+ in marker_written", r"Breakpoint 4, 0x\w+ in marker_begin",
                 r"Breakpoint 2, 0x\w+ in marker_written", r"Breakpoint 1, 0x\w+ in marker_done"]
        at = 0
        for pattern in order:
            found = re.compile(pattern).search(text, at)
            if not found:
                fail("no '%s' in order in the session:\n%s" % (pattern, text))
            at = found.end()
        first = re.search(r"@first\n(.*?)@end", text, re.S)
        again = re.search(r"@again\n(.*?)@end", text, re.S)
        if not first or not again:
            fail("no registers in the session:\n" + text)
        if '"first data\\n"' not in first.group(1):
            fail("the program did not read its data file:\n" + first.group(1))
        if first.group(1) != again.group(1):
            fail("the state differs at the same instruction:\n%s\n--\n%s" % (first.group(1), again.group(1)))
        printed = open(os.path.join(root, "stdout.txt"), "rb").read()
        if printed != b"before\nafter 3\nend\n":
            fail("the program's output: %r" % printed)
        written = open(os.path.join(root, "out.txt"), "rb").read()
        if written != b"first\nsecond\n":
            fail("the file written: %r" % written)
        kept = open(os.path.join(root, "kept.txt"), "rb").read()
        if kept != b"changed\n" or os.path.exists(os.path.join(root, "data.txt")):
            fail("the data file: %r" % kept)
        if code != 0:
            fail("varnek-run ended with %d: %s" % (code, err))
        print("ok: back and forth over the program's output and file, each done once")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    root = tempfile.mkdtemp(prefix="varnek-exit-")
    try:
        shutil.copy(PROGRAM, root)
        exits(root, os.path.join(root, os.path.basename(PROGRAM)))
        print("ok: without a history the program's end is its exit")
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
