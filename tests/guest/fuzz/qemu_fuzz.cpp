// Differential fuzzing against qemu-mipsel: random instruction sequences, run in
// the interpreter, in the translator and under QEMU, must leave the same general
// registers, HI, LO, condition flag, floating-point registers and data bytes.
//
// Only instructions whose semantics QEMU shares with ours exactly are drawn, and
// the generator steers by executing each instruction in the interpreter as it
// draws it: an ADD, ADDI or SUB that would overflow, a division by zero and an
// arithmetic float result that is a NaN (whose pattern differs between the two),
// an ABS.S of -0.0 or of a NaN (whose sign ours keeps and QEMU clears) and a trap
// whose condition holds (QEMU would end the process) are drawn again.
// Control flow only goes forward, so every sequence ends; loads and stores go
// through $28, which always holds the data page, at aligned offsets.
//
// Usage: qemu_fuzz QEMU [--seeds FIRST COUNT] [--file SEEDS] [--length N] [--keep DIR]
//        qemu_fuzz --words FILE [--seeds ...] [--length N]   writes the programs'
//        code words (little-endian) to FILE and runs nothing, for the disassembler's
//        comparison with objdump
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "asm.h"
#include "core/cpu.h"
#include "core/cpu/table.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "image_builder.h"
#include "rows.h"

namespace {

using namespace asm_;

constexpr uint kCodeBase = 0x08000000, kCodeLimit = 0x0800F000;
constexpr uint kDataBase = 0x08010000, kDataSize = 4096;
constexpr uint kDumpBase = kDataBase + kDataSize;
// The dump: 32 GPRs, HI, LO, FCSR, 32 FPRs.
constexpr uint kDumpWords = 32 + 3 + 32;
constexpr uint kDataReg = 28, kDumpReg = 26;  // never written by drawn instructions

struct Program {
    std::vector<uint> code;  // from kCodeBase on; ends where the ending goes
    std::vector<ubyte> data;
};

struct Outcome {
    uint gpr[32], hi, lo, cc, fpr[32];
    std::vector<ubyte> data;
    bool pausedEarly = false;  // a trap paused before the final BREAK
};

void ResetMachine(const Program& p) {
    StopCPU();
    InitCPU();
    ZeroMemory(kCodeBase, 0x20000);
    for (std::size_t i = 0; i < p.code.size(); ++i) {
        const uint w = p.code[i];
        const ubyte bytes[4] = {ubyte(w), ubyte(w >> 8), ubyte(w >> 16), ubyte(w >> 24)};
        PokeMemory(kCodeBase + 4 * uint(i), 4, bytes);
    }
    PokeMemory(kDataBase, kDataSize, p.data.data());
    PC = kCodeBase;
    nPC = kCodeBase + 4;
}

uint FprBits(uint f) {
    uint b;
    std::memcpy(&b, &regsf[f], 4);
    return b;
}

class Generator {
   public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    Program Make(int length) {
        Program p;
        p.data.resize(kDataSize);
        for (ubyte& b : p.data) b = ubyte(rng_());
        Prologue(p.code);
        ResetMachine(p);
        for (std::size_t i = 0; i < p.code.size(); ++i) ExecuteOne();
        uint end = kCodeBase + 4 * uint(p.code.size());
        std::vector<uint> queue;
        bool delaySlot = false;
        for (int drawn = 0; (drawn < length || delaySlot || !queue.empty()) && end < kCodeLimit;) {
            // A taken branch or a skipped delay slot leaves words behind that never run.
            while (end < PC) Append(p, end, Filler());
            if (PC != end) std::abort();  // control flow went backwards
            uint word;
            if (!queue.empty()) {
                word = queue.front();
                queue.erase(queue.begin());
            } else {
                word = delaySlot ? Plain() : Any(end, queue);
            }
            Append(p, end, word);
            const uint before = PC;
            ExecuteOne();
            ++drawn;
            // After a branch or jump, PC is its delay slot unless a likely one skipped it.
            delaySlot = IsControl(word) && PC == before + 4;
        }
        while (end < PC) Append(p, end, Filler());
        return p;
    }

   private:
    std::mt19937_64 rng_;

    uint Below(uint n) { return uint(rng_() % n); }
    bool Chance(uint percent) { return Below(100) < percent; }

    static void Append(Program& p, uint& end, uint word) {
        p.code.push_back(word);
        uWrite32(end, word);
        end += 4;
    }

