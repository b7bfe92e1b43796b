// varnek-run end to end: which images it refuses, and what a run prints.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "asm.h"
#include "runner_support.h"

namespace {

using namespace asm_;

// kMainEnd is the first address after the 32 MiB of main memory; the last word is at kMainEnd - 4.
constexpr std::uint32_t kMain = 0x08000000, kMainEnd = 0x0A000000;

// Twelve bytes that use no absolute address, so they run wherever they are placed. A run leaves 42
// in v0, stops on the BREAK at offset 4 and reports a PC at offset 8. Several expected messages
// and addresses below depend on the size 0xc.
Bytes Program() { return Words({addiu(2, 0, 42), break_(), nop()}); }

// The entry point is the segment's first byte. With memsz left at 0 the bytes are still placed in
// full, which the tests that run Program() this way rely on.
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

// Each case starts again from an image that would run and spoils one property, so the reason
// looked for belongs to that property. Sizes and offsets sit just past a limit, or are large
// enough to wrap in 32 bits.
std::vector<Refusal> Refusals() {
    std::vector<Refusal> r;
    // The spec is taken by value, so the shared e can be overwritten for the next case without
    // changing the ones already listed.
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
    // A 32-bit ELF header is 52 bytes long, so the file stops inside it.
    e.cutTo = 40;
    add("header cut short", e, "ELF header cut short");
    e = OneSegment(kMain, Program());
    // Adding one 32-byte entry gives 0x100000010. In 32-bit arithmetic that is 0x10, which would
    // look as if it were inside the file, so the sum has to be made in a wider type or compared by
    // subtraction.
    e.phoff = 0xFFFFFFF0;
    add("table beyond the end", e, "program header table overlaps the end of the file");
    e = OneSegment(kMain, Program());
    // The header's 52 bytes are whole, but the single 32-byte table entry lacks its last byte.
    e.cutTo = 52 + 31;
    add("table cut short", e, "program header table overlaps the end of the file");
    e = OneSegment(kMain, Program());
    e.phentsize = 16;
    add("entries too small", e, "entries of 16 bytes are too small");
    e = OneSegment(kMain, Program());
    e.segments[0].filesz = 13;
    e.segments[0].memsz = 12;
    add("file size above memory size", e, "segment 0: file size 0xd exceeds memory size 0xc");
    // The memory size is raised to 0x100 so that a file size of 0x80 is not refused for exceeding
    // it, and the check against the end of the file is the one reached. The offset 0x54 in the
    // message is the 52-byte header plus one 32-byte table entry.
    e = OneSegment(kMain, Program(), 0x100);
    e.segments[0].filesz = 0x80;
    add("bytes beyond the end", e, "segment 0: bytes 0x54+0x80 overlap the end of the file");
    e = OneSegment(kMain, Program());
    // 0xFFFFFFF8 + 12 is 0x100000004, which a 32-bit sum would reduce to 4.
    e.segments[0].offset = 0xFFFFFFF8;
    add("offset wrapping past 4 GiB", e, "overlap the end of the file");
    add("below every region", OneSegment(0x00400000, Program()),
        "does not fit inside a guest memory region");
    add("mirror of the scratchpad", OneSegment(0x00000000, Program()), "does not fit");
    // This and the next two start inside a region and end beyond it: 0x13FF8 + 12 is 0x14004, four
    // bytes past the scratchpad, and 0x041FFFFC + 12 is 0x04200008, eight past video memory. A
    // check of the start address alone would let them through.
    add("across the end of the scratchpad", OneSegment(0x00013FF8, Program()), "does not fit");
    add("across the end of video memory", OneSegment(0x041FFFFC, Program()), "does not fit");
    add("across the end of main memory", OneSegment(kMainEnd - 8, Program(), 16), "does not fit");
    // The end would be 0x107FFFFFF, or 0x07FFFFFF in 32 bits, which is below the start and so
    // below the region's end as well.
    add("memory size wrapping past 4 GiB", OneSegment(kMain, Program(), 0xFFFFFFFF),
        "does not fit");
    e = OneSegment(kMain, Program());
    // The segment itself fits, so only the entry point can be the cause.
    e.entry = 0x00400000;
    add("entry outside", e, "entry point 0x400000 is outside the guest memory regions");
    e = OneSegment(kMain, Program());
    // The first segment is good and the message names segment 1, which shows that the checks go on
    // past the first.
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
        // Position 0 means that the error line is the first thing on the console, with no start-up
        // message before it.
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
        {"missing file", Quoted(TempPath(".none")),
         "cannot open the file: No such file or directory"},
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
    // One image that would run serves the whole table, so a refusal can only come from the
    // options.
    const std::string image = Quoted(WriteTemp(BuildElf(OneSegment(kMain, Program()))));
    // Several rows sit one step past a limit: 17 bytes from 0x09FFFFF0 where 16 are left, port
    // 65536, and -0x80000001, one below the lowest 32-bit value. Register names are matched with
    // their case, so SP is refused although sp is a name.
    const struct {
        std::string args;
        const char* reason;
    } cases[] = {
        {"--frobnicate " + image, "unknown option --frobnicate"},
        {"--reg 0=1 " + image, "register 0 always reads zero"},
        {"--reg zero=1 " + image, "register 0 always reads zero"},
        {"--reg 32=1 " + image, "--reg wants REG=VALUE"},
        {"--reg s9=1 " + image, "--reg wants REG=VALUE"},
        {"--reg SP=1 " + image, "--reg wants REG=VALUE"},
        {"--reg 5 " + image, "--reg wants REG=VALUE"},
        {"--reg 5=0x1FFFFFFFF " + image, "--reg wants REG=VALUE"},
        {"--sp twelve " + image, "--sp wants a 32-bit value"},
        {"--timeout 0 " + image, "--timeout wants a number of seconds"},
        {"--timeout 1s " + image, "--timeout wants a number of seconds"},
        {"--dump 0x09FFFFF0:17 " + image, "does not fit inside a guest memory region"},
        {"--dump 0x08000000 " + image, "--dump wants ADDR:LEN or SYMBOL:LEN"},
        {"--dump :4 " + image, "--dump wants ADDR:LEN or SYMBOL:LEN"},
        {"--dump 0x100000000:4 " + image, "--dump: address 0x100000000 is out of range"},
        {"--raw 0x100000000 " + image, "--raw: address 0x100000000 is out of range"},
        {"--raw -0x80000001 " + image, "--raw: address -0x80000001 is out of range"},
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
                                              addu(2, 4, 5),      // v0 = a0 + a1
                                              addiu(3, 29, -16),  // v1 = sp - 16
                                              lui(8, 0x8000),     // t0 = 0x80000000
                                              break_(),
                                          }));
    const RunResult r =
        RunTool("--json --reg 4=40 --reg a1=-2 --sp 0x09FFFF00 --reg ra=0xdeadbeef " +
                Quoted(WriteTemp(BuildElf(e))));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(JsonField(r.out, "end"), "break");
    EXPECT_EQ(JsonField(r.out, "address"), std::to_string(kMain + 0x10c));
    EXPECT_EQ(JsonField(r.out, "code"), "0");
    EXPECT_EQ(JsonField(r.out, "code2"), "0");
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
    EXPECT_EQ(JsonField(r.out, "executed"), "4");
    EXPECT_EQ(JsonField(r.out, "engine"), TestEngine().empty() ? "jit" : TestEngine());
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line of JSON and nothing else";
}

