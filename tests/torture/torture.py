#!/usr/bin/env python3
"""GCC's C torture execution tests, each built once into one MIPS ELF and run
under qemu-mipsel (the reference) and varnek-run, in every engine it offers.

  torture.py --tarball GCC.tar.xz --out DIR --runner VARNEK_RUN [--jobs N]
             [--levels="-O0 -O2 -O3"] [NAME...]

Extracts the tests and libgcc's sources into DIR/src (again only when the
tarball is newer), builds the runtime and every test at every optimisation level with make into
DIR (only what changed is rebuilt), then runs the tests in parallel. A test passes when
qemu-mipsel ends it with status 0 and each engine ends it on the runtime's exit
BREAK with status 0 and the same output. Tests in excluded.txt are built where
they can be, but not run; those in expected-failures.txt fail in the named
engine (NAME/-O2: at that level only) for the reason given, and count as
failed only when they pass there.
Prints "N passed, M failed (names)" and exits 1 when any failed."""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = "gcc/testsuite/gcc.c-torture/execute"
# What the build takes from the tarball: the tests, libgcc, and longlong.h.
MEMBERS = (TESTS, "libgcc", "include")
# The guests' code generation: MIPS II, no MUL or LL/SC, soft float, no GP.
TARGET_FLAGS = "-march=mips2 -mno-abicalls -fno-pic -G0 -mno-llsc -msoft-float"
# The tests' flags beside their optimisation level; each level builds an ELF of
# every test. GCC's own harness runs the suite at several levels: -O2 is the other
# guests' level, -O0 keeps every value in memory, -O3 unrolls and vectorises.
TEST_FLAGS = "-w -fno-diagnostics-color"
LEVELS = "-O0 -O2 -O3"
TIMEOUT = 120  # seconds a test may take in one run, far above what any takes
EXIT_BREAK, STATUS_REG = 1, 4  # start.S: BREAK 1 with the status in a0
OUTPUT_BYTES = 8192  # the size of libc.c's torture_out
# What every test links with, built first.
RUNTIME = ("obj/rt_start.o", "librt.a", "libgcc.a")
# The runtime's own checks (self/): None passes; the others must fail in every
# run, under qemu-mipsel with that status and in varnek-run for that reason.
SELF_TESTS = {"runtime": None, "aborts": (134, "ended on break code 6"),
              "exits-1": (1, "exit status 1")}


def read_list(path):
    """Lines "NAME REASON..." or "NAME ENGINE REASON...", without comments."""
    rows = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                rows.append(line.split())
    return rows


def extract(tarball, out):
    """GCC's folder, below DIR/src: the tarball's top folder, gcc-12.2.0 for
    Debian's gcc-12.2.0-dfsg.tar.xz."""
    top = re.match(r"gcc-[0-9.]+[0-9]", os.path.basename(tarball)).group(0)
    src = os.path.join(out, "src")
    stamp = os.path.join(src, ".extracted")
    if os.path.exists(stamp) and os.path.getmtime(stamp) >= os.path.getmtime(tarball):
        return os.path.join(src, top)
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    subprocess.run(["tar", "-xJf", tarball, "-C", src] + [top + "/" + m for m in MEMBERS],
                   check=True)
    open(stamp, "w").close()
    return os.path.join(src, top)


# The one target selector of the suite's options that holds here: the guest
# gets no signals (a trap pauses varnek-run).
SELECTORS_THAT_HOLD = ("{ target { ! signal } }",)


def dg_options(path):
    """The options a test asks for that apply here: dg-options and
    dg-additional-options without a target selector, or with one that holds."""
    opts = []
    with open(path, errors="replace") as f:
        for m in re.finditer(r'dg-(?:additional-)?options\s+(?:"([^"]*)"|\{\s*"([^"]*)"\s*\})'
                             r'\s*(\{.*?\}\s*\})?\s*\}', f.read()):
            selector = " ".join((m.group(3) or "").split())
            if not selector or selector in SELECTORS_THAT_HOLD:
                opts.append(m.group(1) if m.group(1) is not None else m.group(2))
    return " ".join(opts)