    static bool IsControl(uint w) { return HasDelaySlot(Decode(w)->kind); }

    uint Value() {
        static const uint special[] = {0,      1,      2,  0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                       0xFFFF, 0x8000, 31, 32,         0xFFFF8000};
        if (Chance(30)) return special[Below(sizeof special / sizeof *special)];
        if (Chance(20)) return Below(64);
        return uint(rng_());
    }

    uint FloatBits() {
        static const uint special[] = {0,          0x80000000, 0x3F800000, 0xBF800000, 0x7F800000,
                                       0xFF800000, 0x00800000, 0x00000001, 0x807FFFFF, 0x7F7FFFFF,
                                       0x40490FDB, 0x4F000000, 0xCF000000};
        if (Chance(25)) return special[Below(sizeof special / sizeof *special)];
        const uint exponent = 127 - 24 + Below(48);
        return (uint(rng_()) & 0x807FFFFF) | exponent << 23;
    }

    uint Dest() {
        for (;;) {
            const uint r = 1 + Below(31);
            if (r != kDataReg && r != kDumpReg) return r;
        }
    }
    // A destination of a drawn instruction, now and then register 0.
    uint DestOrZero() { return Chance(4) ? 0 : Dest(); }
    uint Src() { return Below(32); }
    uint Fpr() { return Below(32); }

    void Prologue(std::vector<uint>& code) {
        for (uint f = 0; f < 32; ++f) {
            const uint b = FloatBits();
            code.insert(code.end(), {lui(1, b >> 16), ori(1, 1, b & 0xFFFF), mtc1(1, f)});
        }
        for (uint r = 1; r < 32; ++r) {
            const uint v = r == kDataReg ? kDataBase : Value();
            code.insert(code.end(), {lui(r, v >> 16), ori(r, r, v & 0xFFFF)});
            if (r == 2) code.push_back(mthi(2));
            if (r == 3) code.push_back(mtlo(3));
        }
    }

    // Statically safe words for places that never run.
    uint Filler() { return addu(Dest(), Src(), Src()); }

    // An instruction that is neither a branch nor a jump, steered by the state.
    uint Plain() {
        for (;;) {
            const uint w = Draw();
            if (Acceptable(w)) return w;
        }
    }

    // The rows of the instruction table this fuzzer draws from: all of them but
    // those QEMU does not know (the console CPU's own), gives another meaning or
    // traps on (CFC1 reads the whole FCSR there, CTC1 writes it, CVT.S.S and LWU are
    // reserved in MIPS32, CACHE is privileged) and those that end the program
    // (SYSCALL, BREAK); CTC1 is drawn in a form of its own in Any.
   public:
    static bool Drawn(const Instruction& i) {
        const std::string m = i.mnemonic;
        return i.isa != Isa::Console && m != "cfc1" && m != "ctc1" && m != "cvt.s.s" &&
               m != "lwu" && m != "cache" && i.kind != Kind::Syscall && i.kind != Kind::Break;
    }

   private:
    static std::vector<const Instruction*> Rows(bool control) {
        std::vector<const Instruction*> rows;
        for (const Instruction& i : kInstructions)
            if (Drawn(i) && HasDelaySlot(i.kind) == control) rows.push_back(&i);
        return rows;
    }
    const Instruction& Pick(bool control) {
        static const std::vector<const Instruction*> plain = Rows(false), flow = Rows(true);
        const auto& rows = control ? flow : plain;
        return *rows[Below(uint(rows.size()))];
    }

    static uint Encode(const Instruction& i, uint s, uint t, uint d, uint shift, uint imm) {
        return EncodeRow(i, s, t, d, shift, imm);
    }

