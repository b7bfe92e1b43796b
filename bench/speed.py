#!/usr/bin/env python3
"""Speed benchmark: the guest kernels in our two engines, under qemu-mipsel and natively.

Each kernel of tests/guest is built three ways by the project's build: bare for
varnek-run (it ends on BREAK with the checksum in v0), as a Linux program for
qemu-mipsel and natively for the host (both print "checksum XXXXXXXX"). This script
picks a size for each kernel so that it executes at least --insns guest
instructions, runs varnek-run on the interpreter and on the translator, qemu-mipsel
and the native build in turn --runs times, and prints one table: guest MIPS
(dynamic instruction count / wall time of the whole process) for each, the ratios,
medians and spreads, the geometric means, and the peak resident memory of
varnek-run on each engine, and the interpreter against the interpreter of an
earlier commit, built from git in the same run. Then the translator's own figures,
each translated against interpreted as whole processes: a loop storing into its
own code page, large straight-line code and large loops run a few times; the cost
of translating a word and after how many executions it pays; peak resident memory
on 18.75 MiB of code; and how long PauseCPU takes on a translated one-instruction
loop (varnek-pause). Last, the PSP program figure: a floating-point
kernel of our own (tests/psp) run as a PSP module on each engine against the same C
code built for the host, printed as a ratio; and the game fixtures' figure: host
seconds per 600 frames of each game drawing through the graphics engine, beside the
10 s those frames take on the console.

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
ENGINES = ("interp", "jit")
RSS_LIMIT = {"interp": 48 * MIB, "jit": 64 * MIB}  # what varnek-run may use on any kernel
# The translator against qemu-mipsel: the geometric mean, the lowest integer kernel,
# the floating-point kernel.
JIT_TARGETS = {"geomean": 2.5, "lowest": 1.3, "fpu": 5.0}
# The interpreter against the interpreter of this commit, built from it in the same
# run: the geometric mean over the kernels may be at most this much slower.
BASELINE = "f452312"
BASELINE_FLOOR = 0.95
CODE_RSS_LIMIT = 64 * MIB  # varnek-run translating 18.75 MiB of code
PAUSE_P99_LIMIT_US = 1000.0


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
        self.times = {"interp": [], "jit": [], "qemu": [], "native": [], "base": []}
        self.rss = {}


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
    # A guest's system calls print their lines before the counts.
    m = re.search(r"instructions (\d+) kernel (\d+) checksum ([0-9a-f]{8})", out.stdout)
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


def ours_command(tools, k, engine):
    return [tools.runner, "--engine", engine, "--json", "--reg", "4=%d" % k.size, k.bare]


def run_once(tools, k):
    """One run of each build; every checksum must be the one the count run gave."""
    got = {}
    for engine in ENGINES:
        seconds, out = timed(ours_command(tools, k, engine))
        k.times[engine].append(seconds)
        got[engine] = ours_checksum(out)
        if '"engine":"%s"' % engine not in out:
            fail("%s: varnek-run did not run on %s" % (k.name, engine))
    if tools.baseline:
        seconds, out = timed([tools.baseline, "--engine", "interp", "--json", "--reg", "4=%d" % k.size,
                              k.bare])
        k.times["base"].append(seconds)
        got["base"] = ours_checksum(out)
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


def met_line(name, value, target, at_least=True, strict=False):
    """Prints a target beside its figure; true if it is met."""
    if at_least:
        met, sign = (value > target, ">") if strict else (value >= target, ">=")
    else:
        met, sign = value <= target, "<="
    print("%-34s %10.3f %10s  %s" % (name, value, sign + "%.3f" % target,
                                     "met" if met else "NOT MET"))
    return met


def print_table(kernels, runs):
    print()
    print("%d runs of each build, interleaved; MIPS = guest instructions / wall time of the"
          " process; median +- half the spread (max-min)/median" % runs)
    head = "%-10s %11s %15s %15s %15s %17s %8s %8s %8s %8s %16s" % (
        "kernel", "guest insns", "interp MIPS", "jit MIPS", "qemu MIPS", "native eq. MIPS",
        "int/qemu", "jit/qemu", "jit/int", "jit/nat", "RSS int/jit MiB")
    print(head)
    print("-" * len(head))
    med = {}
    for k in kernels:
        row = {who: statistics.median(mips(k, who)) for who in k.times if k.times[who]}
        med[k.name] = row
        cell = lambda who: "%7.1f +-%4.1f%%" % (row[who], spread(mips(k, who)) / 2)
        print("%-10s %11d %15s %15s %15s %17s %8.3f %8.3f %8.2f %8.4f %7.1f / %6.1f" % (
            k.name, k.count, cell("interp"), cell("jit"), cell("qemu"), cell("native"),
            row["interp"] / row["qemu"], row["jit"] / row["qemu"], row["jit"] / row["interp"],
            row["jit"] / row["native"], k.rss["interp"] / MIB, k.rss["jit"] / MIB))
    whos = ("interp", "jit", "qemu", "native")
    g = {who: geomean([med[k.name][who] for k in kernels]) for who in whos}
    print("-" * len(head))
    print("%-10s %11s %15.1f %15.1f %15.1f %17.1f %8.3f %8.3f %8.2f %8.4f" % (
        "geomean", "", g["interp"], g["jit"], g["qemu"], g["native"], g["interp"] / g["qemu"],
        g["jit"] / g["qemu"], g["jit"] / g["interp"], g["jit"] / g["native"]))
    print()
    print("%-34s %10s %10s" % ("target", "measured", "target"))
    unmet = []
    ratio = {k.name: med[k.name]["jit"] / med[k.name]["qemu"] for k in kernels}
    integer = {n: r for n, r in ratio.items() if n != "fpu"}
    lowest = min(integer, key=integer.get)
    checks = [("jit/qemu geomean", g["jit"] / g["qemu"], JIT_TARGETS["geomean"]),
              ("jit/qemu lowest integer (%s)" % lowest, integer[lowest], JIT_TARGETS["lowest"])]
    if "fpu" in ratio:
        checks.append(("jit/qemu fpu", ratio["fpu"], JIT_TARGETS["fpu"]))
    for name, value, target in checks:
        if not met_line(name, value, target):
            unmet.append(name)
    if all(k.times["base"] for k in kernels):
        base = geomean([med[k.name]["interp"] / statistics.median(mips(k, "base")) for k in kernels])
        for k in kernels:
            print("  interp/%s %-10s %6.3f" % (BASELINE, k.name,
                                             med[k.name]["interp"] / statistics.median(mips(k, "base"))))
        if not met_line("interp/interp of %s geomean" % BASELINE, base, BASELINE_FLOOR):
            unmet.append("interpreter against " + BASELINE)
    for engine in ENGINES:
        top = max(k.rss[engine] for k in kernels)
        if not met_line("%s peak RSS over the kernels, MiB" % engine, top / MIB,
                        RSS_LIMIT[engine] / MIB, at_least=False):
            unmet.append("%s peak resident memory" % engine)
    return unmet


def alu_words(count, seed=0):
    """Straight-line ALU work on eight registers, none of it a branch."""
    words = []
    for n in range(count):
        i = n + seed
        r = 8 + i % 8
        words.append([0x25000000 | r << 21 | r << 16 | (i & 0x7FFF),     # addiu r, r, i
                      0x00000021 | r << 21 | (r ^ 1) << 16 | r << 11,   # addu r, r, r^1
                      0x00000026 | r << 21 | (r ^ 2) << 16 | r << 11][i % 3])  # xor r, r, r^2
    return words


BASE = 0x08000000
BREAK = 0x0000000D


def repeated(body, times, at):
    """BODY run TIMES times, placed at address AT, counted down in s0; the jump back
    is a J, which reaches anywhere in the 256 MiB around it."""
    top = at + 4
    return ([0x24100000 | times] + body +                    # addiu s0, zero, times
            [0x2610FFFF,                                      # addiu s0, s0, -1
             0x12000003,                                      # beq s0, zero, +3
             0x00000000,
             0x08000000 | (top >> 2) & 0x3FFFFFF,             # j top
             0x00000000])


def write_image(folder, name, words):
    path = os.path.join(folder, name + ".bin")
    with open(path, "wb") as f:
        f.write(b"".join(w.to_bytes(4, "little") for w in words))
    return path


def straight_image(folder, mib, times):
    """MIB MiB of distinct straight-line code run TIMES times, then BREAK."""
    body = alu_words(mib * MIB // 4 - 8)
    return write_image(folder, "straight%d_%d" % (mib, times), repeated(body, times, BASE) + [BREAK])


def loops_image(folder, loops, loop_kib, times):
    """LOOPS loops of LOOP_KIB KiB of distinct code one after another, each run TIMES times."""
    words = []
    for n in range(loops):
        body = alu_words(loop_kib * 1024 // 4 - 6, seed=n * 7919)
        words += repeated(body, times, BASE + 4 * len(words))
    return write_image(folder, "loops%d_%d_%d" % (loops, loop_kib, times), words + [BREAK])


def self_storing_image(folder, iterations):
    """A loop that stores into a word of its own code page on every turn."""
    words = [0x3C080000 | BASE >> 16,                  # lui t0, base
             0x3C100000 | iterations >> 16,            # lui s0, high
             0x36100000 | iterations & 0xFFFF,         # ori s0, s0, low
             0xAD100800,                               # sw s0, 0x800(t0)
             0x2610FFFF,                               # addiu s0, s0, -1
             0x1600FFFD,                               # bne s0, zero, -3
             0x25290001,                               # addiu t1, t1, 1 (delay slot)
             BREAK]
    return write_image(folder, "selfstore", words)


def run_raw(tools, engine, image, extra=()):
    seconds, _ = timed([tools.runner, "--engine", engine, "--raw", "0x08000000"] + list(extra) + [image])
    return seconds


def median_times(tools, image, runs, variants):
    """Median whole-process seconds of each (name, engine, extra arguments)."""
    times = {name: [] for name, _, _ in variants}
    for _ in range(runs):
        for name, engine, extra in variants:
            times[name].append(run_raw(tools, engine, image, extra))
    return {name: statistics.median(t) for name, t in times.items()}


def cold_code_figures(tools, runs):
    """Large and cold code, self-storing code and the cost of translating, each
    translated against interpreted, whole processes."""
    unmet = []
    print()
    print("%-44s %10s %10s %8s %8s" % ("guest", "interp ms", "jit ms", "jit/int", "target"))
    with tempfile.TemporaryDirectory() as tmp:
        cases = [("store into its own code page, 1M turns", self_storing_image(tmp, 1000000), 1.5)]
        for mib in (1, 4, 16):
            for times in (1, 10):
                cases.append(("%d MiB straight-line, run %d time%s" % (mib, times, "s" * (times > 1)),
                              straight_image(tmp, mib, times), 1.1))
        cases.append(("9 MiB in 192 KiB loops, each run 3 times", loops_image(tmp, 48, 192, 3), 1.1))
        pairs = [("interp", "interp", ()), ("jit", "jit", ())]
        for name, image, target in cases:
            t = median_times(tools, image, runs, pairs)
            ratio = t["jit"] / t["interp"]
            met = ratio <= target
            print("%-44s %10.1f %10.1f %8.3f %8s  %s" % (name, t["interp"] * 1e3, t["jit"] * 1e3, ratio,
                                                        "<=%.2f" % target, "met" if met else "NOT MET"))
            if not met:
                unmet.append(name)
        # Translating everything at once against interpreting it, on code run once and
        # ten times: what a word costs to translate, and what each execution saves.
        every = [("interp", "interp", ()), ("all", "jit", ("--translate-at", "1"))]
        once = median_times(tools, straight_image(tmp, 4, 1), runs, every)
        ten = median_times(tools, straight_image(tmp, 4, 10), runs, every)
        words = 4 * MIB // 4
        cost = (once["all"] - once["interp"]) / words
        saved = ((ten["interp"] - once["interp"]) - (ten["all"] - once["all"])) / (9 * words)
        print("translation cost: %.1f ns per guest word (4 MiB run once, all of it translated:"
              " %.1f ms, interpreted %.1f ms); an execution of a translated word saves %.2f ns,"
              " so translating pays after %s executions" % (
                  cost * 1e9, once["all"] * 1e3, once["interp"] * 1e3, saved * 1e9,
                  "%.0f" % (cost / saved) if saved > 0 else "no number of"))
        big = loops_image(tmp, 100, 192, 3)
        rss = peak_rss([tools.runner, "--engine", "jit", "--raw", "0x08000000", big])
        if not met_line("jit peak RSS, 18.75 MiB of code, MiB", rss / MIB, CODE_RSS_LIMIT / MIB,
                        at_least=False):
            unmet.append("peak resident memory on 18.75 MiB of code")
    return unmet


def pause_figures(tools, count):
    out = run([tools.pause, str(count)]).stdout
    m = re.search(r"engine (\w+) pauses \d+ median ([\d.]+) us p99 ([\d.]+) us max ([\d.]+) us", out)
    if not m:
        fail("varnek-pause failed: " + out[-200:])
    return m.group(1), float(m.group(2)), float(m.group(3)), float(m.group(4))


def translator_figures(tools, runs):
    unmet = cold_code_figures(tools, runs)
    engine, median, p99, worst = pause_figures(tools, 1000)
    print("PauseCPU on a one-instruction loop (%s), 1000 pauses: median %.1f us, p99 %.1f us,"
          " max %.1f us" % (engine, median, p99, worst))
    if engine != "jit":
        fail("varnek-pause did not run translated")
    if not met_line("PauseCPU p99, us", p99, PAUSE_P99_LIMIT_US, at_least=False):
        unmet.append("PauseCPU p99")
    return unmet


def psp_program_figure(build, runs, module_name="fpbench_long.prx", host_name="psp_fpbench_host"):
    """The PSP program figure: a floating-point kernel of our own built as a module,
    painting its frames into the frame buffer, run by varnek-run as a PSP program on
    each engine and against the same C code built for the host; both print the
    checksum of every pixel, which must agree. Whole processes, medians of runs."""
    folder = os.path.join(build, "tests", "psp")
    module = os.path.join(folder, module_name)
    host = os.path.join(folder, host_name)
    if not (os.path.exists(module) and os.access(host, os.X_OK)):
        fail("missing %s or %s (the MIPS cross tools build them)" % (module, host))
    times = {who: [] for who in ENGINES + ("host",)}
    sums = set()
    with tempfile.TemporaryDirectory() as root:
        for _ in range(runs):
            for engine in ENGINES:
                seconds, out = timed([os.path.join(build, "tools", "varnek-run"), "--engine", engine,
                                      "--root", root, module])
                times[engine].append(seconds)
                sums.add(checksum_line(out))
            seconds, out = timed([host])
            times["host"].append(seconds)
            sums.add(checksum_line(out))
    if len(sums) != 1 or None in sums:
        fail("the PSP program and its host build disagree: checksums %s" % sorted(map(str, sums)))
    med = {who: statistics.median(t) for who, t in times.items()}
    print()
    print("PSP program (%s, a floating-point kernel painting the frame buffer),"
          " whole processes, median of %d runs: host %.1f ms, interp %.1f ms, jit %.1f ms" % (
              module_name, runs, med["host"] * 1e3, med["interp"] * 1e3, med["jit"] * 1e3))
    for engine in ENGINES:
        print("%-34s %10.3f  (host time / varnek-run time)" % (
            "PSP program %s/native" % engine, med["host"] / med[engine]))


GAME_FRAMES = 600
GAME_SECONDS = GAME_FRAMES / 59.94  # what the frames take on the console, about 10 s
GAMES = (  # name, program, game folder, input script (from the project root)
    ("skate-or-dice", "skate-or-dice.pbp", "skate-or-dice", "tests/ge/skate-or-dice.input"),
    ("bullet-powered", "bullet-powered.pbp", "bullet-powered", None),
)


def fixtures_folder():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.environ.get("VARNEK_FIXTURES_DIR") or "../shared/fixtures"
    return folder if os.path.isabs(folder) else os.path.normpath(os.path.join(here, "..", folder))


def game_figures(build, runs):
    """Host seconds per 600 frames of each game fixture, on each engine: the game's
    folder copied as its root, varnek-run --frames 600 (the exit callback's frames
    after them counted in), whole processes, medians of runs. A game that cannot run
    here (a service this build lacks) is reported and counted as not met."""
    here = os.path.dirname(os.path.abspath(__file__))
    runner = os.path.join(build, "tools", "varnek-run")
    unmet = []
    print()
    for name, pbp, game, script in GAMES:
        program = os.path.join(fixtures_folder(), "pbp", pbp)
        folder = os.path.join(fixtures_folder(), "games", game)
        if not (os.path.exists(program) and os.path.isdir(folder)):
            print("%-34s not measured: no fixture %s" % (name, program))
            unmet.append("%s: not measured" % name)
            continue
        for engine in ENGINES:
            per600 = []
            for _ in range(runs):
                with tempfile.TemporaryDirectory() as tmp:
                    root = os.path.join(tmp, game)
                    subprocess.run(["cp", "-r", folder, root], check=True)
                    cmd = [runner, "--engine", engine, "--root", root, "--frames", str(GAME_FRAMES),
                           "--stdout", os.path.join(tmp, "out.txt")]
                    if script:
                        cmd += ["--input", os.path.join(here, "..", script)]
                    start = time.perf_counter()
                    proc = subprocess.run(cmd + [program], capture_output=True, text=True, check=False)
                    seconds = time.perf_counter() - start
                frames = re.search(r"^frames (\d+)", proc.stdout + proc.stderr, re.M)
                if proc.returncode != 0 or not frames:
                    why = (proc.stdout + proc.stderr).strip().splitlines()
                    print("%-34s not measured: %s" % ("%s %s" % (name, engine), why[-2] if len(why) > 1 else why))
                    break
                per600.append(seconds * GAME_FRAMES / int(frames.group(1)))
            if len(per600) != runs:
                unmet.append("%s %s: not measured" % (name, engine))
                continue
            if not met_line("%s %s, s per 600 frames" % (name, engine), statistics.median(per600),
                            GAME_SECONDS, at_least=False):
                unmet.append("%s on %s, seconds per 600 frames" % (name, engine))
    return unmet
def build_baseline(build):
    """varnek-run of BASELINE, built from that commit's files with this machine's
    compiler beside BUILD, or None where git cannot give them."""
    folder = os.path.join(os.path.dirname(os.path.abspath(build)), "baseline-" + BASELINE)
    src, out = os.path.join(folder, "src"), os.path.join(folder, "build")
    if not os.path.exists(os.path.join(src, "CMakeLists.txt")):
        os.makedirs(src, exist_ok=True)
        archive = subprocess.run(["git", "archive", BASELINE], capture_output=True, check=False)
        if archive.returncode != 0:
            print("bench: no commit %s here, the interpreter is not compared" % BASELINE)
            return None
        subprocess.run(["tar", "-x", "-C", src], input=archive.stdout, check=True)
    for step in (["cmake", "-S", src, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                  "-DVARNEK_TESTS=OFF", "-DVARNEK_BENCH=OFF"],
                 ["cmake", "--build", out, "--target", "varnek-run", "-j", "2"]):
        done = run(step)
        if done.returncode != 0:
            fail("building %s's varnek-run failed: %s" % (BASELINE, done.stdout[-500:] + done.stderr[-500:]))
    return os.path.join(out, "tools", "varnek-run")


class Tools:
    def __init__(self, build):
        self.runner = os.path.join(build, "tools", "varnek-run")
        self.count = os.path.join(build, "bench", "varnek-count")
        self.pause = os.path.join(build, "bench", "varnek-pause")
        self.baseline = None
        self.qemu = "qemu-mipsel"
        self.nm = "mipsel-linux-gnu-nm"
        self.objdump = "mipsel-linux-gnu-objdump"
        for path in (self.runner, self.count, self.pause):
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
        return {engine: peak_rss([tools.runner, "--engine", engine, "--raw", "0x08000000", image])
                for engine in ENGINES}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build/release", help="the release build folder")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--insns", type=float, default=100e6, help="guest instructions a kernel runs at least")
    p.add_argument("--kernels", default="", help="comma-separated names (default: all)")
    p.add_argument("--cpu", type=int, default=None,
                   help="run everything on this host CPU alone (fewer disturbances from other work)")
    p.add_argument("--check-size", type=int, default=1, help="size of the count check against qemu-mipsel")
    p.add_argument("--games", action="store_true",
                   help="only the game fixtures' figure: host seconds per 600 frames")
    p.add_argument("--translator", action="store_true",
                   help="only the translator's own figures: cold and large code, self-storing code,"
                        " translation cost, PauseCPU")
    p.add_argument("--no-baseline", action="store_true",
                   help="leave out the interpreter of %s (built from git otherwise)" % BASELINE)
    p.add_argument("--smoke", action="store_true",
                   help="a quick check: the count check and one run of each build at a tiny size")
    a = p.parse_args()
    if a.games:
        unmet = game_figures(a.build, a.runs)
        print("bench-speed: NOT MET: %s" % ", ".join(unmet) if unmet else "bench-speed: every target met")
        sys.exit(1 if unmet else 0)
    tools = Tools(a.build)
    if a.translator:
        if a.cpu is not None:
            os.sched_setaffinity(0, {a.cpu})
        unmet = translator_figures(tools, a.runs)
        print("bench-speed: NOT MET: %s" % ", ".join(unmet) if unmet else "bench-speed: every target met")
        sys.exit(1 if unmet else 0)
    if not a.smoke and not a.no_baseline:
        tools.baseline = build_baseline(a.build)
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
            print("smoke %-10s checksum %s: both engines, qemu-mipsel and native agree" % (
                k.name, k.checksum))
        psp_program_figure(a.build, 1, "fpbench.prx", "psp_fpbench_picture")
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
        k.rss = {engine: peak_rss(ours_command(tools, k, engine)) for engine in ENGINES}
    unmet = print_table(kernels, a.runs)
    worst = memory_ceiling(tools)
    for engine in ENGINES:
        if not met_line("%s peak RSS, every page written, MiB" % engine, worst[engine] / MIB,
                        RSS_LIMIT[engine] / MIB, at_least=False):
            unmet.append("%s peak resident memory, every page written" % engine)
    unmet += translator_figures(tools, a.runs)
    psp_program_figure(a.build, a.runs)
    unmet += game_figures(a.build, a.runs)
    if unmet:
        print("bench-speed: NOT MET: %s" % ", ".join(unmet))
        sys.exit(1)
    print("bench-speed: every target met")


if __name__ == "__main__":
    main()
