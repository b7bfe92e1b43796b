// varnek-run end to end: which images it refuses, and what a run prints.
#include <string>

#include "asm.h"
#include "runner_support.h"

namespace {

using namespace asm_;

constexpr std::uint32_t kMain = 0x08000000, kMainEnd = 0x0A000000;

Bytes Program() { return Words({addiu(2, 0, 42), break_(), nop()}); }

ElfSpec OneSegment(std::uint32_t vaddr, Bytes bytes, std::uint32_t memsz = 0) {
    ElfSpec s;
    s.entry = vaddr;
    s.segments.push_back(Seg(vaddr, std::move(bytes), memsz));
    return s;
}

struct Refusal {
    const char* name;
    ElfSpec elf;
    const char* reason;  // part of the error line
};

std::vector<Refusal> Refusals() {
    std::vector<Refusal> r;
    auto add = [&](const char* name, ElfSpec e, const char* reason) {
        r.push_back({name, std::move(e), reason});
    };
    ElfSpec e = OneSegment(kMain, Program());
    e.elfClass = 2;
    add("64-bit", e, "not a 32-bit ELF");
    e = OneSegment(kMain, Program());
    e.data = 2;
    add("big-endian", e, "not a little-endian ELF");
    e = OneSegment(kMain, Program());
    e.machine = 3;
    add("x86", e, "not a MIPS ELF file (machine 3)");
    e = OneSegment(kMain, Program());
    e.type = 3;
    add("shared object", e, "not an executable ELF file (type 3)");
    e = OneSegment(kMain, Program());
    e.cutTo = 40;
    add("header cut short", e, "ELF header cut short");
    e = OneSegment(kMain, Program());
    e.phoff = 0xFFFFFFF0;
    add("table beyond the end", e, "program header table overlaps the end of the file");
    e = OneSegment(kMain, Program());
    e.cutTo = 52 + 31;
    add("table cut short", e, "program header table overlaps the end of the file");
    e = OneSegment(kMain, Program());
    e.phentsize = 16;
    add("entries too small", e, "entries of 16 bytes are too small");
    e = OneSegment(kMain, Program());
    e.segments[0].filesz = 13;
    e.segments[0].memsz = 12;
    add("file size above memory size", e, "segment 0: file size 0xd exceeds memory size 0xc");
    e = OneSegment(kMain, Program(), 0x100);
    e.segments[0].filesz = 0x80;
    add("bytes beyond the end", e, "segment 0: bytes 0x54+0x80 overlap the end of the file");
    e = OneSegment(kMain, Program());
    e.segments[0].offset = 0xFFFFFFF8;
    add("offset wrapping past 4 GiB", e, "overlap the end of the file");
    add("below every region", OneSegment(0x00400000, Program()), "does not fit inside a guest memory region");
    add("mirror of the scratchpad", OneSegment(0x00000000, Program()), "does not fit");
    add("across the end of the scratchpad", OneSegment(0x00013FF8, Program()), "does not fit");
    add("across the end of video memory", OneSegment(0x041FFFFC, Program()), "does not fit");
    add("across the end of main memory", OneSegment(kMainEnd - 8, Program(), 16), "does not fit");
    add("memory size wrapping past 4 GiB", OneSegment(kMain, Program(), 0xFFFFFFFF), "does not fit");
    e = OneSegment(kMain, Program());
    e.entry = 0x00400000;
    add("entry outside", e, "entry point 0x400000 is outside the guest memory regions");
    e = OneSegment(kMain, Program());
    e.segments.push_back(Seg(kMainEnd - 4, Program()));
    add("second segment outside", e, "segment 1: 0x9fffffc+0xc does not fit");
    return r;
}

// Nothing runs for a refused image: no CPU thread, no results, exit code 2.
TEST(Runner, RefusesImagesThatCannotRunAndRunsNothing) {
    for (const Refusal& c : Refusals()) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunTool(Quoted(WriteTemp(BuildElf(c.elf))));
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("ERROR : varnek-run: cannot load "), 0u) << r.err;
        EXPECT_EQ(r.err.find("CPU-Thread"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Runner, RefusesFlatImagesThatDoNotFitAndFilesThatAreNotElf) {
    const Bytes big(0x4001, 0);
    const struct {
        const char* name;
        std::string args;
        const char* reason;
    } cases[] = {
        {"larger than the scratchpad", "--raw 0x00010000 " + Quoted(WriteTemp(big, ".bin")),
         "image of 0x4001 bytes at 0x10000 does not fit"},
        {"outside every region", "--raw 0x0C000000 " + Quoted(WriteTemp(Program(), ".bin")),
         "does not fit inside a guest memory region"},
        {"flat binary without --raw", Quoted(WriteTemp(Program(), ".bin")),
         "not an ELF file (use --raw for a flat binary)"},
        {"missing file", Quoted(TempPath(".none")), "cannot open the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunTool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Runner, RefusesBadOptions) {
    const std::string image = Quoted(WriteTemp(BuildElf(OneSegment(kMain, Program()))));
    const struct {
        std::string args;
        const char* reason;
    } cases[] = {
        {"--frobnicate " + image, "unknown option --frobnicate"},
        {"--reg 0=1 " + image, "register 0 always reads zero"},
        {"--reg 32=1 " + image, "--reg wants N=VALUE"},
        {"--reg 5 " + image, "--reg wants N=VALUE"},
        {"--reg 5=0x1FFFFFFFF " + image, "--reg wants N=VALUE"},
        {"--sp twelve " + image, "--sp wants a 32-bit value"},
        {"--timeout 0 " + image, "--timeout wants a number of seconds"},
        {"--timeout 1s " + image, "--timeout wants a number of seconds"},
        {"--dump 0x09FFFFF0:17 " + image, "does not fit inside a guest memory region"},
        {"--dump 0x08000000 " + image, "--dump wants ADDR:LEN"},
        {"--gdb 65536 " + image, "--gdb wants a port"},
        {"--json", "no image given"},
        {image + " " + image, "more than one image given"},
        {image + " --timeout", "--timeout wants a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = RunTool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Runner, RunsToBreakAndReportsRegistersAsJson) {
    ElfSpec e = OneSegment(kMain + 0x100, Words({
                                              addu(2, 4, 5),       // v0 = a0 + a1
                                              addiu(3, 29, -16),   // v1 = sp - 16
                                              lui(8, 0x8000),      // t0 = 0x80000000
                                              break_(),
                                          }));
    const RunResult r = RunTool("--json --reg 4=40 --reg 5=-2 --sp 0x09FFFF00 --reg 31=0xdeadbeef " +
                                Quoted(WriteTemp(BuildElf(e))));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(JsonField(r.out, "end"), "paused");
    EXPECT_EQ(JsonField(r.out, "pc"), std::to_string(kMain + 0x110));
    EXPECT_EQ(JsonField(r.out, "npc"), std::to_string(kMain + 0x114));
    const auto gpr = JsonArray(r.out, "gpr");
    ASSERT_EQ(gpr.size(), 32u) << r.out;
    EXPECT_EQ(gpr[2], 38u);
    EXPECT_EQ(gpr[3], 0x09FFFEF0u);
    EXPECT_EQ(gpr[8], 0x80000000u);
    EXPECT_EQ(gpr[29], 0x09FFFF00u);
    EXPECT_EQ(gpr[31], 0xDEADBEEFu);
    EXPECT_EQ(JsonArray(r.out, "fpr"), std::vector<std::uint64_t>(32, 0));
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line of JSON and nothing else";
}

// Segments are placed in order, each zeroing its memory beyond its file bytes: the
// second one here clears what the first one put at 0x08001004..0x0800100F.
TEST(Runner, PlacesSegmentsAndZeroesTheirMemoryBeyondTheFileBytes) {
    ElfSpec e = OneSegment(kMain, Program());
    e.segments.push_back(Seg(kMain + 0x1000, Bytes(16, 0xAA)));
    e.segments.push_back(Seg(kMain + 0x1000, Bytes{1, 2, 3, 4}, 12));
    e.segments.push_back(Seg(kMain + 0x2000, {}, 0));           // empty: places nothing
    e.segments.push_back(Seg(0x00400000, {}, 0));                // empty, outside: ignored
    e.segments.push_back(Seg(kMain + 0x3000, Bytes{9}, 0, 4));    // not PT_LOAD: ignored
    e.segments.push_back(Seg(kMainEnd - 4, Words({0x11223344})));  // the last word of memory
    const RunResult r =
        RunTool("--dump 0x08001000:18 --dump 0x08003000:1 --dump 0x09FFFFFC:4 " + Quoted(WriteTemp(BuildElf(e))));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("memory 08001000, 18 bytes\n"
                         "08001000  01 02 03 04 00 00 00 00 00 00 00 00 aa aa aa aa  |................|\n"
                         "08001010  00 00                                            |..|\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("08003000  00 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("09fffffc  44 33 22 11 "), std::string::npos) << r.out;
}

TEST(Runner, RunsFlatBinariesAtTheirAddress) {
    const std::string image = WriteTemp(Program(), ".bin");
    for (const auto& [args, pc] : {std::pair<std::string, std::uint32_t>{"--raw", kMain + 8},
                                   {"--raw 0x00010000", 0x00010008},
                                   {"--raw 67108864", 0x04000008}}) {
        SCOPED_TRACE(args);
        const RunResult r = RunTool("--json " + args + " " + Quoted(image));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(JsonField(r.out, "pc"), std::to_string(pc));
        EXPECT_EQ(JsonArray(r.out, "gpr").at(2), 42u);
    }
}

// A SYSCALL prints its line and the run goes on to the BREAK.
TEST(Runner, CarriesOnThroughSystemCallsAndPrintsTheirLines) {
    const RunResult r = RunTool(
        Quoted(WriteTemp(BuildElf(OneSegment(kMain, Words({syscall_(0x2A), syscall_(7), addiu(2, 0, 5), break_()}))))));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("EVENT : SysCall: 2a"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("EVENT : SysCall: 7"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("run ended: paused\n"
                         "pc   08000010  npc  08000014  hi   00000000  lo   00000000  cc   0\n"
                         "zero 00000000  at   00000000  v0   00000005  v1   00000000\n"),
              0u)
        << r.out;
}

TEST(Runner, PausesAGuestThatRunsPastTheTimeout) {
    const RunResult r =
        RunTool("--json --timeout 0.2 " +
                Quoted(WriteTemp(BuildElf(OneSegment(kMain, Words({addiu(2, 2, 1), j(kMain), nop()}))))));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(JsonField(r.out, "end"), "timeout");
    EXPECT_GT(JsonArray(r.out, "gpr").at(2), 0u);
}

}  // namespace