    // A plain (not control-flow) row with its operands drawn: destinations never
    // $26 or $28, memory through $28 at offsets inside the data page, aligned to
    // the access width except for the unaligned forms.
    uint Draw() {
        const Instruction& i = Pick(false);
        const uint d = DestOrZero(), s = Src(), t = Src();
        const uint imm = uint(int(Value() & 0xFFFF) - (Chance(50) ? 0x8000 : 0));
        const uint dest = i.writes == Writes::None ? t : d;
        switch (i.form) {
            case Form::RtMem:
            case Form::FtMem: {
                const uint width = IsUnaligned(i.access) ? 1 : WidthOf(i.access);
                const uint offset = Below(kDataSize / width) * width;
                return Encode(i, kDataReg, i.form == Form::FtMem ? Fpr() : dest, 0, 0, offset);
            }
            case Form::RtFs: return Encode(i, 0, dest, Fpr(), 0, 0);
            case Form::FdFsFt: return Encode(i, 0, Fpr(), Fpr(), Fpr(), 0);
            case Form::FdFs: return Encode(i, 0, 0, Fpr(), Fpr(), 0);
            case Form::FsFt: {
                const uint fs = Fpr(), ft = Chance(20) ? fs : Fpr();
                return Encode(i, 0, ft, fs, 0, 0);
            }
            case Form::RdRtSa: return Encode(i, 0, t, d, Below(32), 0);
            case Form::Rs: return Encode(i, s, 0, 0, 0, 0);  // MTHI, MTLO
            case Form::RsRt:
            case Form::DivRsRt:
            case Form::Trap: return Encode(i, s, t, 0, 0, 0);
            case Form::RsImm: return Encode(i, s, 0, 0, 0, imm);
            case Form::Rd: return Encode(i, 0, 0, d, 0, 0);
            case Form::RdRsRt:
            case Form::RdRtRs: return Encode(i, s, t, d, 0, 0);
            case Form::RdRs: return Encode(i, s, 0, d, 0, 0);
            case Form::RdRt: return Encode(i, 0, t, d, 0, 0);
            case Form::RtUimm: return Encode(i, 0, d, 0, 0, imm);
            case Form::RtRsImm:
            case Form::RtRsUimm: return Encode(i, s, d, 0, 0, imm);
            case Form::Ext:
            case Form::Ins: {  // a field within the word: QEMU refuses any other
                const uint pos = Below(32), size = 1 + Below(32 - pos);
                return Encode(i, s, d, i.form == Form::Ext ? size - 1 : pos + size - 1, pos, 0);
            }
            case Form::Stype: return Encode(i, 0, 0, 0, 0, 0);
            case Form::Jalr:
            case Form::RsTarget:
            case Form::Index:
            case Form::RsRtTarget:
            case Form::Target:  // control flow, drawn by Any
            case Form::Code20:
            case Form::Break:
            case Form::RtCtl:
            case Form::CacheMem:
            case Form::RtIc:
            case Form::None: break;
        }
        std::fprintf(stderr, "qemu_fuzz: no way to draw the operands of %s\n", i.mnemonic);
        std::exit(2);
    }

    // Whether a trap word fires in the current state, worked out here on its own.
    static bool TrapFires(uint w) {
        const uint op = w >> 26, s = regs[(w >> 21) & 31];
        const bool special = op == 0;
        const uint t =
            special ? regs[(w >> 16) & 31] : uint(std::int32_t(std::int16_t(w & 0xFFFF)));
        const std::int32_t ss = std::int32_t(s), st = std::int32_t(t);
        switch (special ? (w & 63) - 48 : ((w >> 16) & 31) - 8) {
            case 0: return ss >= st;
            case 1: return s >= t;
            case 2: return ss < st;
            case 3: return s < t;
            case 4: return s == t;
            default: return s != t;
        }
    }

    // Rejects what QEMU would trap on or compute differently, by the current state.
    static bool Acceptable(uint w) {
        const uint op = w >> 26, f = w & 63, s = regs[(w >> 21) & 31], t = regs[(w >> 16) & 31];
        const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
        if (op == 0 && f == 32) return fits(std::int64_t(std::int32_t(s)) + std::int32_t(t));
        if (op == 0 && f == 34) return fits(std::int64_t(std::int32_t(s)) - std::int32_t(t));
        if (op == 8) return fits(std::int64_t(std::int32_t(s)) + std::int16_t(w & 0xFFFF));
        if (op == 0 && (f == 26 || f == 27)) return t != 0;
        if ((op == 0 && f >= 48 && f <= 54) || (op == 1 && ((w >> 16) & 31) >= 8))
            return !TrapFires(w);
        if (op == 17 && ((w >> 21) & 31) == 16 && (w & 63) == 5) {
            const float a = regsf[(w >> 11) & 31];
            return !std::isnan(a) && std::bit_cast<uint>(a) != 0x80000000u;
        }
        if (op == 17 && ((w >> 21) & 31) == 16 && (w & 63) <= 4) {
            const float a = regsf[(w >> 11) & 31], b = regsf[(w >> 16) & 31];
            float r = 0;
            switch (w & 63) {
                case 0: r = a + b; break;
                case 1: r = a - b; break;
                case 2: r = a * b; break;
                case 3: r = a / b; break;
                case 4: r = float(std::sqrt(double(a))); break;
            }
            return !std::isnan(a) && !std::isnan(b) && !std::isnan(r);
        }
        return true;
    }

