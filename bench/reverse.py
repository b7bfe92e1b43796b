#!/usr/bin/env python3
"""Reverse-debugging benchmark: the GDB stub of varnek-run with and without --reverse.

1. Forward speed: each guest kernel runs under the stub from its entry to its
   BREAK on one `c` packet, once without --reverse and once with it; the time of
   the `c` and the instruction count (from the history's figures on standard
   error) give guest MIPS for both. Target: with --reverse at least 0.5x.
   On one run of about 57 M instructions, recorded: `c` with a breakpoint the
   guest never reaches against `c` without one (target 0.5x), and `bc` from the
   end back to a breakpoint on the entry (target 0.5 s).
2. One `bs` after the longest of those runs (at least 10^8 instructions): each of
   several answers timed. Target: 50 ms.
3. gdb-multiarch on bench/reverse_debuggee.c, after about 10^8 instructions:
   reverse-stepi, and reverse-next, reverse-step and reverse-finish over a line
   whose loop executes about a thousand instructions, each command timed inside
   GDB. Target: 2 s each.

usage: reverse.py --build build/release [--gdb gdb-multiarch]
"""

import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import time

WAIT = 120
KERNELS = {"intmath": 30000, "bytes": 2500, "sort": 1500, "unaligned": 30000, "fpu": 40000}
DEBUGGEE_TURNS = 4000000
# A breakpoint where the guest never goes.
NOWHERE = "Z0,9fff000,4"
# The run that `c` with a breakpoint and `bc` back over it are timed on (about
# 57 M instructions), the best of REPEATS, and the target of the `bc`.
BREAKPOINT_KERNEL = ("fpu", 15360)
REPEATS = 3
BC_SECONDS = 0.5


def checksum(data):
    return "%02x" % (sum(data) & 0xFF)


