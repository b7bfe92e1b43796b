#!/usr/bin/env python3
"""Speed benchmark: the guest kernels in our interpreter, under qemu-mipsel and natively.

Each kernel of tests/guest is built three ways by the project's build: bare for the
interpreter (it ends on BREAK with the checksum in v0), as a Linux program for
qemu-mipsel and natively for the host (both print "checksum XXXXXXXX"). This script
picks a size for each kernel so that it executes at least --insns guest
instructions, runs the three builds in turn --runs times, and prints one table:
guest MIPS (dynamic instruction count / wall time of the whole process) for ours,
qemu-mipsel and the native build, the ratios, medians and spreads, the geometric
means, and the peak resident memory of varnek-run.

The dynamic instruction count comes from varnek-count, which steps the same
interpreter loop one instruction at a time. It is checked once per kernel, at a
small size, against qemu-mipsel's own count: run with one instruction per
translation block and every block execution logged, each logged block is one
executed instruction (delay slots get blocks of their own; an annulled delay slot
gets none). Both sides count from the first arrival at the function `kernel` to the
return to its caller, so the entry code of the two builds, which differs, is left
out.
"""

import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
RSS_LIMIT = 48 * MIB  # what varnek-run may use on any kernel
TARGETS = {"geomean": 0.35, "lowest": 0.175, "fpu": 1.0}  # ours/qemu


def fail(message):
    print("bench: " + message, file=sys.stderr)
    sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=False, **kwargs)


class Kernel:
    def __init__(self, name, folder):
        self.name = name
        self.bare = os.path.join(folder, name + ".bare.elf")
        self.linux = os.path.join(folder, name + ".linux.elf")
        self.native = os.path.join(folder, "guest_native_" + name)
        self.size = 0
        self.count = 0
        self.checksum = None
        self.times = {"ours": [], "qemu": [], "native": []}
        self.rss = 0


def find_kernels(folder, wanted):
    names = sorted(f[: -len(".bare.elf")] for f in os.listdir(folder) if f.endswith(".bare.elf"))
    kernels = []
    for name in names:
        k = Kernel(name, folder)
        if os.path.exists(k.linux) and os.path.exists(k.native):
            kernels.append(k)
    if wanted:
        kernels = [k for k in kernels if k.name in wanted]
        missing = set(wanted) - {k.name for k in kernels}
        if missing:
            fail("no such kernel: " + ", ".join(sorted(missing)))
    if not kernels:
        fail("no guest kernels in " + folder + " (the MIPS cross tools build them)")
    return kernels


def symbol(tools, elf, name):
    out = run([tools.nm, elf]).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    fail("no symbol %s in %s" % (name, elf))


def our_count(tools, k, size):
    """(all instructions, those of the kernel call, checksum) from varnek-count."""
    out = run([tools.count, k.bare, str(size), hex(symbol(tools, k.bare, "kernel"))])
    m = re.match(r"instructions (\d+) kernel (\d+) checksum ([0-9a-f]{8})", out.stdout)
    if out.returncode != 0 or not m:
        fail("varnek-count failed on %s: %s" % (k.name, out.stderr.strip()))
    return int(m.group(1)), int(m.group(2)), m.group(3)


def qemu_kernel_count(tools, k, size):
    """Instructions qemu-mipsel executes from the entry of `kernel` to its return."""
    entry = symbol(tools, k.linux, "kernel")
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "exec.log")
        out = run([tools.qemu, "-singlestep", "-d", "exec,nochain", "-D", log, k.linux, str(size)])
        if out.returncode != 0:
            fail("qemu-mipsel failed on %s: %s" % (k.name, out.stderr.strip()))
        pcs = []
        trace = re.compile(r"Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")
        with open(log) as f:
            for line in f:
                m = trace.match(line)
                if m:
                    pcs.append(int(m.group(1), 16))
    if entry not in pcs:
        fail("qemu-mipsel never reached kernel in " + k.name)
    first = pcs.index(entry)
    # The block before the entry is the call's delay slot: the return is 4 past it.
    back = pcs[first - 1] + 4
    end = pcs.index(back, first) if back in pcs[first:] else fail("kernel never returned")
    return end - first - annulled_slots(tools, k, size, entry, back, set(pcs[first:end]))