    // Any instruction, control flow included. A jump through a register first
    // loads the register: those words go to the queue.
    uint Any(uint at, std::vector<uint>& queue) {
        if (!Chance(18)) return Plain();
        const int off = 1 + int(Below(6));
        const uint s = Chance(30) ? Below(4) : Src(), t = Chance(30) ? Below(4) : Src();
        // The link forms with rs = 31 are drawn too: QEMU tests the value before the link.
        const uint linkable = Chance(10) ? 31 : s;
        if (Chance(4)) {
            // CTC1 of 0 or of FCSR bit 23, the one word both models give the same
            // meaning: the condition flag clear or set, nothing else.
            const uint r = Dest();
            queue = {ctc1(r, 31)};
            return lui(r, Chance(50) ? 0x0080 : 0);
        }
        const Instruction& i = Pick(true);
        if (i.form == Form::Rs || i.form == Form::Jalr) {
            // lui, ori, then the jump, whose delay slot follows it.
            const uint r = Dest(), target = at + 16 + 4 * uint(off);
            queue = {ori(r, r, target & 0xFFFF)};
            // JALR with rd = rs jumps to the old value, as QEMU does.
            const uint link = Chance(30) ? 31 : Chance(20) ? r : Dest();
            queue.push_back(Encode(i, r, 0, i.form == Form::Jalr ? link : 0, 0, 0));
            return lui(r, target >> 16);
        }
        switch (i.form) {
            case Form::Index: return MatchOf(i) | ((at + 8 + 4 * uint(off)) >> 2 & 0x03FFFFFF);
            case Form::RsRtTarget: return Encode(i, s, t, 0, 0, uint(off));
            case Form::Target: return Encode(i, 0, 0, 0, 0, uint(off));
            default: return Encode(i, i.writes == Writes::Ra ? linkable : s, 0, 0, 0, uint(off));
        }
    }
};

// Our run of a program, the code then BREAK: stepped through the interpreter, or
// run in the translator, which takes every block at its first arrival.
Outcome RunOurs(Program p, bool Translated = false) {
    p.code.push_back(break_());
    ResetMachine(p);
    const uint end = kCodeBase + 4 * uint(p.code.size() - 1);
    Outcome o{};
    if (Translated) {
        TranslateAtArrival(1);
        for (int runs = 0; PC != end + 4 && runs < 100; ++runs) {
            RunCPU();
            WaitForNoRun();
            if (PC != end + 4) o.pausedEarly = true;
        }
    }
    for (std::size_t steps = 0; PC != end + 4 && steps < 4 * p.code.size(); ++steps) {
        ExecuteOne();
        if (GetCPUState() == 2 && PC != end + 4) o.pausedEarly = true;
    }
    for (uint i = 0; i < 32; ++i) o.gpr[i] = regs[i];
    o.hi = HI;
    o.lo = LO;
    // After CTC1 the flag may hold FCSR bit 23 itself; QEMU's dump gives that bit.
    o.cc = PC == end + 4 ? CC != 0 : 0xDEAD;  // 0xDEAD: the BREAK was never reached
    for (uint i = 0; i < 32; ++i) o.fpr[i] = FprBits(i);
    o.data.assign(mmem + (kDataBase - kCodeBase), mmem + (kDataBase - kCodeBase) + kDataSize);
    return o;
}

// The ending under QEMU: dump everything, write it with the data page to stdout, exit.
std::vector<uint> DumpEnding() {
    std::vector<uint> e = {lui(kDumpReg, kDumpBase >> 16),
                           ori(kDumpReg, kDumpReg, kDumpBase & 0xFFFF)};
    for (uint r = 0; r < 32; ++r) e.push_back(sw(r, int(4 * r), kDumpReg));
    e.insert(e.end(), {mfhi(1), sw(1, 128, kDumpReg), mflo(1), sw(1, 132, kDumpReg), cfc1(1, 31),
                       sw(1, 136, kDumpReg)});
    for (uint f = 0; f < 32; ++f) e.push_back(I(57, kDumpReg, f, int(140 + 4 * f)));  // swc1
    const uint total = kDataSize + 4 * kDumpWords;
    e.insert(e.end(), {addiu(2, 0, 4004), addiu(4, 0, 1), lui(5, kDataBase >> 16),
                       ori(5, 5, kDataBase & 0xFFFF), addiu(6, 0, int(total)), syscall_(),
                       addiu(2, 0, 4001), addiu(4, 0, 0), syscall_()});
    return e;
}

// A static executable with the code on its own pages and the data page after it.
Bytes Elf(const Program& p) {
    std::vector<uint> code = p.code;
    const std::vector<uint> ending = DumpEnding();
    code.insert(code.end(), ending.begin(), ending.end());
    ElfSpec spec;
    spec.entry = kCodeBase;
    spec.flags = 0x50001000;  // MIPS32, o32
    spec.segments.push_back(Seg(kCodeBase, WordBytes(code)));
    spec.segments.push_back(
        Seg(kDataBase, Bytes(p.data.begin(), p.data.end()), kDataSize + 0x1000));
    spec.segments[0].flags = 5;  // read, execute
    spec.segments[1].flags = 6;  // read, write
    for (SegmentSpec& g : spec.segments) g.align = 0x1000;
    return BuildElf(spec);
}

bool RunQemu(const std::string& qemu, const Bytes& elf, const std::string& path, Outcome& o,
             std::string& error) {
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(elf.data()), std::streamsize(elf.size()));
        if (!f) {
            error = "cannot write " + path;
            return false;
        }
    }
    chmod(path.c_str(), 0700);  // qemu runs only executable files
    const std::string command = "'" + qemu + "' -cpu 24Kf '" + path + "'";
    std::vector<ubyte> out;
    if (FILE* p = popen(command.c_str(), "r")) {
        ubyte buf[8192];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.insert(out.end(), buf, buf + n);
        const int status = pclose(p);
        if (status != 0) error = "qemu exit status " + std::to_string(status);
    }
    if (out.size() != kDataSize + 4 * kDumpWords) {
        if (error.empty()) error = "qemu wrote " + std::to_string(out.size()) + " bytes";
        return false;
    }
    const auto word = [&](uint i) {
        const std::size_t at = kDataSize + 4 * i;
        return uint(out[at]) | uint(out[at + 1]) << 8 | uint(out[at + 2]) << 16 |
               uint(out[at + 3]) << 24;
    };
    for (uint i = 0; i < 32; ++i) o.gpr[i] = word(i);
    o.hi = word(32);
    o.lo = word(33);
    o.cc = (word(34) >> 23) & 1;
    for (uint i = 0; i < 32; ++i) o.fpr[i] = word(35 + i);
    o.data.assign(out.begin(), out.begin() + kDataSize);
    return true;
}