class Stub:
    def __init__(self, run, elf, *extra):
        self.proc = subprocess.Popen([run, "--gdb", "0", "--gdb-wait", str(WAIT), *extra, elf],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()
        m = re.search(r"127\.0\.0\.1:(\d+)$", line.strip())
        if not m:
            self.proc.kill()
            sys.exit("bench: no port line: " + line)
        self.sock = socket.create_connection(("127.0.0.1", int(m.group(1))), timeout=WAIT)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def ask(self, payload):
        data = payload.encode()
        self.sock.sendall(b"$" + data + b"#" + checksum(data).encode())
        while b"#" not in self.buf or len(self.buf) < self.buf.index(b"#") + 3:
            chunk = self.sock.recv(4096)
            if not chunk:
                sys.exit("bench: the stub closed the connection")
            self.buf += chunk
        start = self.buf.index(b"$")
        end = self.buf.index(b"#")
        reply, self.buf = self.buf[start + 1:end].decode(), self.buf[end + 3:]
        self.sock.sendall(b"+")
        return reply

    def kill(self):
        data = b"k"
        self.sock.sendall(b"$k#" + checksum(data).encode())
        _, err = self.proc.communicate(timeout=WAIT)
        self.sock.close()
        return err


def history_figures(err):
    m = re.search(r"history: a snapshot every (\d+) instructions, ([\d.]+) MiB in use of \d+, "
                  r"(\d+) snapshots, instructions (\d+) to (\d+)", err)
    if not m:
        sys.exit("bench: no history figures in: " + err)
    return int(m.group(1)), float(m.group(2)), int(m.group(5))


def timed_continue(stub):
    start = time.perf_counter()
    reply = stub.ask("c")
    elapsed = time.perf_counter() - start
    if not reply.startswith("T05"):
        sys.exit("bench: the run did not end on its BREAK: " + reply)
    return elapsed


def verdict(ok):
    return "met" if ok else "NOT MET"


def forward_speed(run, folder):
    print("Forward `c` from the entry to the BREAK, guest MIPS")
    print("%-10s %12s %10s %10s %7s  %s" % ("kernel", "instructions", "plain", "--reverse", "ratio",
                                          "interval / history MiB"))
    ratios, longest = [], None
    for name, size in KERNELS.items():
        elf = os.path.join(folder, "tests", "guest", name + ".bare.elf")
        plain = Stub(run, elf, "--reg", "a0=%d" % size)
        t_plain = timed_continue(plain)
        plain.kill()
        rev = Stub(run, elf, "--reverse", "--reg", "a0=%d" % size)
        t_rev = timed_continue(rev)
        bs = []
        for _ in range(15):
            start = time.perf_counter()
            if not rev.ask("bs").startswith("T05"):
                sys.exit("bench: bs failed")
            bs.append(time.perf_counter() - start)
        interval, mib, count = history_figures(rev.kill())
        ratio = t_plain / t_rev
        ratios.append(ratio)
        print("%-10s %12d %10.1f %10.1f %7.2f  %d / %.1f" % (
            name, count, count / t_plain / 1e6, count / t_rev / 1e6, ratio, interval, mib))
        if longest is None or count > longest[0]:
            longest = (count, name, bs)
    low = min(ratios)
    print("lowest ratio of a free run %.2f (target 0.5: %s)" % (low, verdict(low >= 0.5)))
    breaks = breakpoint_figures(run, folder)
    count, name, bs = longest
    print("\n`bs` after %d instructions (%s): median %.2f ms, max %.2f ms (target 50 ms: %s)" % (
        count, name, statistics.median(bs) * 1e3, max(bs) * 1e3, verdict(max(bs) <= 0.05)))
    return low >= 0.5 and breaks and max(bs) <= 0.05


def read_pc(stub):
    reply = stub.ask("p%x" % 37)
    return int.from_bytes(bytes.fromhex(reply), "little")


def best_continue(run, elf, size, *packets):
    """The fastest of REPEATS recorded `c` from the entry to the BREAK, after PACKETS."""
    best, err = None, ""
    for _ in range(REPEATS):
        stub = Stub(run, elf, "--reverse", "--reg", "a0=%d" % size)
        for packet in packets:
            if stub.ask(packet) != "OK":
                sys.exit("bench: %s refused" % packet)
        t = timed_continue(stub)
        err = stub.kill()
        best = t if best is None else min(best, t)
    return best, history_figures(err)[2]


def breakpoint_figures(run, folder):
    """The longest kernel run recorded: a `c` with a breakpoint the guest never reaches
    against the same `c` without one (target 0.5x), then from its end a `bc` back to a
    breakpoint on its first instruction, over the whole run (target BC_SECONDS).
    Returns whether both are met."""
    name, size = BREAKPOINT_KERNEL
    elf = os.path.join(folder, "tests", "guest", name + ".bare.elf")
    t_free, count = best_continue(run, elf, size)
    t_break, _ = best_continue(run, elf, size, NOWHERE)
    ratio = t_free / t_break
    print("%-10s %12d %10s %10.1f %7.2f  (--reverse, a breakpoint set, against none; "
          "target 0.5: %s)" % (name, count, "", count / t_break / 1e6, ratio,
                               verdict(ratio >= 0.5)))
    back = []
    for _ in range(REPEATS):
        stub = Stub(run, elf, "--reverse", "--reg", "a0=%d" % size)
        entry = read_pc(stub)
        timed_continue(stub)
        if stub.ask("Z0,%x,4" % entry) != "OK":
            sys.exit("bench: no breakpoint at the entry")
        start = time.perf_counter()
        reply = stub.ask("bc")
        back.append(time.perf_counter() - start)
        if not reply.startswith("T05") or read_pc(stub) != entry:
            sys.exit("bench: bc did not stop at the entry: " + reply)
        stub.kill()
    t_back = min(back)
    print("\n`bc` from the BREAK back to a breakpoint on the entry, over %d instructions: "
          "%.3f s (target %g s: %s)" % (count, t_back, BC_SECONDS,
                                        verdict(t_back <= BC_SECONDS)))
    return ratio >= 0.5 and t_back <= BC_SECONDS


def marked_line(source, mark):
    with open(source) as f:
        for n, line in enumerate(f, 1):
            if "bench: " + mark in line:
                return n
    sys.exit("bench: no line marked " + mark)


def gdb_commands(run, gdb, folder):
    elf = os.path.join(folder, "bench", "reverse_debuggee.elf")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reverse_debuggee.c")
    stub = subprocess.Popen([run, "--gdb", "0", "--gdb-wait", str(WAIT), "--reverse", "--reg",
                             "a0=%d" % DEBUGGEE_TURNS, elf], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    port = re.search(r":(\d+)$", stub.stderr.readline().strip()).group(1)
    timed = ["continue", "reverse-stepi", "reverse-stepi", "stepi", "reverse-next", "next",
             "reverse-step", "next", "reverse-finish"]
    args = [gdb, "-batch", "-nx", "-ex", "set confirm off", "-ex", "target remote 127.0.0.1:" + port,
            "-ex", "break reverse_debuggee.c:%d" % marked_line(source, "after the loop"),
            "-ex", "python import time",
            "-ex", "python T = lambda c: (lambda t: (gdb.execute(c), print('bench %s %.4f' % "
                   "(c, time.time() - t))))(time.time())"]
    for c in timed:
        args += ["-ex", "python T('%s')" % c]
    args += ["-ex", "kill", elf]
    out = subprocess.run(args, capture_output=True, text=True, timeout=WAIT * 4).stdout
    _, err = stub.communicate(timeout=WAIT)
    interval, mib, count = history_figures(err)
    times = re.findall(r"^bench (\S+(?: \S+)?) ([\d.]+)$", out, re.M)
    if len(times) != len(timed):
        sys.exit("bench: gdb's session went wrong:\n" + out)
    print("\ngdb-multiarch on reverse_debuggee.c, %d instructions recorded, a snapshot every %d, "
          "%.1f MiB of history" % (count, interval, mib))
    ok = True
    for command, seconds in times:
        seconds = float(seconds)
        if command.startswith("reverse-"):
            limit = 0.05 if command == "reverse-stepi" else 2.0
            ok = ok and seconds <= limit
            print("  %-15s %8.3f s (target %g s: %s)" % (command, seconds, limit,
                                                        verdict(seconds <= limit)))
        else:
            print("  %-15s %8.3f s" % (command, seconds))
    return ok


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build/release")
    p.add_argument("--gdb", default="gdb-multiarch")
    a = p.parse_args()
    run = os.path.join(a.build, "tools", "varnek-run")
    ok = forward_speed(run, a.build)
    ok = gdb_commands(run, a.gdb, a.build) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
