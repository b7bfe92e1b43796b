// varnek-run --disasm and --trace on a small guest, line by line.
#include "asm.h"
#include "runner_support.h"

using namespace asm_;

namespace {

constexpr std::uint32_t kMain = 0x08000000;

// Stores, a SYSCALL, a load, a call with its delay slot, a load into register 0,
// then BREAK; an unrecognised word sits after it.
Bytes Guest() {
    // v0 becomes 0x08000000 + 0x1000 = 0x08001000, the base of the stores and loads. The jal is
    // word 8, at 0x08000020, and its target kMain + 0x28 is the word just after its delay slot, so
    // the run goes straight on with ra equal to the target.
    return Words({lui(2, 0x0800), addiu(2, 2, 0x1000), addiu(3, 0, 7), sw(3, 0, 2), sb(3, 5, 2),
                  sh(3, 3, 2), syscall_(5), lw(4, 0, 2), jal(kMain + 0x28), nop(), lw(0, 0, 2),
                  addiu(5, 0, -1), break_(3), 0xFC000000});
}

std::string GuestImage() {
    ElfSpec e;
    e.segments.push_back(Seg(kMain, Guest()));
    return Quoted(WriteTemp(BuildElf(e)));
}

TEST(RunnerListing, DisassemblesWordsAfterLoading) {
    const std::string image = GuestImage();
    const RunResult r = RunTool("--disasm 0x08000020 6 " + image);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "08000020  0e00000a  jal\t8000028\n"
              "08000024  00000000  nop\n"
              "08000028  8c400000  lw\tzero,0(v0)\n"
              "0800002c  2405ffff  li\ta1,-1\n"
              "08000030  000000cd  break\t0x0,0x3\n"
              "08000034  fc000000  .word\t0xfc000000\n");
    EXPECT_EQ(r.err, "");  // nothing ran

    // 0x09FFFFFC is the last word of main memory, so the second of the two words would lie at
    // 0x0A000000.
    EXPECT_EQ(RunTool("--disasm 0x09FFFFFC 2 " + image).code, 2);  // past main memory
    EXPECT_EQ(RunTool("--disasm 0x08000000 " + image).code, 2);    // no count
}

TEST(RunnerListing, TracesEveryExecutedInstructionUpToTheLimit) {
    const std::string image = GuestImage();
    const std::string trace = TempPath(".trace");
    const std::string all =
        "08000000  3c020800  lui\tv0,0x800  v0 = 08000000\n"
        "08000004  24421000  addiu\tv0,v0,4096  v0 = 08001000\n"
        "08000008  24030007  li\tv1,7  v1 = 00000007\n"
        "0800000c  ac430000  sw\tv1,0(v0)  [08001000] = 00000007\n"
        "08000010  a0430005  sb\tv1,5(v0)  [08001004] = 00000700\n"
        "08000014  a4430003  sh\tv1,3(v0)  [08001000] = 07000007  [08001004] = 00000700\n"
        "08000018  0000014c  syscall\t0x5\n"
        "0800001c  8c440000  lw\ta0,0(v0)  a0 = 07000007\n"
        "08000020  0e00000a  jal\t8000028  ra = 08000028\n"
        "08000024  00000000  nop\n"
        "08000028  8c400000  lw\tzero,0(v0)\n"
        "0800002c  2405ffff  li\ta1,-1  a1 = ffffffff\n"
        "08000030  000000cd  break\t0x0,0x3\n";
    RunResult r = RunTool("--json --trace " + Quoted(trace) + " " + image);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadText(trace), all);
    EXPECT_NE(r.err.find("EVENT : SysCall: 5"), std::string::npos) << r.err;
    EXPECT_EQ(JsonArray(r.out, "gpr").at(5), 0xFFFFFFFFu);

    // Three lines, then the run goes on to the same end.
    r = RunTool("--json --trace " + Quoted(trace) + " --trace-limit 3 " + image);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadText(trace),
              all.substr(0, all.find("0800000c")) +
                  "trace cut here: --trace-limit 3 reached; the run goes on untraced\n");
    EXPECT_EQ(JsonField(r.out, "pc"), std::to_string(kMain + 0x34));
    EXPECT_EQ(JsonArray(r.out, "gpr").at(5), 0xFFFFFFFFu);
}

// HI and LO show where an instruction writes them, an unchanged value too.
TEST(RunnerListing, TraceShowsHiAndLo) {
    ElfSpec e;
    e.segments.push_back(Seg(kMain, Words({addiu(2, 0, 7), addiu(3, 0, -2), mult(2, 3), divu(2, 2),
                                           mthi(0), mtlo(0), mtlo(0), mflo(4), break_()})));
    const std::string trace = TempPath(".trace");
    const RunResult r = RunTool("--trace " + Quoted(trace) + " " + Quoted(WriteTemp(BuildElf(e))));
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string text = ReadText(trace);
    for (const char* line : {"mult\tv0,v1  hi = ffffffff  lo = fffffff2\n",
                             "divu\tzero,v0,v0  hi = 00000000  lo = 00000001\n",
                             "mthi\tzero  hi = 00000000\n", "mtlo\tzero  lo = 00000000\n",
                             "mflo\ta0  a0 = 00000000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// A jump out of memory: the fetch there is refused and executes nothing, so the
// trace ends with the jump's delay slot.
TEST(RunnerListing, TraceEndsBeforeAFetchOutsideMemory) {
    ElfSpec e;
    e.segments.push_back(Seg(kMain, Words({jr(0), addiu(2, 0, 1)})));
    const std::string trace = TempPath(".trace");
    const RunResult r = RunTool("--trace " + Quoted(trace) + " " + Quoted(WriteTemp(BuildElf(e))));
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_EQ(ReadText(trace),
              "08000000  00000008  jr\tzero\n"
              "08000004  24020001  li\tv0,1  v0 = 00000001\n");
}

}  // namespace