// Lists the differences; empty when the outcomes agree. $26 holds the dump address
// under QEMU and is not compared.
std::string Differences(const Outcome& ours, const Outcome& ref, const char* A = "ours",
                        const char* B = "qemu") {
    std::ostringstream d;
    d << std::hex;
    for (uint i = 0; i < 32; ++i)
        if (i != kDumpReg && ours.gpr[i] != ref.gpr[i])
            d << " r" << std::dec << i << std::hex << " " << A << " " << ours.gpr[i] << " " << B
              << " " << ref.gpr[i];
    if (ours.hi != ref.hi) d << " HI ours " << ours.hi << " " << B << " " << ref.hi;
    if (ours.lo != ref.lo) d << " LO ours " << ours.lo << " " << B << " " << ref.lo;
    if (ours.cc != ref.cc) d << " CC ours " << ours.cc << " " << B << " " << ref.cc;
    if (ours.pausedEarly) d << " " << A << " paused on a trap that " << B << " did not take";
    for (uint i = 0; i < 32; ++i)
        if (ours.fpr[i] != ref.fpr[i])
            d << " f" << std::dec << i << std::hex << " " << A << " " << ours.fpr[i] << " " << B
              << " " << ref.fpr[i];
    for (uint i = 0; i < kDataSize; ++i)
        if (ours.data[i] != ref.data[i])
            d << " data+" << i << " " << A << " " << uint(ours.data[i]) << " " << B << " "
              << uint(ref.data[i]);
    return d.str();
}