def annulled_slots(tools, k, size, entry, back, executed):
    """Delay slots of branches-likely not taken between the entry and the return.

    qemu-mipsel gives such a slot a block of its own that does nothing, so the
    trace counts it. A second run logs the CPU state at those blocks alone: the
    branch's outcome, bcond, is the last figure of its "ds" line.
    """
    slots = sorted(a + 4 for a in likely_branches(tools, k.linux) if a + 4 in executed)
    if not slots:
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "cpu.log")
        ranges = ",".join("0x%x+4" % a for a in [entry, back] + slots)
        out = run([tools.qemu, "-singlestep", "-d", "cpu,nochain", "-dfilter", ranges, "-D", log,
                   k.linux, str(size)])
        if out.returncode != 0:
            fail("qemu-mipsel failed on %s: %s" % (k.name, out.stderr.strip()))
        state = re.compile(r"pc=0x([0-9a-f]+) .* ds ([0-9a-f]+) [0-9a-f]+ (-?\d+)")
        inside, annulled = False, 0
        with open(log) as f:
            for line in f:
                m = state.match(line)
                if not m:
                    continue
                pc, hflags, bcond = int(m.group(1), 16), int(m.group(2), 16), int(m.group(3))
                if pc == entry and not inside:
                    inside = True
                elif pc == back and inside:
                    break
                elif inside and pc in slots and hflags & 0x3800 == 0x1800 and bcond == 0:
                    annulled += 1  # in a branch-likely's slot (that hflag), not taken
    return annulled


def likely_branches(tools, elf):
    """The address of every branch-likely in the image's code."""
    out = run([tools.objdump, "-d", elf]).stdout
    found = []
    for m in re.finditer(r"^\s*([0-9a-f]+):\s+([0-9a-f]{8})\s", out, re.M):
        address, word = int(m.group(1), 16), int(m.group(2), 16)
        op, rt = word >> 26, (word >> 16) & 31
        if 20 <= op <= 23 or (op == 1 and rt in (2, 3, 18, 19)) or (word >> 24 == 0x45 and rt & 2):
            found.append(address)
    return found


def checksum_line(text):
    m = re.search(r"checksum ([0-9a-f]{8})", text)
    return m.group(1) if m else None


def timed(args):
    """Wall seconds and standard output of one run."""
    start = time.perf_counter()
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=False)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        fail("%s exited with %d" % (" ".join(args), proc.returncode))
    return seconds, proc.stdout


def peak_rss(args):
    """Peak resident bytes of one run, as GNU time reports them.

    The rusage a Python parent gets back counts the parent's own pages, which the
    child holds between fork and exec; time is a small C program, so its share is
    small (and only makes the figure larger)."""
    proc = run(["/usr/bin/time", "-f", "peak %M"] + args)
    m = re.search(r"^peak (\d+)$", proc.stderr, re.M)
    if proc.returncode != 0 or not m:
        fail("%s exited with %d: %s" % (" ".join(args), proc.returncode, proc.stderr.strip()))
    return int(m.group(1)) * 1024


def ours_checksum(output):
    m = re.search(r'"gpr":\[(\d+),(\d+),(\d+)', output)
    return "%08x" % int(m.group(3)) if m else None


def ours_command(tools, k):
    return [tools.runner, "--json", "--reg", "4=%d" % k.size, k.bare]


def run_once(tools, k):
    """One run of each build; every checksum must be the one the count run gave."""
    seconds, out = timed(ours_command(tools, k))
    k.times["ours"].append(seconds)
    got = {"ours": ours_checksum(out)}
    seconds, out = timed([tools.qemu, k.linux, str(k.size)])
    k.times["qemu"].append(seconds)
    got["qemu"] = checksum_line(out)
    seconds, out = timed([k.native, str(k.size)])
    k.times["native"].append(seconds)
    got["native"] = checksum_line(out)
    for who, value in got.items():
        if value != k.checksum:
            fail("%s: %s gave checksum %s, the count run %s" % (k.name, who, value, k.checksum))


