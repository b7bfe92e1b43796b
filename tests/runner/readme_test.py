#!/usr/bin/env python3
"""The README's runner example, run as written, so that the README cannot drift.

The blocks come from the README's section on varnek-run, each after a marker
comment `<!-- readme-test: ROLE -->`: the program (saved under the file name the
marker gives), the commands that compile and run it, the output they print, the
table of exit codes, and the GDB session with its output. The commands run with
bash in an empty folder, with varnek-run, the MIPS compiler and gdb-multiarch found
on PATH; the GDB session's port 1234 is swapped for a free one. Printed output must
hold the README's lines in order, "..." standing for any lines between.

usage: readme_test.py README VARNEK_RUN MIPS_GCC [GDB]
With GDB the session runs; without it, the compile and run, and the exit codes.
"""

import os
import re
import socket
import subprocess
import sys
import tempfile

README, VARNEK_RUN, MIPS_GCC = sys.argv[1:4]
GDB = sys.argv[4] if len(sys.argv) > 4 else None
WAIT = 120  # seconds for any one block


def fail(message):
    print("readme test: " + message, file=sys.stderr)
    sys.exit(1)


def blocks():
    """The marked blocks: role -> (marker argument, text of the block)."""
    text = open(README, encoding="utf-8").read()
    found = {}
    pattern = r"<!-- readme-test: (\S+)(?: (\S+))? -->\n(?:```\w*\n(.*?)```|((?:\|[^\n]*\n)+))"
    for m in re.finditer(pattern, text, re.S):
        found[m.group(1)] = (m.group(2), m.group(3) if m.group(3) is not None else m.group(4))
    for role in ("program", "run", "output", "exit-codes", "gdb", "gdb-output"):
        if role not in found:
            fail("no block marked " + role + " in " + README)
    return found


def check_lines(what, expected, actual):
    """The expected lines appear in order; consecutive ones on consecutive lines."""
    lines = actual.splitlines()
    at, gap = 0, True
    for want in expected.splitlines():
        if want == "...":
            gap = True
            continue
        if gap:
            while at < len(lines) and lines[at] != want:
                at += 1
        if at >= len(lines) or lines[at] != want:
            fail(what + ": the line " + repr(want) + " is not where the README shows it in:\n" + actual)
        at, gap = at + 1, False


def run(script, folder, env):
    try:
        r = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=folder, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=WAIT)
    except subprocess.TimeoutExpired:
        fail("the block did not end within %d s:\n%s" % (WAIT, script))
    if r.returncode != 0:
        fail("the block exited with %d:\n%s\n%s%s" % (r.returncode, script, r.stdout, r.stderr))
    return r.stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    b = blocks()
    tools = [VARNEK_RUN, MIPS_GCC] + ([GDB] if GDB else [])
    path = os.pathsep.join(os.path.dirname(os.path.abspath(t)) for t in tools)
    env = dict(os.environ, PATH=path + os.pathsep + os.environ.get("PATH", ""))
    with tempfile.TemporaryDirectory() as folder:
        name, program = b["program"]
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(program)
        check_lines("the run", b["output"][1], run(b["run"][1], folder, env))
        if GDB:
            session = b["gdb"][1].replace("1234", str(free_port())) + "wait\n"
            check_lines("the GDB session", b["gdb-output"][1], run(session, folder, env))
            return
    usage = subprocess.run([VARNEK_RUN, "--help"], capture_output=True, text=True).stdout
    listed = re.findall(r"^  (\d+)  (.*)$", usage.split("Exit codes:\n", 1)[-1], re.M)
    table = re.findall(r"^\| (\d+) \| (.*) \|$", b["exit-codes"][1], re.M)
    if table != listed:
        fail("the README's exit codes %s differ from --help's %s" % (table, listed))


main()