def libgcc_functions():
    """libgcc2.c's integer, complex and powi routines for SF and DF; the
    conversions and arithmetic of floats come from soft-fp."""
    ints = """muldi3 negdi2 lshrdi3 ashldi3 ashrdi3 cmpdi2 ucmpdi2 absvsi2 absvdi2 addvsi3
        addvdi3 subvsi3 subvdi3 mulvsi3 mulvdi3 negvsi2 negvdi2 ffssi2 ffsdi2 clz clzsi2
        clzdi2 ctzsi2 ctzdi2 popcount_tab popcountsi2 popcountdi2 paritysi2 paritydi2
        powisf2 powidf2 mulsc3 muldc3 divsc3 divdc3 bswapsi2 bswapdi2 clrsbsi2 clrsbdi2
        divdi3 moddi3 divmoddi4 udivdi3 umoddi3 udivmoddi4""".split()
    softfp = []
    for m in ("sf", "df"):
        softfp += [op + m + "3" for op in ("add", "sub", "mul", "div")]
        softfp += [op + m + "2" for op in ("neg", "eq", "ge", "le", "unord")]
        for i in ("si", "di"):
            softfp += ["fix%s%s" % (m, i), "fixuns%s%s" % (m, i), "float%s%s" % (i, m),
                       "floatun%s%s" % (i, m)]
    return ints, softfp + ["extendsfdf2", "truncdfsf2"]


def elf_of(level, name):
    return "elf/%s/%s.elf" % (level.lstrip("-"), name)


def write_makefile(src, out, names, levels):
    gcc_inc = subprocess.run(["mipsel-linux-gnu-gcc", "-print-file-name=include"],
                             capture_output=True, text=True, check=True).stdout.strip()
    lib = os.path.join(src, "libgcc")
    rt = os.path.join(HERE, "rt")
    tests = os.path.join(src, TESTS)
    inc = "-nostdinc -isystem %s -isystem %s/include" % (gcc_inc, rt)
    ints, softfp = libgcc_functions()
    lines = [
        "CC := mipsel-linux-gnu-gcc",
        "TARGET := " + TARGET_FLAGS,
        "INC := " + inc,
        "LIBGCC := -O2 -fbuilding-libgcc -fno-stack-protector -DIN_LIBGCC2 -I%s/libgcc "
        "-I%s -I%s/config/mips -I%s/soft-fp -I%s/include" % (HERE, lib, lib, lib, src),
        "RT := -O2 -ffreestanding -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror",
        "TEST := " + TEST_FLAGS,
        "LINK := -static -nostdlib -Wl,--build-id=none -T %s/torture.ld" % rt,
        "HDRS := $(wildcard %s/include/*.h %s/include/sys/*.h %s/libgcc/*.h)" % (rt, rt, HERE),
        # Every object depends on this file, so that a change of flags rebuilds.
        "DEPS := $(HDRS) %s/Makefile" % out,
        ".DELETE_ON_ERROR:",
        "all: " + " ".join(elf_of(l, n) for l in levels for n in names),
    ]
    objs = []
    for f in ints:
        o = "obj/libgcc2_%s.o" % f
        objs.append(o)
        lines += ["%s: %s/libgcc2.c $(DEPS)" % (o, lib),
                  "\t@mkdir -p obj && $(CC) $(TARGET) $(INC) $(LIBGCC) -DL_%s -c $< -o $@" % f]
    for f in softfp:
        o = "obj/softfp_%s.o" % f
        objs.append(o)
        lines += ["%s: %s/soft-fp/%s.c $(DEPS)" % (o, lib, f),
                  "\t@mkdir -p obj && $(CC) $(TARGET) $(INC) $(LIBGCC) -c $< -o $@"]
    rt_objs = []
    for f in ("libc.c", "math.c", "setjmp.S", "start.S"):
        o = "obj/rt_%s.o" % f.split(".")[0]
        rt_objs.append(o)
        lines += ["%s: %s/%s $(DEPS)" % (o, rt, f),
                  "\t@mkdir -p obj && $(CC) $(TARGET) $(INC) $(RT) -c $< -o $@"]
    lines += ["libgcc.a: " + " ".join(objs), "\t@rm -f $@ && mipsel-linux-gnu-ar rcs $@ $^",
              "librt.a: " + " ".join(o for o in rt_objs if "start" not in o),
              "\t@rm -f $@ && mipsel-linux-gnu-ar rcs $@ $^"]
    # A test that does not build leaves its log and no ELF; make -k goes on.
    # The test's own options come after the level, as in GCC's harness.
    for n in names:
        own = n.startswith("self-")
        path = os.path.join(HERE, "self", n[5:]) if own else os.path.join(tests, n)
        extra = "-Wall -Werror" if own else dg_options(path + ".c")
        for level in levels:
            elf = elf_of(level, n)
            log = elf.replace("elf", "log", 1)[:-4] + ".log"
            lines += ["%s: %s.c %s $(DEPS)" % (elf, path, " ".join(RUNTIME)),
                      "\t@mkdir -p $(@D) $(dir %s) && $(CC) $(TARGET) $(INC) %s $(TEST) %s $(LINK) "
                      "obj/rt_start.o $< -Wl,--start-group librt.a libgcc.a -Wl,--end-group -o $@ "
                      ">%s 2>&1 || { rm -f $@; false; }" % (log, level, extra, log)]
    text = "\n".join(lines) + "\n"
    path = os.path.join(out, "Makefile")
    # Written only when it changes, so that an unchanged build stays up to date.
    if not os.path.exists(path) or open(path).read() != text:
        with open(path, "w") as f:
            f.write(text)