// The seeds' programs, one after another, as little-endian words.
int WriteWords(const std::string& path, const std::vector<std::uint64_t>& seeds, int length) {
    if (!std::freopen("/dev/null", "w", stdout)) return 2;
    std::ofstream out(path, std::ios::binary);
    for (const std::uint64_t seed : seeds) {
        const Bytes bytes = WordBytes(Generator(seed).Make(length).code);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return out ? 0 : 2;
}

// Whether a run of many seeds drew every row it may draw, and each row that writes a
// register from a field with a destination other than register 0: a draw that
// misses one would leave the row untested. Names the rows it missed.
bool CoversTheTable(const std::vector<Program>& Programs) {
    std::vector<int> drawn(kInstructionCount), writing(kInstructionCount);
    for (const Program& p : Programs)
        for (const uint w : p.code)
            if (const Instruction* i = Decode(w)) {
                ++drawn[std::size_t(i - kInstructions)];
                if (DestinationOf(*i, w) > 0) ++writing[std::size_t(i - kInstructions)];
            }
    bool covered = true;
    for (std::size_t n = 0; n < kInstructionCount; ++n) {
        const Instruction& i = kInstructions[n];
        if (!Generator::Drawn(i)) continue;
        const bool writes = i.writes == Writes::Rd || i.writes == Writes::Rt;
        if (drawn[n] == 0 || (writes && writing[n] == 0)) {
            std::fprintf(stderr, "%s: never drawn%s\n", i.mnemonic,
                         drawn[n] ? " writing a register other than 0" : "");
            covered = false;
        }
    }
    return covered;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: %s QEMU [--seeds FIRST COUNT] [--file SEEDS] [--length N] [--keep DIR]\n",
            argv[0]);
        return 2;
    }
    const bool wordsOnly = std::string(argv[1]) == "--words";
    if (wordsOnly && argc < 3) return 2;
    const std::string qemu = wordsOnly ? "" : argv[1];
    const std::string wordsPath = wordsOnly ? argv[2] : "";
    std::vector<std::uint64_t> seeds;
    int length = 300;
    std::string keep;
    for (int i = wordsOnly ? 3 : 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seeds" && i + 2 < argc) {
            const std::uint64_t first = std::strtoull(argv[i + 1], nullptr, 10);
            const std::uint64_t count = std::strtoull(argv[i + 2], nullptr, 10);
            for (std::uint64_t s = 0; s < count; ++s) seeds.push_back(first + s);
            i += 2;
        } else if (a == "--file" && i + 1 < argc) {
            std::ifstream f(argv[++i]);
            if (!f) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
            for (std::string line; std::getline(f, line);) {
                if (!line.empty() && line[0] != '#')
                    seeds.push_back(std::strtoull(line.c_str(), nullptr, 10));
            }
        } else if (a == "--length" && i + 1 < argc) {
            length = std::atoi(argv[++i]);
        } else if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (wordsOnly) return WriteWords(wordsPath, seeds, length);
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp ? tmp : "/tmp") + "/qemu_fuzz." + std::to_string(getpid()) + ".elf";
    // The CPU's console lines (BREAK, run control) are not wanted here.
    if (!std::freopen("/dev/null", "w", stdout)) return 2;
    int failures = 0;
    std::vector<Program> programs;
    for (const std::uint64_t seed : seeds) {
        const Program p = Generator(seed).Make(length);
        programs.push_back(p);
        const Outcome ours = RunOurs(p);
        Outcome ref{};
        std::string error;
        const Bytes elf = Elf(p);
        std::string diff;
        if (!RunQemu(qemu, elf, path, ref, error))
            diff = " " + error;
        else
            diff = Differences(ours, ref);
        if (TranslatorAvailable())
            if (const std::string d =
                    Differences(RunOurs(p, true), ours, "translated", "interpreted");
                !d.empty())
                diff += d;
        if (diff.empty()) continue;
        ++failures;
        std::fprintf(stderr, "seed %llu:%s\n", static_cast<unsigned long long>(seed), diff.c_str());
        if (!keep.empty()) {
            const std::string kept = keep + "/seed" + std::to_string(seed) + ".elf";
            std::ofstream(kept, std::ios::binary)
                .write(reinterpret_cast<const char*>(elf.data()), std::streamsize(elf.size()));
            chmod(kept.c_str(), 0700);
        }
    }
    std::remove(path.c_str());
    std::fprintf(stderr, "%zu seeds, %d mismatches\n", seeds.size(), failures);
    // A fresh run of many seeds must also have drawn the whole table.
    if (seeds.size() >= 100 && !CoversTheTable(programs)) return 1;
    return failures ? 1 : 0;
}