def check_count(tools, k, size):
    _, ours, _ = our_count(tools, k, size)
    qemu = qemu_kernel_count(tools, k, size)
    status = "equal" if ours == qemu else "DIFFERENT"
    print("count check %-10s size %-3d ours %9d  qemu-mipsel %9d  %s" % (k.name, size, ours, qemu, status))
    return ours == qemu


def choose_size(tools, k, insns):
    _, per_unit, _ = our_count(tools, k, 1)
    k.size = max(1, math.ceil(insns / max(per_unit, 1)))
    k.count, _, k.checksum = our_count(tools, k, k.size)
    while k.count < insns:  # a unit's first run may cost more than the later ones
        k.size = math.ceil(k.size * insns / k.count) + 1
        k.count, _, k.checksum = our_count(tools, k, k.size)


def mips(k, who):
    return [k.count / s / 1e6 for s in k.times[who]]


def spread(values):
    med = statistics.median(values)
    return 100.0 * (max(values) - min(values)) / med if med else 0.0


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def print_table(kernels, runs):
    print()
    print("%d runs of each build, interleaved; MIPS = guest instructions / wall time of the"
          " process; median +- half the spread (max-min)/median" % runs)
    head = "%-10s %11s %15s %15s %17s %9s %8s %18s" % (
        "kernel", "guest insns", "ours MIPS", "qemu MIPS", "native eq. MIPS",
        "ours/qemu", "ours/nat", "ours RSS / limit")
    print(head)
    print("-" * len(head))
    med = {}
    for k in kernels:
        row = {who: statistics.median(mips(k, who)) for who in k.times}
        med[k.name] = row
        cell = lambda who: "%7.1f +-%4.1f%%" % (row[who], spread(mips(k, who)) / 2)
        print("%-10s %11d %15s %15s %17s %9.3f %8.4f %8.1f / %.0f MiB" % (
            k.name, k.count, cell("ours"), cell("qemu"), cell("native"),
            row["ours"] / row["qemu"], row["ours"] / row["native"], k.rss / MIB,
            RSS_LIMIT / MIB))
    g = {who: geomean([med[k.name][who] for k in kernels]) for who in ("ours", "qemu", "native")}
    print("-" * len(head))
    print("%-10s %11s %15.1f %15.1f %17.1f %9.3f %8.4f" % (
        "geomean", "", g["ours"], g["qemu"], g["native"], g["ours"] / g["qemu"],
        g["ours"] / g["native"]))
    ratio = {k.name: med[k.name]["ours"] / med[k.name]["qemu"] for k in kernels}
    lowest = min(ratio, key=ratio.get)
    checks = [("geomean ours/qemu", g["ours"] / g["qemu"], TARGETS["geomean"]),
              ("lowest ours/qemu (%s)" % lowest, ratio[lowest], TARGETS["lowest"])]
    if "fpu" in ratio:
        checks.append(("fpu ours/qemu", ratio["fpu"], TARGETS["fpu"]))
    print()
    print("%-28s %9s %9s" % ("target", "measured", "target"))
    unmet = []
    for name, value, target in checks:
        strict = name.startswith("fpu")  # faster than qemu-mipsel
        met = value > target if strict else value >= target
        print("%-28s %9.3f %9s  %s" % (name, value, (">" if strict else ">=") + "%.3f" % target,
                                       "met" if met else "NOT MET"))
        if not met:
            unmet.append(name)
    return unmet