def engines_of(runner):
    """Both engines when varnek-run's --help lists --engine, else its only one
    (None: run without the option)."""
    help_text = subprocess.run([runner, "--help"], capture_output=True, text=True).stdout
    return ["interp", "jit"] if "--engine" in help_text else [None]


def run_qemu(elf):
    try:
        p = subprocess.run(["qemu-mipsel", "-cpu", "24Kf", elf], capture_output=True,
                           timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return False, "qemu-mipsel: time-out", b""
    return p.returncode == 0, "qemu-mipsel: exit status %d" % p.returncode, p.stdout


def run_varnek(runner, engine, elf, expected):
    # The runtime's output buffer and its length (libc.c).
    cmd = [runner, "--json", "--timeout", str(TIMEOUT), "--dump", "torture_out_len:4",
           "--dump", "torture_out:%d" % OUTPUT_BYTES, elf]
    if engine:
        cmd[1:1] = ["--engine", engine]
    name = "varnek-run" + (" --engine " + engine if engine else "")
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT + 30)
    except subprocess.TimeoutExpired:
        return False, name + ": did not end"
    try:
        r = json.loads(p.stdout)
    except ValueError:
        return False, "%s: no report, exit code %d, %r" % (name, p.returncode, p.stderr[-200:])
    # A runner that says which engine ran must have run the one asked for.
    if engine and r.get("engine", engine) != engine:
        return False, "%s: ran the %s engine" % (name, r["engine"])
    if r["end"] != "break" or r.get("code") != EXIT_BREAK:
        why = r["end"] + (" code %d" % r["code"] if "code" in r else "")
        return False, "%s: ended on %s at pc %08x" % (name, why, r["pc"])
    status = r["gpr"][STATUS_REG]
    if status:
        return False, "%s: exit status %d" % (name, status)
    length = int.from_bytes(bytes.fromhex(r["dumps"][0]["hex"]), "little")
    output = bytes.fromhex(r["dumps"][1]["hex"])[:length]
    if output != expected:
        return False, "%s: output %r, qemu-mipsel's %r" % (name, output[:80], expected[:80])
    return True, ""


