// The instruction table against the interpreter: every word the table names runs
// without a report and every other word is reported; every recognised encoding
// that names register 0 where a register is written leaves it reading zero.
#include "core/cpu/table.h"

#include <string>

#include "asm.h"
#include "core/cpu/disasm.h"
#include "cpu_table.h"

namespace {

using namespace asm_;

class Table : public CpuTest {};

// Every register nonzero and distinct (ascending, so rs < rt when rs's number is
// the smaller), pointing into main memory filled with a pattern; HI, LO, CC and the
// FPRs nonzero too, so that anything written to register 0 would show.
void FillState() {
    for (uint r = 1; r < 32; ++r) regs[r] = kProgramBase + 0x1000 + 0x40 * r + r;
    HI = 0x24680000;
    LO = 0x13570000;
    CC = 1;
    for (uint f = 0; f < 32; ++f) regsf[f] = 1.5f + float(f);
    for (uint a = 0; a < 0x4000; a += 4) uWrite32(kProgramBase + a, 0x9ABCDEF0u ^ a);
}

// Executes Word at kCode from the filled state; returns what it printed.
std::string ExecuteFilled(uint Word) {
    FillState();
    PC = kCode;
    nPC = kCode + 4;
    uWrite32(kCode, Word);
    testing::internal::CaptureStdout();
    ExecuteOne();
    return testing::internal::GetCapturedStdout();
}

// An encoding of the instruction with the given register fields, sa 3 and the
// immediate 0x10; the fields its group decodes keep their values. A register can
// be written only through rd or rt, so a variant with each of them 0 (and the
// other fields nonzero) covers every destination, whatever the table says.
uint WithFields(const Instruction& i, uint rsField, uint rtField, uint rdField) {
    const uint fields = rsField << 21 | rtField << 16 | rdField << 11 | 3u << 6 | 0x10;
    return MatchOf(i) | (fields & ~MaskOf(i));
}

TEST_F(Table, EveryRecognisedEncodingLeavesRegisterZeroZero) {
    int checked = 0;
    for (const Instruction& i : kInstructions) {
        if (i.kind == Kind::Syscall) continue;  // writes nothing; starts a run of its own
        for (const uint word : {WithFields(i, 4, 5, 0), WithFields(i, 4, 0, 6)}) {
            EXPECT_EQ(ExecuteFilled(word), "") << i.mnemonic;
            EXPECT_EQ(regs[0], 0u) << i.mnemonic << std::hex << " word 0x" << word;
            regs[0] = 0;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2 * int(kInstructionCount - 1));
}

// A register-0 write followed by a read of it, as a guest would see it.
TEST_F(Table, RegisterZeroReadsZeroAfterAWrite) {
    Place(kCode, {lui(5, 0x1234), mthi(5), mfhi(0), addu(2, 0, 0), sltu(0, 0, 5), addu(3, 0, 0),
                  sll(0, 5, 1), addu(7, 0, 0), break_()});
    StartAt(kCode);
    regs[2] = regs[3] = regs[7] = 9;
    for (int n = 0; n < 9; ++n) ExecuteOne();
    EXPECT_EQ(regs[2], 0u);
    EXPECT_EQ(regs[3], 0u);
    EXPECT_EQ(regs[7], 0u);
}

// Every sub-encoding of every group: Decode names it exactly when the interpreter
// runs it without "Unknown Instruction".
TEST_F(Table, DecodeAgreesWithTheInterpreterOnEveryEncoding) {
    std::vector<uint> words;
    for (uint op = 0; op < 64; ++op) words.push_back(op << 26 | 0x00A53010);  // rs 5 rt 5
    for (uint f = 0; f < 64; ++f) words.push_back(R(4, 5, 6, 1, f));
    for (uint r = 0; r < 32; ++r) words.push_back(regimm(r, 4, 1));
    for (uint fmt = 0; fmt < 32; ++fmt)
        for (uint f = 0; f < 64; ++f) words.push_back(COP1(fmt, 1, 2, 3, f));
    for (uint sel = 0; sel < 32; ++sel) words.push_back(0x45000000u | sel << 16 | 2);
    for (uint f = 0; f < 64; ++f) words.push_back(0x70000000u | 4u << 21 | 5u << 16 | f);
    for (uint f = 0; f < 64; ++f) words.push_back(0x7C000000u | 4u << 21 | 5u << 16 | 3u << 6 | f);
    for (uint sa = 0; sa < 32; ++sa) words.push_back(0x7C000020u | 5u << 16 | 6u << 11 | sa << 6);
    // SRL and SRLV with each bit of the field that holds the rotate bit.
    for (uint b = 0; b < 5; ++b)
        words.insert(words.end(), {R(1u << b, 5, 6, 3, 2), R(4, 5, 6, 1u << b, 6)});
    for (uint w : words) {
        if (IsKind(w, Kind::Syscall)) continue;
        EXPECT_EQ(ExecuteFilled(w), Decode(w) ? "" : UnknownText(w)) << std::hex << "word 0x" << w;
    }
}

// objdump does not know the console CPU's own instructions, so their text is
// checked here; the rest is checked against objdump by the guest tests.
TEST(ConsoleDisassembly, UsesTheConsolesNames) {
    const struct {
        uint word;
        const char* text;
    } cases[] = {
        {clz(2, 3), "clz\tv0,v1"},
        {clo(2, 3), "clo\tv0,v1"},
        {max(2, 3, 4), "max\tv0,v1,a0"},
        {min(2, 3, 4), "min\tv0,v1,a0"},
        {madd(3, 4), "madd\tv1,a0"},
        {maddu(3, 4), "maddu\tv1,a0"},
        {msub(3, 4), "msub\tv1,a0"},
        {msubu(3, 4), "msubu\tv1,a0"},
        {bitrev(2, 3), "bitrev\tv0,v1"},
        {wsbw(2, 3), "wsbw\tv0,v1"},
        {halt(), "halt"},
        {0x70020024, "mfic\tv0,$0"},
        {0x70040026, "mtic\ta0,$0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Disassemble(c.word, 0x08000000), c.text);
}

}  // namespace
