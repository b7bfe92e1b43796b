#!/usr/bin/env python3
"""The GDB stub of varnek-run, end to end.

Each case starts `varnek-run --gdb 0` on the debuggee (debuggee.c, built with
debug information) and drives it: the GDB cases with gdb-multiarch in batch mode,
checking its output line patterns in order; the protocol cases over a raw socket,
checking the stub's answers to well-formed and broken input. Every wait is
bounded (the runner's --gdb-wait, and a limit on every read and on every process
here) and every process is ended before the next case.

usage: gdb_test.py VARNEK_RUN DEBUGGEE_ELF GDB NM
"""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

VARNEK_RUN, ELF, GDB, NM = sys.argv[1:5]
# The engine of the runs (VARNEK_TEST_ENGINE, interp or jit), or varnek-run's default.
ENGINE = ["--engine", os.environ["VARNEK_TEST_ENGINE"]] if os.environ.get("VARNEK_TEST_ENGINE") else []
WAIT = 20  # seconds any one step may take before the case fails


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def symbol(name):
    out = subprocess.run([NM, ELF], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^([0-9a-f]+) \w " + re.escape(name) + "$", out, re.M)
    check(m, "no symbol " + name)
    return int(m.group(1), 16)


class Runner:
    """varnek-run --gdb 0 on the debuggee, and the port it listens on."""

    def __init__(self, *extra):
        self.proc = subprocess.Popen(
            [VARNEK_RUN, "--gdb", "0", "--gdb-wait", str(WAIT), *ENGINE, *extra, ELF],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()  # the stub's first line, at once
        m = re.search(r"waiting for GDB on 127\.0\.0\.1:(\d+)$", line.strip())
        if not m:
            self.proc.kill()
            raise Failure("no port line: " + line)
        self.port = int(m.group(1))

    def finish(self):
        """Exit code, standard output and the rest of standard error."""
        try:
            out, err = self.proc.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            raise Failure("varnek-run did not end")
        return self.proc.returncode, out, err

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.communicate()


def checksum(data):
    return "%02x" % (sum(data) & 0xFF)


def frame(payload):
    data = payload if isinstance(payload, bytes) else payload.encode("latin-1")
    return b"$" + data + b"#" + checksum(data).encode()


class Link:
    """A raw protocol connection."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def read_byte(self):
        while not self.buf:
            chunk = self.sock.recv(4096)
            check(chunk, "the stub closed the connection")
            self.buf += chunk
        b, self.buf = self.buf[:1], self.buf[1:]
        return b

    def reply(self):
        """The next packet's payload (acknowledgements before it are skipped)."""
        while self.read_byte() != b"$":
            pass
        data = b""
        while (b := self.read_byte()) != b"#":
            data += b
        given = self.read_byte() + self.read_byte()
        check(given.decode() == checksum(data), "bad checksum from the stub")
        self.send(b"+")
        return data.decode("latin-1")

    def ask(self, payload):
        self.send(frame(payload))
        check(self.read_byte() == b"+", "no acknowledgement of " + repr(payload))
        return self.reply()

    def reg(self, n):
        return int.from_bytes(bytes.fromhex(self.ask("p%x" % n)), "little")

    def close(self):
        self.sock.close()


def gdb(runner, *commands):
    args = [GDB, "-batch", "-nx", "-ex", "set confirm off", "-ex",
            "target remote 127.0.0.1:%d" % runner.port]
    for c in commands:
        args += ["-ex", c]
    try:
        done = subprocess.run(args + [ELF], capture_output=True, text=True, timeout=WAIT,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise Failure("gdb did not end")
    return done.stdout + done.stderr


def expect_in_order(text, patterns):
    at = 0
    for p in patterns:
        m = re.compile(p, re.M).search(text, at)
        check(m, "expected /%s/ after offset %d in:\n%s" % (p, at, text))
        at = m.end()


# ---- the GDB cases: commands, then the patterns their output shows in order

BREAK_FRAME = r"^Breakpoint 1, scale \(v=7\) at .*debuggee\.c:\d+$"

GDB_CASES = [
    ("registers and memory at the entry",
     ["info registers", "x/4xw $pc"],
     [r"zero\s+at\s+v0\s+v1\s+a0\s+a1\s+a2\s+a3",
      r"t8\s+t9\s+k0\s+k1\s+gp\s+sp\s+s8\s+ra",
      r"status\s+lo\s+hi\s+badvaddr\s+cause\s+pc\s*\n\s+00000000 00000000 00000000 00000000 00000000 08000000",
      r"fcsr\s+fir",
      r"^0x8000000 <_start>:\s+0x3c1d0a00\s+0x0e0000[0-9a-f]{2}\s+0x27bdffe0\s+0x0155000d$"],
     0),
    ("stepi across a jump and its delay slot",
     ["stepi", "p/x $pc", "p/x $sp", "stepi", "p/x $pc", "p/x $sp"],
     # lui sets sp; GDB steps the JAL and its delay slot (which lowers sp) as one
     [r"^\$1 = 0x8000004$", r"^\$2 = 0xa000000$",
      r"^kernel \(size=0\) at .*debuggee\.c", r"^\$3 = 0x8000[0-9a-f]{3}$", r"^\$4 = 0x9ffffe0$"],
     0),
    ("break, continue, backtrace, next over a call, finish",
     ["break scale", "continue", "bt", "x/8xw $sp", "next", "info locals", "finish"],
     [r"^Breakpoint 1 at 0x[0-9a-f]+: file .*debuggee\.c", BREAK_FRAME,
      r"^#0  scale \(v=7\)", r"^#1  0x[0-9a-f]+ in kernel \(size=0\)",
      r"^0x9ff[0-9a-f]{4}:(\s+0x[0-9a-f]{8}){4}\n0x9ff[0-9a-f]{4}:(\s+0x[0-9a-f]{8}){4}$",
      r"^\d+\s+r = r \* factor;$", r"^r = 14$",
      r"in kernel \(size=0\)", r"^Value returned is \$\d+ = 42$"],
     0),
    ("a watch on a global fires at its stores",
     ["break count_to", "continue", "watch counter", "continue", "continue", "p i"],
     [r"^Hardware watchpoint 2: counter$",
      r"^Old value = 0\nNew value = 1$", r"in count_to \(n=5\)",
      r"^Old value = 1\nNew value = 2$", r"^\$1 = 1$"],
     0),
    ("set var changes the result; the guest's BREAK stops it; kill",
     ["break scale", "continue", "set var factor = 10", "delete", "continue", "p result", "p $v0",
      "kill"],
     [BREAK_FRAME, r"^Program received signal SIGTRAP", r"^guest_end \(\) at",
      r"^\$1 = 140$", r"^\$2 = 145$", r"^\[Inferior 1 \(Remote target\) killed\]$"],
     0),
    ("detach lets the guest run to its end",
     ["break scale", "continue", "set var factor = 1", "detach"],
     [BREAK_FRAME, r"^\[Inferior 1 \(Remote target\) detached\]$"],
     None),
]


# Going back with --reverse. Each case ends with kill (exit code 0).
REVERSE_CASES = [
    ("reverse-stepi across a JAL and its delay slot, and forward again",
     ["stepi", "stepi", "p/x $pc", "reverse-stepi", "p/x $pc", "p/x $sp", "p/x $ra", "stepi",
      "p/x $pc", "reverse-stepi", "reverse-stepi", "p/x $pc", "reverse-stepi", "stepi", "p/x $pc",
      "kill"],
     # in kernel; back over the slot to the JAL, sp and ra as they were before it
     # (GDB steps the two as one, both ways); forward into kernel again; then the
     # entry, the begin of the history, and forward from there
     [r"^\$1 = 0x8000110$", r"^\$2 = 0x8000004$", r"^\$3 = 0xa000000$", r"^\$4 = 0x0$",
      r"^\$5 = 0x8000110$", r"^\$6 = 0x8000000$", r"^No more reverse-execution history\.$",
      r"^\$7 = 0x8000004$"]),
    ("reverse-continue to the breakpoint hit before",
     ["break count_to", "break scale", "continue", "continue", "p counter", "reverse-continue",
      "p counter", "continue", "p counter", "kill"],
     [r"^Breakpoint 1, count_to \(n=5\)", BREAK_FRAME.replace("1", "2"), r"^\$1 = 5$",
      r"^Breakpoint 1, count_to \(n=5\)", r"^\$2 = 0$", BREAK_FRAME.replace("1", "2"),
      r"^\$3 = 5$"]),
    ("reverse-continue to a watchpoint's last store, memory as before it",
     ["break count_to", "continue", "watch counter", "continue", "continue", "continue",
      "reverse-continue", "x/i $pc", "p counter", "reverse-continue", "p counter", "continue",
      "p counter", "kill"],
     [r"^Old value = 2\nNew value = 3$",
      r"^Old value = 3\nNew value = 2$", r"^=> 0x[0-9a-f]+ <count_to\+\d+>:\s+sw\s", r"^\$1 = 2$",
      r"^Old value = 2\nNew value = 1$", r"^\$2 = 1$",
      r"^Old value = 1\nNew value = 2$", r"^\$3 = 2$"]),
    ("reverse-finish, reverse-next and reverse-step",
     ["break twice", "continue", "reverse-finish", "bt 1", "reverse-next", "reverse-step",
      "reverse-step", "bt 1", "kill"],
     # out of twice to its call; to the start of that line; back into the caller;
     # back into the function called before
     [r"^Breakpoint 1, twice \(v=7\)", r"^0x[0-9a-f]+ in scale \(v=7\) at .*debuggee\.c:14$",
      r"^#0  0x[0-9a-f]+ in scale \(v=7\)", r"^14\s+unsigned r = twice\(v\);$",
      r"^kernel \(size=0\) at .*debuggee\.c:25$", r"^count_to \(n=5\) at .*debuggee\.c:21$",
      r"^#0  count_to \(n=5\)"]),
    ("a value changed after going back: the run goes on from it",
     ["break count_to", "break scale", "continue", "continue", "reverse-continue",
      "set var n = 7", "continue", "p counter", "reverse-continue", "p n", "delete",
      "continue", "p $v0", "kill"],
     # counted to 7 now; going back finds the new path; 42 + 7 at the end
     [r"^Breakpoint 1, count_to \(n=5\)", r"^Breakpoint 1, count_to \(n=5\)",
      BREAK_FRAME.replace("1", "2"), r"^\$1 = 7$", r"^Breakpoint 1, count_to \(n=7\)",
      r"^\$2 = 7$", r"^Program received signal SIGTRAP", r"^\$3 = 49$"]),
    ("reverse-continue over the whole run to a breakpoint on the first instruction",
     ["break *0x8000000", "continue", "reverse-continue", "p/x $pc", "p/x $ra",
      "reverse-continue", "continue", "p $v0", "kill"],
     # the run's end; back at the entry, nothing linked yet; no hit before it; on
     # to the end again over the recorded run
     [r"^Program received signal SIGTRAP", r"^Breakpoint 1, _start \(\)", r"^\$1 = 0x8000000$",
      r"^\$2 = 0x0$", r"^No more reverse-execution history\.$",
      r"^Program received signal SIGTRAP", r"^\$3 = 47$"]),
    ("reverse-continue without a breakpoint goes to the begin of history",
     ["break scale", "continue", "delete", "reverse-continue", "p/x $pc", "kill"],
     [BREAK_FRAME, r"^No more reverse-execution history\.$", r"^\$1 = 0x8000000$"]),
]


def gdb_case(commands, patterns, code, *extra):
    r = Runner("--json", *extra)
    try:
        expect_in_order(gdb(r, *commands), patterns)
        rc, out, err = r.finish()
        if code is None:  # detached: the guest ran on and the results were printed
            check(rc == 0 and json.loads(out)["gpr"][2] == 19,
                  "after the detach: %d %s %s" % (rc, out, err))
        else:
            check(rc == code, "exit code %d: %s" % (rc, err))
    finally:
        r.close()


# ---- the protocol cases: each takes a fresh stub and its link

def case_split_and_checksums(r, link):
    # split at every byte
    for b in frame("qSupported:swbreak+"):
        link.send(bytes([b]))
        time.sleep(0.001)
    check(link.read_byte() == b"+", "no ack after split packet")
    check("PacketSize=" in link.reply(), "qSupported")
    # a bad checksum is refused; the same packet sent again is served
    link.send(b"$?#00")
    check(link.read_byte() == b"-", "no NAK for a bad checksum")
    link.send(b"$?#zz")
    check(link.read_byte() == b"-", "no NAK for a broken trailer")
    check(link.ask("?").startswith("S05"), "stop reason")
    # a NAK of the stub's reply brings it again
    link.send(frame("p25"))
    link.read_byte()
    first = link.reply()
    link.send(b"-")
    check(link.reply() == first, "reply sent again after '-'")
    # noise between packets is skipped
    link.send(b"garbage\x7f\xff")
    check(link.ask("p25") == first, "after noise")


def case_oversized_and_malformed(r, link):
    link.send(frame("M8000000,4:" + "00" * 20000))
    check(link.read_byte() == b"+", "oversized packet not acknowledged")
    check(link.reply().startswith("E"), "oversized packet not refused")
    malformed = ["m", "mzz,4", "m8000000", "m8000000,", "M8000000,4:zz", "M8000000,4:00",
                 "X8000000,2:}", "Z0,", "Z0,8000000", "zq,1,4", "p", "p999", "P25=12",
                 "G00", "c zz", "vCont", "vCont;x", "qXfer:features:read:other.xml:0,10",
                 "qXfer:features:read:target.xml:zz"]
    for p in malformed:
        check(link.ask(p).startswith("E"), "malformed %r not refused" % p)
    for p in ["qFooBar", "vMustReplyEmpty", "Z9,8000000,4", "!"]:
        check(link.ask(p) == "", "unsupported %r not answered empty" % p)
    check(link.ask("p25") == "00000008", "still serving")


def case_memory_bounds(r, link):
    check(link.ask("m8000000,4") == "000a1d3c", "code word")
    check(link.ask("m10000,4") == "00000000", "scratchpad")
    check(link.ask("m4000000,4") == "00000000", "video memory")
    for p in ["m0,4", "m7fffffc,4", "ma000000,4", "mffffffff,4", "m14000,4",
              "M9fffffe,8:0000000000000000", "Mffff,2:0000", "X4200000,1:a", "Z0,7fffffc,4",
              "Z2,9fffffe,5", "Z2,8000000,0"]:
        check(link.ask(p).startswith("E"), "%r outside the regions not refused" % p)
    check(link.ask("m9fffffc,8") == "00000000", "a read running past the end gives the bytes inside")
    # a word at the scratchpad's end is the word the guest stores and loads there
    check(link.ask("M13ffe,4:11223344") == "OK", "a word in the scratchpad's last bytes")
    check(link.ask("m13ffe,4") == "11223344", "read back whole")
    check(link.ask("m13ffc,8") == "00001122", "a longer read ends at the region's end")
    check(link.ask("m10000,2") == "0000", "no wrap to the scratchpad's start")
    # 64-bit forms of an address name the same bytes
    check(link.ask("m0000000008000000,4") == "000a1d3c", "sign-extended address")
    # X with escaped bytes, read back with m
    link.send(b"$X8001000,4:}\x03}\x04}]*#" + checksum(b"X8001000,4:}\x03}\x04}]*").encode())
    link.read_byte()
    check(link.reply() == "OK", "X")
    check(link.ask("m8001000,4") == "23247d2a", "X wrote the unescaped bytes")
    check(link.ask("X8001000,0:") == "OK", "X probe")


def case_registers(r, link):
    regs = link.ask("g")
    check(len(regs) == 72 * 8 and regs[37 * 8:38 * 8] == "00000008", "g: 72 registers, pc")
    values = [regs[i * 8:i * 8 + 8] for i in range(72)]
    values[5] = "78563412"   # a1
    values[32] = "ffffffff"  # status: not modelled
    values[0] = "01000000"   # zero stays zero
    values[40] = "0000803f"  # f2 = 1.0
    check(link.ask("G" + "".join(values)) == "OK", "G")
    check(link.reg(5) == 0x12345678 and link.reg(32) == 0 and link.reg(0) == 0, "G written")
    check(link.ask("p28") == "0000803f", "f2")
    check(link.ask("P4=efbeadde") == "OK" and link.reg(4) == 0xDEADBEEF, "P")
    check(link.ask("P47=01000000") == "OK" and link.reg(71) == 0, "fir ignores writes")
    # the target description: every register GDB's MIPS layout has, numbered in order
    xml, at = "", 0
    while True:
        part = link.ask("qXfer:features:read:target.xml:%x,100" % at)
        check(part[0] in "ml", "qXfer reply")
        xml += part[1:]
        at += len(part) - 1
        if part[0] == "l":
            break
    regnums = {e.get("name"): int(e.get("regnum")) for e in ET.fromstring(xml).iter("reg")}
    want = ["r%d" % i for i in range(32)] + ["status", "lo", "hi", "badvaddr", "cause", "pc"] + \
        ["f%d" % i for i in range(32)] + ["fcsr", "fir"]
    check(regnums == {n: i for i, n in enumerate(want)}, "target description: %s" % regnums)
    check(link.ask("qAttached") == "0", "qAttached")


def case_steps_and_delay_slots(r, link):
    # 08000000 lui sp; 08000004 jal kernel; 08000008 addiu sp,sp,-32 (the delay slot)
    kernel = symbol("kernel")
    check(re.search(r"^T05.*25:04000008;", link.ask("s")), "step 1")
    check(re.search(r"^T05.*25:08000008;", link.ask("vCont;s:1")), "the jump steps to its slot")
    check(link.reg(29) == 0x0A000000 and link.reg(31) == 0x0800000C, "the jump linked, slot not run")
    check(link.reg(37) == 0x08000008, "pc in the delay slot")
    link.ask("s")
    check(link.reg(37) == kernel and link.reg(29) == 0x09FFFFE0, "the slot ran, then the target")
    # a breakpoint on a delay-slot instruction fires
    link.ask("P25=00000008")  # restart at the entry
    check(link.ask("Z0,8000008,4") == "OK", "Z0")
    check(re.search(r"^T05(swbreak:;)?25:08000008;", link.ask("c")), "delay-slot breakpoint")
    check(link.reg(29) == 0x0A000000, "stopped before the slot ran")
    check(link.ask("z0,8000008,4") == "OK", "z0")
    check(link.ask("z0,8000008,4") == "OK", "z0 twice")
    # with nothing set the run is free; it ends on the guest's BREAK
    check(link.ask("c").startswith("T05") and link.reg(2) == 42 + 5, "free run to BREAK")


def case_watchpoints(r, link):
    counter, factor = symbol("counter"), symbol("factor")
    # a write watch stops on the store, before it executes
    check(link.ask("Z2,%x,4" % counter) == "OK", "Z2")
    stop = link.ask("c")
    check(stop.startswith("T05watch:%x;" % counter), "watch stop: " + stop)
    word = int.from_bytes(bytes.fromhex(link.ask("m%x,4" % link.reg(37))), "little")
    check(word >> 26 == 0x2B, "stopped on the SW")
    check(link.ask("m%x,4" % counter) == "00000000", "the store has not happened yet")
    check(link.ask("z2,%x,4" % counter) == "OK", "z2")
    # a read watch on one byte inside a word stops on the word's load
    check(link.ask("Z3,%x,1" % (factor + 2)) == "OK", "Z3")
    stop = link.ask("c")
    check(stop.startswith("T05rwatch:%x;" % (factor + 2)), "rwatch stop: " + stop)
    word = int.from_bytes(bytes.fromhex(link.ask("m%x,4" % link.reg(37))), "little")
    check(word >> 26 == 0x23, "stopped on the LW")
    check(link.ask("z3,%x,1" % (factor + 2)) == "OK", "z3")
    # an access watch fires for reads and writes alike
    check(link.ask("Z4,%x,4" % counter) == "OK", "Z4")
    check(link.ask("c").startswith("T05awatch:%x;" % counter), "awatch")


def case_interrupts(r, link):
    # an endless loop at the entry: b . ; nop
    check(link.ask("M8000000,8:ffff001000000000") == "OK", "M")
    for setup in ["", "Z0,8000100,4"]:  # a free run, then a stepped one
        if setup:
            check(link.ask(setup) == "OK", setup)
        link.send(frame("c"))
        check(link.read_byte() == b"+", "c acknowledged")
        time.sleep(0.05)
        link.send(b"\x03")
        check(link.reply().startswith("T02"), "interrupt " + setup)
        check(link.reg(37) in (0x08000000, 0x08000004), "still in the loop")
    # an interrupt that arrives while the guest is stopped is dropped, also one
    # that crosses the stop reply of a BREAK: the next resume runs to the next BREAK
    check(link.ask("M8000000,8:0d0000000d000000") == "OK" and link.ask("z0,8000100,4") == "OK",
          "two BREAKs")
    link.ask("P25=00000008")
    for _ in range(2):
        link.send(frame("c"))
        time.sleep(0.05)
        link.send(b"\x03")
        check(link.read_byte() == b"+", "c acknowledged")
        stop = link.reply()
        check(stop.startswith("T05"), "a BREAK's stop, not the interrupt's: " + stop)
    check(link.reg(37) == 0x08000008, "both BREAKs ran")


def case_second_connection(r, link):
    try:
        other = socket.create_connection(("127.0.0.1", r.port), timeout=WAIT)
        other.settimeout(WAIT)
        check(other.recv(16) == b"", "a second connection got data")
        other.close()
    except (ConnectionRefusedError, ConnectionResetError):
        pass  # refused, or reset from the backlog when the stub closed its listener
    check(link.ask("p25") == "00000008", "the first connection still works")


def case_disconnect_mid_run(r, link):
    check(link.ask("M8000000,8:ffff001000000000") == "OK", "M")
    link.send(frame("c"))
    time.sleep(0.05)
    link.close()
    rc, _, err = r.finish()
    check(rc == 1 and "connection was lost" in err, "after a lost connection: %d %s" % (rc, err))


def case_kill(r, link):
    link.send(frame("k"))
    rc, out, err = r.finish()
    check(rc == 0 and out == "" and "killed" in err, "after k: %d %r %r" % (rc, out, err))


def case_detach(r, link):
    check(link.ask("QStartNoAckMode") == "OK", "no-ack mode")
    link.send(b"+")
    link.send(frame("D"))
    check(link.reply() == "OK", "D")
    rc, out, _ = r.finish()
    check(rc == 0 and "v0" in out, "after D the guest ran to its end: %d %s" % (rc, out))


def case_only_running_time_counts():
    """--timeout with --gdb: neither waiting for the debugger nor sitting stopped
    counts, running does."""
    r = Runner("--timeout", "1")
    link = None
    try:
        time.sleep(1.3)
        link = Link(r.port)
        time.sleep(1.3)
        check(link.ask("s").startswith("T05"), "a step after a long look")
        check(link.ask("M8000000,8:ffff001000000000") == "OK", "an endless loop")
        check(link.ask("P25=00000008") == "OK", "at the loop")
        link.send(frame("c"))
        rc, _, err = r.finish()
        check(rc == 3 and "the time-out ended the debugging session" in err,
              "after a second of running: %d %s" % (rc, err))
    finally:
        if link:
            link.close()
        r.close()


def words(*ws):
    return "".join(w.to_bytes(4, "little").hex() for w in ws)


def case_reverse_steps_count_executed_instructions(r, link):
    # 0: beq zero,zero,+2  4: addiu v0,1 (its slot)  8: addiu v0,0x100 (skipped)
    # c: bnel zero,zero,+2 (not taken)  10: addiu v0,0x10 (nullified)  14: syscall 0x2a
    # 18: addiu v1,zero,5  1c: break
    program = words(0x10000002, 0x24420001, 0x24420100, 0x54000002, 0x24420010, 0xA8C,
                    0x24030005, 0x0000000D)
    check(link.ask("M8000000,20:" + program) == "OK", "M")
    check("ReverseStep+;ReverseContinue+" in link.ask("qSupported:swbreak+"), "announced")
    for pc in [0x08000004, 0x0800000C, 0x08000014, 0x08000018]:
        link.ask("s")
        check(link.reg(37) == pc, "forward to %x" % pc)
    check(link.ask("c").startswith("T05") and link.reg(37) == 0x08000020, "to the BREAK")
    # back one executed instruction at a time: the nullified slot was none, and the
    # executed slot goes back with its branch, as GDB steps them
    for pc, v0, v1 in [(0x0800001C, 1, 5), (0x08000018, 1, 0), (0x08000014, 1, 0),
                       (0x0800000C, 1, 0), (0x08000000, 0, 0)]:
        check(link.ask("bs").startswith("T05"), "bs")
        check((link.reg(37), link.reg(2), link.reg(3)) == (pc, v0, v1),
              "back at %x: %x %x %x" % (pc, link.reg(37), link.reg(2), link.reg(3)))
    check(link.ask("bs").startswith("T05replaylog:begin;"), "the begin of history")
    check(link.ask("bc").startswith("T05replaylog:begin;"), "bc there too")
    check(link.ask("c").startswith("T05") and (link.reg(37), link.reg(2), link.reg(3)) ==
          (0x08000020, 1, 5), "forward again to the BREAK")
    # a register changed back in the history: the run from there takes it, and the
    # history after it is the new path's
    for _ in range(3):
        link.ask("bs")
    check(link.reg(37) == 0x08000014, "back before the SYSCALL")
    check(link.ask("P2=00100000") == "OK", "v0 = 0x1000")
    check(link.ask("c").startswith("T05") and link.reg(2) == 0x1000, "the new v0 at the BREAK")
    check(link.ask("bs").startswith("T05") and link.ask("bs").startswith("T05") and
          link.reg(37) == 0x08000018 and link.reg(2) == 0x1000, "the new path going back")
    check(link.ask("bs").startswith("T05") and link.reg(2) == 0x1000, "the change itself")
    check(link.ask("bs").startswith("T05") and link.reg(2) == 1, "before the change")
    link.send(frame("k"))
    rc, _, err = r.finish()
    # printed when first executed and again on the new path, never while going back
    check(rc == 0 and err.count("SysCall: 2a") == 2, "the SYSCALL lines: %s" % err)


def case_history_bounded(r, link):
    # stores a word to each of 3 MiB from 0x08100000, then BREAK:
    # lui t0,0x0810; lui t1,0x0840; sw t0,0(t0); addiu t0,t0,4; bne t0,t1,-3; nop; break
    program = words(0x3C080810, 0x3C090840, 0xAD080000, 0x25080004, 0x1509FFFD, 0, 0x0D)
    check(link.ask("M8000000,1c:" + program) == "OK", "M")
    check(link.ask("c").startswith("T05") and link.reg(37) == 0x0800001C, "to the BREAK")
    check(link.ask("bc").startswith("T05replaylog:begin;"), "back to the begin")
    begin_t0 = link.reg(8)
    check(link.reg(37) in range(0x08000008, 0x08000018) and begin_t0 > 0x08200000,
          "the oldest part was dropped: pc %x t0 %x" % (link.reg(37), begin_t0))
    # memory at the begin: stored below t0, not above
    check(link.ask("m%x,4" % (begin_t0 - 4)) == words(begin_t0 - 4), "stored before the begin")
    check(link.ask("m%x,4" % (begin_t0 + 4)) == "00000000", "not stored yet at the begin")
    check(link.ask("bs").startswith("T05replaylog:begin;"), "no step before the begin")
    link.send(frame("k"))
    rc, _, err = r.finish()
    m = re.search(r"history: a snapshot every \d+ instructions, ([\d.]+) MiB in use of 1,", err)
    check(rc == 0 and m and float(m.group(1)) <= 1.1, "the figures on stderr: %s" % err)


def case_state_saved_at_kill_and_detach():
    """--save-state under the debugger: the state the session ended in, after a
    kill, and after a detach once the guest has run to its end."""
    with tempfile.TemporaryDirectory() as folder:
        for end in ["k", "D"]:
            state = os.path.join(folder, "run.state")
            r = Runner("--save-state", state)
            link = None
            try:
                link = Link(r.port)
                link.ask("s")
                link.ask("s")
                link.send(frame(end))
                rc, _, err = r.finish()
                check(rc == 0, "after %s: %d %s" % (end, rc, err))
            finally:
                if link:
                    link.close()
                r.close()
            loaded = subprocess.run([VARNEK_RUN, "--json", "--timeout", "0.000001", "--load-state",
                                     state], capture_output=True, text=True, timeout=WAIT)
            pc = json.loads(loaded.stdout)["pc"]
            want = 0x08000008 if end == "k" else symbol("guest_end") + 4
            check(pc == want, "the state after %s: pc %x %s" % (end, pc, loaded.stderr))


REVERSE_PROTOCOL_CASES = [(case_reverse_steps_count_executed_instructions, []),
                          (case_history_bounded, ["--history-mib", "1"])]


def case_unrecognised_word(r, link):
    """A word no group recognises stops the guest at it, reported once, as in a plain
    run; after a detach the run ends there with the runner's exit code for it."""
    check(link.ask("M8000000,4:0100007c") == "OK", "M")
    check(link.ask("P25=00000008") == "OK", "P")
    stop = link.ask("c")
    check(stop.startswith("T"), "no stop at the unrecognised word: " + stop)
    check(link.reg(0x25) == 0x08000000, "PC left the unrecognised word")
    link.send(frame("D"))
    check(link.reply() == "OK", "D")
    rc, out, err = r.finish()
    check(rc == 4 and "unrecognised word 7c000001 at 08000000" in out and
          err.count("Unknown Instruction") == 2,
          "after D: %d %s %s" % (rc, out[:200], err[:400]))


PROTOCOL_CASES = [case_split_and_checksums, case_oversized_and_malformed, case_memory_bounds,
                  case_registers, case_steps_and_delay_slots, case_watchpoints, case_interrupts,
                  case_second_connection, case_disconnect_mid_run, case_kill, case_detach,
                  case_unrecognised_word]


def protocol_case(fn, *extra):
    r = Runner(*extra)
    link = None
    try:
        link = Link(r.port)
        fn(r, link)
    finally:
        if link:
            link.close()
        r.close()


def main():
    cases = [(name, lambda c=c, p=p, x=x: gdb_case(c, p, x)) for name, c, p, x in GDB_CASES]
    cases += [(fn.__name__[5:].replace("_", " "), lambda fn=fn: protocol_case(fn))
              for fn in PROTOCOL_CASES]
    # Recording changes nothing going forward: the same cases with --reverse.
    cases += [(name + " (--reverse)", lambda c=c, p=p, x=x: gdb_case(c, p, x, "--reverse"))
              for name, c, p, x in GDB_CASES]
    cases += [(fn.__name__[5:].replace("_", " ") + " (--reverse)",
               lambda fn=fn: protocol_case(fn, "--reverse")) for fn in PROTOCOL_CASES]
    cases += [(name, lambda c=c, p=p: gdb_case(c, p, 0, "--reverse"))
              for name, c, p in REVERSE_CASES]
    cases += [(fn.__name__[5:].replace("_", " "),
               lambda fn=fn, x=x: protocol_case(fn, "--reverse", *x))
              for fn, x in REVERSE_PROTOCOL_CASES]
    cases.append(("only running time counts", case_only_running_time_counts))
    cases.append(("state saved at kill and detach", case_state_saved_at_kill_and_detach))
    failed = 0
    for name, run in cases:
        start = time.monotonic()
        try:
            run()
            print("ok   %-50s %.2fs" % (name, time.monotonic() - start))
        except Exception as e:  # a failed check, or a socket or process error
            failed += 1
            print("FAIL %s\n%s" % (name, e))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