def run_failing(runner, engines, elf, status, reason):
    """A self-test that must fail: passes when every run fails as it should."""
    p = subprocess.run(["qemu-mipsel", "-cpu", "24Kf", elf], capture_output=True, timeout=TIMEOUT)
    results = [("qemu", p.returncode == status, "qemu-mipsel: exit status %d, want %d"
                % (p.returncode, status))]
    for e in engines:
        ok, why = run_varnek(runner, e, elf, b"")
        results.append((e, not ok and reason in why, why or "passed, want: " + reason))
    return results


def run_test(runner, engines, elf):
    """[(engine, passed, why)]: qemu-mipsel's result alone when it fails."""
    ok, why, output = run_qemu(elf)
    if not ok:
        return [("qemu", False, why)]
    return [(e,) + run_varnek(runner, e, elf, output) for e in engines]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarball", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--runner", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--levels", default=LEVELS, help="optimisation levels (default: %(default)s)")
    ap.add_argument("names", nargs="*", help="run only these tests")
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    os.makedirs(out, exist_ok=True)
    src = extract(a.tarball, out)
    tests = os.path.join(src, TESTS)
    excluded = {row[0]: " ".join(row[1:]) for row in read_list(os.path.join(HERE, "excluded.txt"))}
    expected = {(row[0], row[1]): " ".join(row[2:])
                for row in read_list(os.path.join(HERE, "expected-failures.txt"))}
    suite = sorted(f[:-2] for f in os.listdir(tests) if f.endswith(".c"))
    names = suite + ["self-" + n for n in SELF_TESTS]
    unknown = [n for n in list(excluded) + [k[0].split("/")[0] for k in expected] + a.names
               if n not in names]
    if unknown:
        sys.exit("torture: not in the suite: " + " ".join(unknown))
    levels = a.levels.split()
    write_makefile(src, out, names, levels)
    # The runtime first: when it does not build, make's report ends the run.
    make = ["make", "-s", "-C", out, "-j%d" % a.jobs]
    if subprocess.run(make + list(RUNTIME)).returncode:
        sys.exit("torture: the runtime does not build")
    # -k: one test that does not build stops no other; its log says why.
    subprocess.run(make + ["-k"], stderr=subprocess.DEVNULL)
    run = [(l, n) for n in (a.names or names) if n not in excluded for l in levels]
    engines = engines_of(a.runner)
    print("torture: %d tests, %d excluded, %d checks of the runtime, at %s, engines: %s" %
          (len(suite), len(excluded), len(SELF_TESTS), " ".join(levels), ", ".join(e or "the only one" for e in engines)))
    failed, passed = [], 0

    def one(case):
        level, n = case
        elf = os.path.join(out, elf_of(level, n))
        if not os.path.exists(elf):
            log = os.path.join(out, elf_of(level, n).replace("elf", "log", 1)[:-4] + ".log")
            return [("build", False, "does not build: see " + log)]
        fails = SELF_TESTS.get(n[5:]) if n.startswith("self-") else None
        return run_failing(a.runner, engines, elf, *fails) if fails else run_test(a.runner, engines, elf)

    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for (level, n), results in zip(run, pool.map(one, run)):
            bad = []
            for engine, ok, why in results:
                e = engine or "interp"
                known = expected.get((n, e)) or expected.get((n + "/" + level, e))
                if not ok and known:
                    print("known failure: %s %s (%s): %s" % (n, level, e, known))
                elif not ok or known:
                    bad.append(why if not ok else "%s passes, but is listed as a known failure"
                               % (engine or "interp"))
            if bad:
                failed.append(n + " " + level)
                print("FAILED %s %s: %s" % (n, level, "; ".join(bad)))
            else:
                passed += 1
    # The names of the first failures; the FAILED lines above have them all.
    listed = ", ".join(failed[:40]) + (", and %d more" % (len(failed) - 40) if len(failed) > 40 else "")
    print("%d passed, %d failed%s" % (passed, len(failed), " (%s)" % listed if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