// A loop counted the same whether its code is interpreted or translated at once;
// --jit-stats tells the translator's figures on the error output.
TEST(Runner, CountsExecutedInstructionsHoweverTheyRun) {
    const std::string image = Quoted(WriteTemp(BuildElf(OneSegment(
        kMain, Words({addiu(8, 0, 100), addiu(8, 8, -1), bne(8, 0, -2), nop(), break_()})))));
    for (const char* arrival : {"1", "255"}) {
        const RunResult r =
            RunTool(std::string("--json --jit-stats --translate-at ") + arrival + " " + image);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(JsonField(r.out, "executed"), "302") << "translated at arrival " << arrival;
        EXPECT_NE(r.err.find("jit-stats: translations"), std::string::npos) << r.err;
    }
    EXPECT_NE(RunTool("--translate-at 0 " + image).code, 0);
}

// --perf-dump writes, in the temporary folder, a jitdump file whose blocks are named
// by their guest address and the function they lie in.
TEST(Runner, PerfDumpNamesBlocksByAddressAndFunction) {
#ifndef __linux__
    GTEST_SKIP() << "perf is Linux's";
#endif
    if (TestEngine() == "interp") GTEST_SKIP() << "nothing is translated";
    ElfSpec e = OneSegment(
        kMain, Words({addiu(8, 0, 100), addiu(8, 8, -1), bne(8, 0, -2), nop(), break_()}));
    e.symbols = {{"counting", kMain}};
    const std::string folder = TempPath(".perf");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    setenv("TMPDIR", folder.c_str(), 1);
    const RunResult r = RunTool("--perf-dump --translate-at 1 " + Quoted(WriteTemp(BuildElf(e))));
    saved ? setenv("TMPDIR", before.c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_EQ(r.code, 0) << r.err;
    std::string dump;
    for (const auto& f : std::filesystem::directory_iterator(folder)) dump += ReadText(f.path());
    std::filesystem::remove_all(folder);
    ASSERT_GE(dump.size(), 40u);
    EXPECT_EQ(dump.substr(0, 4), "DTiJ");  // the magic, little-endian
    EXPECT_NE(dump.find("guest 0x08000004 counting+0x4"), std::string::npos) << "the loop's block";
}

// Segments are placed in order, each zeroing its memory beyond its file bytes: the
// second one here clears what the first one put at 0x08001004..0x0800100F.
TEST(Runner, PlacesSegmentsAndZeroesTheirMemoryBeyondTheFileBytes) {
    ElfSpec e = OneSegment(kMain, Program());
    // These 16 bytes of 0xAA are there to be overwritten. The next segment puts 01 02 03 04 over
    // the first four and zeroes up to its memory size of 12, that is to 0x0800100B, so the last
    // four keep 0xAA in the dump below. In the other order all 16 would be 0xAA.
    e.segments.push_back(Seg(kMain + 0x1000, Bytes(16, 0xAA)));
    e.segments.push_back(Seg(kMain + 0x1000, Bytes{1, 2, 3, 4}, 12));
    e.segments.push_back(Seg(kMain + 0x2000, {}, 0));              // empty: places nothing
    e.segments.push_back(Seg(0x00400000, {}, 0));                  // empty, outside: ignored
    e.segments.push_back(Seg(kMain + 0x3000, Bytes{9}, 0, 4));     // not PT_LOAD: ignored
    e.segments.push_back(Seg(kMainEnd - 4, Words({0x11223344})));  // the last word of memory
    // Eighteen bytes make one full row of 16 and a short one, which also checks the padding that
    // keeps the text column in line.
    const RunResult r = RunTool("--dump 0x08001000:18 --dump 0x08003000:1 --dump 0x09FFFFFC:4 " +
                                Quoted(WriteTemp(BuildElf(e))));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.out.find("memory 08001000, 18 bytes\n"
                   "08001000  01 02 03 04 00 00 00 00 00 00 00 00 aa aa aa aa  |................|\n"
                   "08001010  00 00                                            |..|\n"),
        std::string::npos)
        << r.out;
    // The ignored segment would have put 09 here; zero shows that nothing was placed.
    EXPECT_NE(r.out.find("08003000  00 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("09fffffc  44 33 22 11 "), std::string::npos) << r.out;
}

TEST(Runner, RunsFlatBinariesAtTheirAddress) {
    const std::string image = WriteTemp(Program(), ".bin");
    // A bare --raw places the image at the start of main memory. The other two rows are the
    // scratchpad, in hex, and video memory, in decimal: 67108864 is 0x04000000. The PC expected is
    // the address plus 8 each time.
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
    const RunResult r = RunTool(Quoted(WriteTemp(BuildElf(
        OneSegment(kMain, Words({syscall_(0x2A), syscall_(7), addiu(2, 0, 5), break_()}))))));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("EVENT : SysCall: 2a"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("EVENT : SysCall: 7"), std::string::npos) << r.err;
    // Position 0 makes this the start of the output. v0 holds 5 only if the instruction after both
    // system calls ran.
    EXPECT_EQ(r.out.find("run ended: BREAK at 0800000c, code 0x0\n"
                         "pc   08000010  npc  08000014  hi   00000000  lo   00000000  cc   0\n"
                         "zero 00000000  at   00000000  v0   00000005  v1   00000000\n"),
              0u)
        << r.out;
}

TEST(Runner, PausesAGuestThatRunsPastTheTimeout) {
    const RunResult r = RunTool(
        "--json --timeout 1 " +
        Quoted(WriteTemp(BuildElf(OneSegment(kMain, Words({addiu(2, 2, 1), j(kMain), nop()}))))));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(JsonField(r.out, "end"), "timeout");
    EXPECT_GT(JsonArray(r.out, "gpr").at(2), 0u);
}

// How each run ends, in the table's first line, the JSON and the exit code. A
// fault ends the run where it happens, with one line on the console: the word is
// not reported again, and a stray PC does not slide on into main memory.
TEST(Runner, SaysWhyTheRunEnded) {
    const std::uint32_t scratchEnd = 0x00014000;
    // A BREAK word holds a 20-bit code from bit 6 up, reported as two ten-bit halves: 1 << 10 | 7
    // gives code 1 and code2 7, while 0x0155000D gives 0x155 and 0. A code2 of zero is left out of
    // the table's line but kept in the JSON. Addresses in the JSON are decimal, so 134217732 is
    // 0x08000004.
    const struct {
        const char* name;
        std::string args;
        Bytes code;
        const char* line;  // the table's first line
        const char* json;  // the JSON members after "end"
        // BREAK and trap give 0, an unrecognised word 4 and a PC outside memory 5. These differ
        // from the 2 of a refused command and the 3 of a time-out, so a script can tell them
        // apart.
        int exitCode;
        const char* log;            // the console line, if any
        // Rows that leave this and extra out get a single segment. The scratchpad row puts two
        // nops in its last eight bytes, so that the PC walks off the end by itself instead of
        // jumping there.
        std::uint32_t extraAt = 0;  // a second segment, if any
        Bytes extra = {};
    } cases[] = {
        // `break 0x155` as the assembler writes it, the code in the field's upper ten bits.
        {"BREAK", "", Words({nop(), 0x0155000D}), "BREAK at 08000004, code 0x155",
         "\"end\":\"break\",\"address\":134217732,\"code\":341,\"code2\":0,\"pc\":134217736,", 0,
         nullptr},
        // `break 1, 7`, in a jump's delay slot, which leaves PC at the target.
        {"BREAK in a delay slot", "", Words({j(kMain + 0x40), break_(1 << 10 | 7)}),
         "BREAK at 08000004, code 0x1,0x7",
         "\"end\":\"break\",\"address\":134217732,\"code\":1,\"code2\":7,\"pc\":134217792,", 0,
         nullptr},
        {"trap", "--reg 4=3 --reg 5=3", Words({nop(), teq(4, 5), nop()}), "trap at 08000004",
         "\"end\":\"trap\",\"address\":134217732,\"pc\":134217736,", 0, nullptr},
        {"unrecognised word", "", Words({nop(), 0xFC000123}),
         "unrecognised word fc000123 at 08000004",
         "\"end\":\"unrecognised\",\"address\":134217732,\"word\":4227858723,\"pc\":134217732,", 4,
         "ERROR : Unknown Instruction: fc000123\nERROR : varnek-run: the run stopped: unrecognised "
         "word "
         "fc000123 at 08000004\n"},
        {"unrecognised SPECIAL funct", "", Words({1}), "unrecognised word 00000001 at 08000000",
         "\"end\":\"unrecognised\",\"address\":134217728,\"word\":1,", 4, nullptr},
        {"call through a null pointer", "--reg t9=0", Words({jalr(31, 25), nop(), break_()}),
         "PC outside memory at 00000000",
         "\"end\":\"outside-memory\",\"address\":0,\"pc\":0,\"npc\":4,", 5,
         "ERROR : varnek-run: the run stopped: PC outside memory at 00000000\n"},
        {"jump past the end of main memory", "--reg 4=0x0A000000", Words({jr(4), nop()}),
         "PC outside memory at 0a000000", "\"end\":\"outside-memory\",\"address\":167772160,", 5,
         nullptr},
        {"jump into a video memory mirror", "--reg 4=0x04200000", Words({jr(4), nop()}),
         "PC outside memory at 04200000", "\"end\":\"outside-memory\",\"address\":69206016,", 5,
         nullptr},
        {"jump below the scratchpad", "--reg 4=0x0000FFFC", Words({jr(4), nop()}),
         "PC outside memory at 0000fffc", "\"end\":\"outside-memory\",\"address\":65532,", 5,
         nullptr},
        // Code in the scratchpad and in video memory runs; leaving the scratchpad's
        // end does not.
        {"off the end of the scratchpad", "", Words({lui(4, 1), ori(4, 4, 0x3FF8), jr(4), nop()}),
         "PC outside memory at 00014000", "\"end\":\"outside-memory\",\"address\":81920,", 5,
         nullptr, scratchEnd - 8, Words({nop(), nop()})},
        {"BREAK in video memory", "", Words({lui(4, 0x0400), jr(4), nop()}),
         "BREAK at 04000004, code 0x2", "\"end\":\"break\",\"address\":67108868,", 0, nullptr,
         0x04000000, Words({nop(), break_(2 << 10)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElfSpec e = OneSegment(kMain, c.code);
        // The entry point stays at kMain, so the first segment's code runs first and jumps to the
        // second.
        if (!c.extra.empty()) e.segments.push_back(Seg(c.extraAt, c.extra));
        const std::string image = Quoted(WriteTemp(BuildElf(e)));
        // Each guest runs twice, once for each output form, and both must give the same exit code.
        const RunResult table = RunTool(c.args + " " + image);
        EXPECT_EQ(table.code, c.exitCode) << table.err;
        EXPECT_EQ(table.out.substr(0, table.out.find('\n')), std::string("run ended: ") + c.line);
        // A null log means only that the row makes no demand on the console's text, not that the
        // console is empty.
        if (c.log) {
            EXPECT_NE(table.err.find(c.log), std::string::npos) << table.err;
        }
        // A run that went on after the fault would repeat its message, and the console output
        // would soon pass this bound.
        EXPECT_LE(table.err.size(), 400u) << "reported once, then stopped";
        const RunResult json = RunTool("--json " + c.args + " " + image);
        EXPECT_EQ(json.code, c.exitCode);
        // The members are compared as a prefix of the object, so their order is part of what is
        // checked.
        EXPECT_EQ(json.out.find(std::string("{") + c.json), 0u) << json.out;
    }
}

// Without --sp or --reg 29, sp starts at the top of main memory; either sets it,
// the later one winning.
TEST(Runner, StartsSpAtTheTopOfMainMemoryUnlessItIsSet) {
    // Program() does not touch sp, so the value reported at the end is the one the run started
    // with.
    const std::string image = Quoted(WriteTemp(BuildElf(OneSegment(kMain, Program()))));
    // The default is 16 bytes below kMainEnd, which leaves room above sp that is still main
    // memory.
    for (const auto& [args, sp] : {std::pair<std::string, std::uint64_t>{"", 0x09FFFFF0},
                                   {"--sp 0x08100000", 0x08100000},
                                   {"--reg 29=16", 16},
                                   {"--reg sp=32", 32},
                                   {"--sp 0x08100000 --reg sp=48", 48}}) {
        SCOPED_TRACE(args);
        const RunResult r = RunTool("--json " + args + " " + image);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(JsonArray(r.out, "gpr").at(29), sp);
    }
}

TEST(Runner, DumpsMemoryAtAnElfSymbol) {
    // The store goes to 0x08000020, the address of counter. The code takes up 16 bytes, so count,
    // at 0x08000010, is the first byte after it and stays zero.
    ElfSpec e =
        OneSegment(kMain, Words({lui(4, 0x0800), addiu(5, 0, 0x77), sw(5, 0x20, 4), break_()}));
    // One name is the beginning of another, so a lookup that compared only the first letters could
    // return the wrong address. The last symbol is two bytes below the end of main memory: it
    // exists, but four bytes from it do not fit.
    e.symbols = {{"count", kMain + 0x10},
                 {"counter", kMain + 0x20},
                 {"undefined", kMain, 0},
                 {"end", 0x09FFFFFE}};
    const std::string image = Quoted(WriteTemp(BuildElf(e)));
    RunResult r = RunTool("--json --dump counter:4 --dump count:1 " + image);
    EXPECT_EQ(r.code, 0) << r.err;
    // Dumps come out in the order they were asked for. Their hex is in memory order, so the word
    // 0x77 reads 77000000.
    EXPECT_NE(r.out.find("\"dumps\":[{\"address\":134217760,\"hex\":\"77000000\"},"
                         "{\"address\":134217744,\"hex\":\"00\"}]"),
              std::string::npos)
        << r.out;

    // Without symbols the built file has no section table either, which is a different refusal
    // from a name that is not found.
    ElfSpec plain = OneSegment(kMain, Program());
    const struct {
        const char* name;
        std::string args;
        const char* reason;
    } refusals[] = {
        {"no such symbol", "--dump countr:4 " + image,
         "--dump countr:4: no symbol countr in the ELF"},
        {"undefined symbol", "--dump undefined:4 " + image, "no symbol undefined"},
        {"beyond its region", "--dump end:4 " + image, "--dump end:4 does not fit inside a guest"},
        {"no section table", "--dump counter:4 " + Quoted(WriteTemp(BuildElf(plain))),
         "the ELF file has no section table"},
        {"flat binary", "--dump counter:4 --raw " + Quoted(WriteTemp(Program(), ".bin")),
         "a flat binary has no symbols"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        r = RunTool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // Symbols are looked up before the guest starts, so a wrong name costs no run.
        EXPECT_EQ(r.err.find("CPU-Thread"), std::string::npos);
    }
}

// Placing copies or zeroes each segment's memory size, so the sum is bounded:
// 65,535 segments that each zero all of main memory are refused at once rather
// than placed for most of a minute. Four such segments still fit.
TEST(Runner, RefusesSegmentsWhoseSizesAddUpBeyondFourTimesTheGuestMemory) {
    // The program comes last, so that the zeroing leaves it in place.
    const auto zeroing = [](std::size_t count) {
        ElfSpec e;
        // Counting from 1 leaves one place for the program, so count is the number of segments in
        // the file. With 4 the sum is three times 0x2000000 plus 12 bytes, below the limit of
        // 0x8810000; with 6 it is 0xA000000 plus 12, above it.
        for (std::size_t i = 1; i < count; ++i)
            e.segments.push_back(Seg(kMain, {}, kMainEnd - kMain));
        e.segments.push_back(Seg(kMain, Program()));
        return Quoted(WriteTemp(BuildElf(e)));
    };
    RunResult r = RunTool("--timeout 60 " + zeroing(4));
    EXPECT_EQ(r.code, 0) << r.err;
    // Six is a small case beyond the limit; 65535 is the largest number a 16-bit entry count can
    // hold.
    for (std::size_t count : {6u, 65535u}) {
        SCOPED_TRACE(count);
        r = RunTool("--timeout 60 " + zeroing(count));
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("the segments' memory sizes add up to more than 0x8810000 bytes"),
                  std::string::npos)
            << r.err;
    }
}

// Sanitizers keep shadow memory beside every byte, so sizes are compared only in
// builds without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
// Clang reports its sanitizers through __has_feature, GCC through the macros tested above. The
// defined() test comes first because a compiler without __has_feature could not parse this line.
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// A file larger than the 256 MiB limit is refused before the buffer grows past it,
// as each piece is checked before it is kept.
TEST(Runner, RefusesFilesLargerThanTheLimitWithinItsMemory) {
    const std::string sparse = TempPath(".elf");
    std::ofstream(sparse, std::ios::binary).put(0);
    std::filesystem::resize_file(sparse, 300u << 20);  // a hole: no disk space taken
    const RunResult r = RunTool(Quoted(sparse));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot load " + sparse + ": the file is larger than 256 MiB"),
              std::string::npos)
        << r.err;
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    if (!kSanitized) {
        EXPECT_LT(children.ru_maxrss, 320L << 10) << "kilobytes at the peak";
    }
}

// Only regular files are read, and none is waited on: a FIFO without a writer and
// a device are refused at once with what they are, and a trace FIFO without a
// reader too. The time-out would end a runner that still blocked (exit code 3).
TEST(Runner, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const std::string fifo = TempPath(".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string image = Quoted(WriteTemp(BuildElf(OneSegment(kMain, Program()))));
    const struct {
        std::string args;
        std::string reason;
    } cases[] = {
        {Quoted(fifo),
         "cannot load " + fifo + ": cannot open the file: not a regular file: a FIFO"},
        {"--load-state " + Quoted(fifo),
         "cannot load the state " + fifo + ": cannot open the file: not a regular file: a FIFO"},
        {"/dev/zero",
         "cannot load /dev/zero: cannot open the file: not a regular file: a "
         "character device"},
        {"--load-state " + Quoted(TempPath(".none")),
         "cannot open the file: No such file or directory"},
        {"--trace " + Quoted(fifo) + " " + image,
         "cannot write the trace file " + fifo + ": a FIFO that no program reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = RunTool("--timeout 5 " + c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    std::remove(fifo.c_str());
}

// A trace into a pipe that its reader never drains blocks the runner: the time-out
// still ends it, a few seconds after, with a line that says so.
TEST(Runner, TheTimeOutEndsARunnerThatBlocks) {
    const std::string fifo = TempPath(".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string loop =
        Quoted(WriteTemp(BuildElf(OneSegment(kMain, Words({beq(0, 0, -1), nop()})))));
    const RunResult r = RunTool("--timeout 0.3 --trace " + Quoted(fifo) + " " + loop);
    close(reader);
    std::remove(fifo.c_str());
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("the time-out has passed and the runner is still blocked"),
              std::string::npos)
        << r.err;
}

// The time-out counts from before the image is placed: placing one that zeroes
// main memory four times over takes longer than a millisecond anywhere, so the
// guest, which would end on BREAK at once, never starts.
TEST(Runner, CountsTheTimeOutFromBeforeTheImageIsPlaced) {
    ElfSpec e;
    // Four times 0x2000000, plus the program's 12 bytes, stays below the limit on the sum of
    // sizes, so the image is slow to place but is not refused.
    for (int i = 0; i < 4; ++i) e.segments.push_back(Seg(kMain, {}, kMainEnd - kMain));
    // The program is placed last because the segments before it zero this address too.
    e.segments.push_back(Seg(kMain + 0x100, Program()));
    e.entry = kMain + 0x100;
    const RunResult r = RunTool("--json --timeout 0.001 " + Quoted(WriteTemp(BuildElf(e))));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(JsonField(r.out, "end"), "timeout");
    // The PC still at the entry point, with no CPU thread on the console, tells this time-out from
    // one that pauses a running guest; the exit code is 3 in both.
    EXPECT_EQ(JsonField(r.out, "pc"), std::to_string(kMain + 0x100));
    EXPECT_EQ(r.err.find("CPU-Thread"), std::string::npos) << r.err;
}

TEST(Runner, PrintsItsVersion) {
    const RunResult r = RunTool("--version");
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 matches only at the start of the output. The number after the name is
    // left open, so a new version does not break the test.
    EXPECT_EQ(r.out.rfind("varnek-run ", 0), 0u) << r.out;
}

}  // namespace