class Tools:
    def __init__(self, build):
        self.runner = os.path.join(build, "tools", "varnek-run")
        self.count = os.path.join(build, "bench", "varnek-count")
        self.qemu = "qemu-mipsel"
        self.nm = "mipsel-linux-gnu-nm"
        self.objdump = "mipsel-linux-gnu-objdump"
        for path in (self.runner, self.count):
            if not os.access(path, os.X_OK):
                fail("missing " + path + " (build the release tree first)")


def memory_ceiling(tools):
    """Peak resident memory of varnek-run on a guest that writes every page it has."""
    # At 0x08000000: t0 = start, t1 = end, a store every 4 KiB, then BREAK. The
    # same loop body runs for main memory, video memory and the scratchpad.
    def words(start, end):
        return [0x3C080000 | start >> 16, 0x3C090000 | end >> 16,  # lui t0, lui t1
                0xAD000000,                                          # sw zero, 0(t0)
                0x25081000,                                          # addiu t0, t0, 4096
                0x1509FFFD,                                          # bne t0, t1, -3
                0x00000000]                                          # nop
    code = words(0x0810, 0x0A00) + words(0x0400, 0x0420) + [
        0x3C080001, 0x3C090001, 0x35294000,  # lui t0, 1; lui t1, 1; ori t1, t1, 0x4000
        0xAD000000, 0x25081000, 0x1509FFFD, 0x00000000,
        0x0000000D]  # break
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "touch.bin")
        with open(image, "wb") as f:
            f.write(b"".join(w.to_bytes(4, "little") for w in code))
        return peak_rss([tools.runner, "--raw", "0x08000000", image])


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build/release", help="the release build folder")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--insns", type=float, default=100e6, help="guest instructions a kernel runs at least")
    p.add_argument("--kernels", default="", help="comma-separated names (default: all)")
    p.add_argument("--cpu", type=int, default=None,
                   help="run everything on this host CPU alone (fewer disturbances from other work)")
    p.add_argument("--check-size", type=int, default=1, help="size of the count check against qemu-mipsel")
    p.add_argument("--smoke", action="store_true",
                   help="a quick check: the count check and one run of each build at a tiny size")
    a = p.parse_args()
    tools = Tools(a.build)
    if a.cpu is not None:
        os.sched_setaffinity(0, {a.cpu})  # inherited by every process started below
    kernels = find_kernels(os.path.join(a.build, "tests", "guest"), [n for n in a.kernels.split(",") if n])

    print("== counts against qemu-mipsel")
    if not all([check_count(tools, k, a.check_size) for k in kernels]):
        fail("the instruction counts differ from qemu-mipsel's")
    if a.smoke:
        for k in kernels:
            k.size = a.check_size
            k.count, _, k.checksum = our_count(tools, k, k.size)
            run_once(tools, k)
            print("smoke %-10s checksum %s: ours, qemu-mipsel and native agree" % (k.name, k.checksum))
        return

    print("== sizes")
    for k in kernels:
        choose_size(tools, k, a.insns)
        print("%-10s size %-6d %11d instructions  checksum %s" % (k.name, k.size, k.count, k.checksum))
    print("== runs")
    for r in range(a.runs):
        for k in kernels:
            run_once(tools, k)
        print("run %d of %d done" % (r + 1, a.runs))
    for k in kernels:  # apart from the timed runs, which time's own start would disturb
        k.rss = peak_rss(ours_command(tools, k))
    unmet = print_table(kernels, a.runs)
    worst = memory_ceiling(tools)
    top = max(k.rss for k in kernels)
    memory_met = max(top, worst) <= RSS_LIMIT
    print("varnek-run peak resident memory: %.1f MiB at most over the kernels, %.1f MiB for a guest"
          " that writes every page of guest memory; limit %.0f MiB: %s" % (
              top / MIB, worst / MIB, RSS_LIMIT / MIB, "met" if memory_met else "NOT MET"))
    if not memory_met:
        unmet.append("peak resident memory")
    if unmet:
        print("bench-speed: NOT MET: %s" % ", ".join(unmet))
        sys.exit(1)
    print("bench-speed: every target met")


if __name__ == "__main__":
    main()
