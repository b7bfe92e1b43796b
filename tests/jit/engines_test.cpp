// The translator against the interpreter: random programs run once in each engine
// must leave the same registers, HI, LO, CC, floating-point registers, PC, nPC,
// OpCode and memory, and pausing translated code from outside must leave a state
// the interpreter passes through.
//
// The programs draw from every row of the instruction table, with bounded loops
// (backward branches on a counter no other instruction writes), jumps through
// registers to computed addresses, stores into code that runs later (in the same
// block or another), traps that fire, BREAK and SYSCALL (each pause is resumed),
// and loads and stores through a base that points into every kind of address:
// mirrors, spare bytes, video memory, the scratchpad and addresses without storage;
// every fourth program runs with the console's mirrors of a PSP program on (where
// 0x4..., 0x8... and 0xC... reach the same storage) in both engines.
// VARNEK_ENGINE_SEEDS sets how many programs run (default 300, 60 under a sanitizer
// and 30 on Windows, where every pause's new CPU thread costs far more: about two
// seconds a program under Wine).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "asm.h"
#include "core/cpu.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "cpu_fixture.h"
#include "rows.h"

namespace {

using namespace asm_;

constexpr uint kCode = 0x08000000, kCodeWords = 0x3000 / 4;  // three pages
constexpr uint kData = 0x08010000, kDataSize = 4096;
// Registers drawn instructions never write: the wild base, the code base, the loop
// counter, the data base.
constexpr uint kWild = 24, kCodeReg = 25, kCounter = 27, kDataReg = 28;
constexpr uint kWildBases[] = {
    0x00000000, 0x00010000, 0x00013FF8, 0x00FF0000, 0x04000000, 0x041FFFF8, 0x04A00000, 0x09FFFFF8,
    0x0A000000, 0xFFFFFF00, 0x08011000, 0x000F3FF8, 0x48010000, 0x841FFFF8, 0xC0010000, 0x88011000};

struct Machine {
    uint gpr[32], hi, lo, cc, pc, npc, op, fpr[32];
    std::vector<ubyte> low, high, scratch, video;
};

// The registers alone, for runs that look at memory less often.
Machine CaptureRegisters() {
    Machine m{};
    std::memcpy(m.gpr, regs, sizeof regs);
    std::memcpy(m.fpr, regsf, sizeof regsf);
    m.hi = HI;
    m.lo = LO;
    m.cc = CC;
    m.pc = PC;
    m.npc = nPC;
    m.op = OpCode;
    return m;
}

Machine Capture() {
    Machine m = CaptureRegisters();
    m.low.assign(mmem, mmem + 0x20000);
    m.high.assign(mmem + sizeof mmem - 0x2000, mmem + sizeof mmem);
    m.scratch.assign(scrp, scrp + sizeof scrp);
    m.video.assign(vidm, vidm + sizeof vidm);
    return m;
}

std::string Differences(const Machine& a, const Machine& b) {
    std::ostringstream d;
    d << std::hex;
    for (uint i = 0; i < 32; ++i)
        if (a.gpr[i] != b.gpr[i])
            d << " r" << std::dec << i << std::hex << " " << a.gpr[i] << "/" << b.gpr[i];
    for (uint i = 0; i < 32; ++i)
        if (a.fpr[i] != b.fpr[i])
            d << " f" << std::dec << i << std::hex << " " << a.fpr[i] << "/" << b.fpr[i];
    const auto one = [&](const char* n, uint x, uint y) {
        if (x != y) d << " " << n << " " << x << "/" << y;
    };
    one("HI", a.hi, b.hi);
    one("LO", a.lo, b.lo);
    one("CC", a.cc, b.cc);
    one("PC", a.pc, b.pc);
    one("nPC", a.npc, b.npc);
    one("OpCode", a.op, b.op);
    const auto bytes = [&](const char* n, const std::vector<ubyte>& x,
                           const std::vector<ubyte>& y) {
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i] != y[i]) {
                d << " " << n << "+" << i << " " << uint(x[i]) << "/" << uint(y[i]);
                return;
            }
    };
    bytes("mmem", a.low, b.low);
    bytes("mmem-end", a.high, b.high);
    bytes("scratchpad", a.scratch, b.scratch);
    bytes("video", a.video, b.video);
    return d.str();
}

struct Program {
    std::vector<uint> code;
    std::vector<ubyte> data;
    std::vector<std::pair<uint, uint>> elsewhere = {};  // words placed at their addresses
};

class Generator {
   public:
    // CodeStores: whether the program stores into its own code. A page of code
    // that is written is left to the interpreter for a while, so the programs
    // without such stores are the ones the translator runs most of.
    explicit Generator(std::uint64_t Seed, bool CodeStores = true)
        : rng_(Seed), codeStores_(CodeStores) {}

    Program Make() {
        Program p;
        p.data.resize(kDataSize);
        for (ubyte& b : p.data) b = ubyte(rng_());
        Prologue(p.code);
        while (p.code.size() + 64 < kCodeWords) {
            const uint pick = Below(100);
            if (pick < 6)
                Loop(p.code);
            else
                Item(p.code, true);
        }
        p.code.push_back(break_());
        FixStores(p.code);
        return p;
    }

   private:
    std::mt19937_64 rng_;
    bool codeStores_;
    std::vector<std::size_t> stores_;  // code stores whose offsets are chosen at the end
    std::vector<bool> plain_;          // positions a store may overwrite

    uint Below(uint n) { return uint(rng_() % n); }
    bool Chance(uint percent) { return Below(100) < percent; }

    uint Value() {
        static const uint special[] = {0,          1,      2,      0xFFFFFFFF, 0x80000000,
                                       0x7FFFFFFF, 0xFFFF, 0x8000, 31,         32};
        if (Chance(30)) return special[Below(sizeof special / sizeof *special)];
        return uint(rng_());
    }
    uint Dest() {
        for (;;) {
            const uint r = Below(24);  // 0 now and then, never the registers above
            if (r != 0 || Chance(20)) return r;
        }
    }
    uint Src() { return Below(32); }
    uint Fpr() { return Below(32); }

    void Put(std::vector<uint>& c, uint w, bool plain) {
        c.push_back(w);
        plain_.push_back(plain);
    }

    void Prologue(std::vector<uint>& c) {
        for (uint f = 0; f < 32; ++f) {
            // NaNs of either sign, quiet or signalling, with small payloads.
            const uint nan =
                Below(2) << 31 | (Chance(50) ? 0x7FC00000u : 0x7F800000u) | (1 + Below(4));
            const uint b = Chance(20) ? nan : Value();
            Put(c, lui(1, b >> 16), false);
            Put(c, ori(1, 1, b & 0xFFFF), false);
            Put(c, mtc1(1, f), false);
        }
        for (uint r = 1; r < 32; ++r) {
            uint v = Value();
            if (r == kWild) v = kWildBases[Below(sizeof kWildBases / sizeof *kWildBases)];
            if (r == kCodeReg) v = kCode;
            if (r == kCounter) v = 0;
            if (r == kDataReg) v = kData;
            Put(c, lui(r, v >> 16), false);
            Put(c, ori(r, r, v & 0xFFFF), false);
        }
    }

    static bool Pauses(Kind k) { return k == Kind::Trap || k == Kind::Break || k == Kind::Syscall; }

    // The rows a plain word is drawn from: every row but the branches and jumps.
    static const std::vector<const Instruction*>& PlainRows() {
        static const std::vector<const Instruction*> rows = [] {
            std::vector<const Instruction*> r;
            for (const Instruction& i : kInstructions)
                if (!HasDelaySlot(i.kind)) r.push_back(&i);
            return r;
        }();
        return rows;
    }

    // A word that is neither a branch nor a jump: any such row of the table, with its
    // operands drawn as its form writes them. Memory goes through the data base or
    // the wild one; bit fields of every position and size, those MIPS leaves
    // unpredictable among them, which both engines must treat alike.
    uint Plain() {
        const Instruction* row = PlainRows()[Below(uint(PlainRows().size()))];
        // Words that pause (traps, BREAK, SYSCALL) are a tenth of the rows; drawn at
        // that rate, the resumes would take most of a run's time, so they keep a third.
        while (Pauses(row->kind) && !Chance(33)) row = PlainRows()[Below(uint(PlainRows().size()))];
        const Instruction& i = *row;
        const uint d = Dest(), s = Src(), t = Src();
        const uint imm = uint(int(Value() & 0xFFFF) - (Chance(50) ? 0x8000 : 0));
        const uint base = Chance(25) ? kWild : kDataReg;
        const uint off = base == kWild ? uint(int(Below(32)) - 16) : Below(kDataSize);
        // The register a row writes from a field, or a source for one that writes none.
        const uint dest = i.writes == Writes::None ? t : d;
        switch (i.form) {
            case Form::RdRtSa: return EncodeRow(i, 0, t, d, Below(32), 0);
            case Form::RdRtRs:
            case Form::RdRsRt: return EncodeRow(i, s, t, d, 0, 0);
            case Form::Rs: return EncodeRow(i, s, 0, 0, 0, 0);  // MTHI, MTLO
            case Form::Rd: return EncodeRow(i, 0, 0, d, 0, 0);
            case Form::RsRt:
            case Form::DivRsRt:
            case Form::Trap: return EncodeRow(i, s, t, 0, 0, 0);  // traps fire now and then
            case Form::RsImm: return EncodeRow(i, s, 0, 0, 0, imm);
            case Form::RtRsImm:
            case Form::RtRsUimm: return EncodeRow(i, s, d, 0, 0, imm);
            case Form::RtUimm: return EncodeRow(i, 0, d, 0, 0, imm);
            case Form::RtMem: return EncodeRow(i, base, dest, 0, 0, off);
            case Form::FtMem: return EncodeRow(i, base, Fpr(), 0, 0, off);
            case Form::CacheMem: return EncodeRow(i, base, Below(32), 0, 0, off);
            case Form::RtFs: return EncodeRow(i, 0, i.writes == Writes::None ? s : d, Fpr(), 0, 0);
            case Form::RtCtl: return EncodeRow(i, 0, i.writes == Writes::None ? s : d, 31, 0, 0);
            case Form::FdFsFt: return EncodeRow(i, 0, Fpr(), Fpr(), Fpr(), 0);
            case Form::FdFs: return EncodeRow(i, 0, 0, Fpr(), Fpr(), 0);
            case Form::FsFt: {
                const uint fs = Fpr(), ft = Chance(20) ? fs : Fpr();
                return EncodeRow(i, 0, ft, fs, Below(8) << 2, 0);  // any cc field
            }
            case Form::RdRs: return EncodeRow(i, s, 0, d, 0, 0);
            case Form::RdRt: return EncodeRow(i, 0, t, d, 0, 0);
            case Form::Ext:
            case Form::Ins: return EncodeRow(i, s, d, Below(32), Below(32), 0);
            case Form::Stype: return EncodeRow(i, 0, 0, 0, Below(32), 0);
            case Form::RtIc: return EncodeRow(i, 0, i.writes == Writes::None ? s : d, 0, 0, 0);
            case Form::None: return EncodeRow(i, 0, 0, 0, 0, 0);
            case Form::Code20:
            case Form::Break: return MatchOf(i) | Below(1 << 20) << 6;
            case Form::Jalr:
            case Form::RsTarget:
            case Form::Index:
            case Form::RsRtTarget:
            case Form::Target: break;  // branches and jumps, drawn by Branch
        }
        ADD_FAILURE() << "no way to draw the operands of " << i.mnemonic;
        return 0;
    }

    // A forward branch or jump of any kind over Skip words, and its delay slot.
    void Branch(std::vector<uint>& c, int Skip) {
        const uint s = Src(), t = Src();
        const int off = Skip + 1;
        const uint here = kCode + 4 * uint(c.size());
        uint w = 0;
        switch (Below(24)) {
            case 0: w = beq(s, t, off); break;
            case 1: w = bne(s, t, off); break;
            case 2: w = blez(s, off); break;
            case 3: w = bgtz(s, off); break;
            case 4: w = beql(s, t, off); break;
            case 5: w = bnel(s, t, off); break;
            case 6: w = blezl(s, off); break;
            case 7: w = bgtzl(s, off); break;
            case 8: w = bltz(s, off); break;
            case 9: w = bgez(s, off); break;
            case 10: w = bltzl(s, off); break;
            case 11: w = bgezl(s, off); break;
            case 12: w = bltzal(Chance(20) ? 31 : s, off); break;
            case 13: w = bgezal(Chance(20) ? 31 : s, off); break;
            case 14: w = bltzall(s, off); break;
            case 15: w = bgezall(s, off); break;
            case 16: w = j(here + 8 + 4 * uint(Skip)); break;
            case 17: w = jal(here + 8 + 4 * uint(Skip)); break;
            case 18: w = bc1f(off); break;
            case 19: w = bc1t(off); break;
            case 20: w = bc1fl(off); break;
            case 21: w = bc1tl(off); break;
            default: {  // through a register, set just before
                const uint r = 1 + Below(23), to = here + 16 + 4 * uint(Skip);
                Put(c, lui(r, to >> 16), false);
                Put(c, ori(r, r, to & 0xFFFF), false);
                w = Chance(50) ? jr(r) : jalr(Chance(50) ? 31 : Dest(), r);
                break;
            }
        }
        Put(c, w, false);
        Put(c, Plain(), false);
        for (int i = 0; i < Skip; ++i) Put(c, Plain(), true);
    }

    // A store of a plain word into a later word of the code; its offset is chosen at
    // the end, among the words that are plain.
    void CodeStore(std::vector<uint>& c) {
        const uint r = 1 + Below(23), w = Plain();
        Put(c, lui(r, w >> 16), false);
        Put(c, ori(r, r, w & 0xFFFF), false);
        stores_.push_back(c.size());
        Put(c, sw(r, 0, kCodeReg), false);
    }

    // An unaligned word moved by LWL and LWR (or SWL and SWR) in either order, with
    // up to two plain words between them.
    void UnalignedPair(std::vector<uint>& c) {
        const bool load = Chance(50);
        const uint t = Dest(), base = Chance(25) ? kWild : kDataReg;
        const int off = base == kWild ? int(Below(32)) - 16 : int(Below(kDataSize - 3));
        uint halves[] = {load ? lwl(t, off + 3, base) : swl(t, off + 3, base),
                         load ? lwr(t, off, base) : swr(t, off, base)};
        if (Chance(50)) std::swap(halves[0], halves[1]);
        Put(c, halves[0], true);
        for (uint between = Below(3); between > 0; --between) Put(c, Plain(), true);
        Put(c, halves[1], true);
    }

    // A table lookup: an index masked, scaled and added to a base, then a load from
    // there.
    void TableLookup(std::vector<uint>& c) {
        const uint index = Dest(), at = Dest(), base = Chance(25) ? kWild : kDataReg;
        const uint mask = Chance(50) ? 0xFF : Below(0x10000);
        const uint loads[] = {lw(Dest(), 0, at), lbu(Dest(), 1, at), lh(Dest(), -2, at)};
        Put(c, andi(index, Src(), mask), true);
        Put(c, sll(at, index, 1 + Below(3)), true);
        Put(c, Chance(50) ? addu(at, base, at) : addu(at, at, base), true);
        Put(c, loads[Below(3)], true);
    }

    void Item(std::vector<uint>& c, bool MayBranch) {
        const uint pick = Below(100);
        if (pick < 12 && MayBranch)
            Branch(c, int(Below(5)));
        else if (pick < 16 && codeStores_)
            CodeStore(c);
        else if (pick < 19)
            UnalignedPair(c);
        else if (pick < 21)
            TableLookup(c);
        else
            Put(c, Plain(), true);
    }

    void Loop(std::vector<uint>& c) {
        Put(c, addiu(kCounter, 0, int(1 + Below(6))), false);
        const std::size_t top = c.size();
        const uint length = 1 + Below(12);
        for (uint i = 0; i < length; ++i) Item(c, Chance(30));
        Put(c, addiu(kCounter, kCounter, -1), false);
        Put(c, bgtz(kCounter, -int(c.size() - top) - 1), false);
        Put(c, Plain(), false);
    }

    void FixStores(std::vector<uint>& c) {
        for (std::size_t at : stores_) {
            std::vector<std::size_t> targets;
            for (std::size_t t = at + 1; t < plain_.size() && t <= at + 40; ++t)
                if (plain_[t]) targets.push_back(t);
            const std::size_t t = targets.empty() ? at + 1 : targets[Below(uint(targets.size()))];
            if (targets.empty()) {
                c[at] = nop();
                continue;
            }
            c[at] = sw((c[at] >> 16) & 31, int(4 * t), kCodeReg);
        }
    }
};

void Load(const Program& p) {
    StopCPU();
    InitCPU();
    ClearGuestMemory();
    for (std::size_t i = 0; i < p.code.size(); ++i) Place(kCode + 4 * uint(i), {p.code[i]});
    for (const auto& [at, word] : p.elsewhere) Place(at, {word});
    PokeMemory(kData, kDataSize, p.data.data());
    PC = kCode;
    nPC = kCode + 4;
}

bool WaitForNoLoop(double Seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (!CPUStopped.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// Sends standard output, where the CPU's console lines go, to nowhere while it lives.
class Quiet {
   public:
    Quiet() {
        std::fflush(stdout);
        saved_ = dup(1);
#ifdef _WIN32
        const int null = open("NUL", O_WRONLY);  // "/dev/null" is no device there
#else
        const int null = open("/dev/null", O_WRONLY);
#endif
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    int saved_;
};

// Runs the program to its final BREAK, resuming after every pause on the way (past
// an unrecognised word that paused it under StopOnFault); the
// state at each pause goes to Pauses and the console's lines to Console when given.
bool RunToEnd(const Program& p, bool Translate, std::vector<Machine>* Pauses = nullptr,
              std::string* Console = nullptr) {
    std::optional<Quiet> quiet;
    if (Console)
        testing::internal::CaptureStdout();
    else
        quiet.emplace();
    UseTranslator(Translate);
    Load(p);
    const uint end = kCode + 4 * uint(p.code.size());
    bool ended = false;
    for (int runs = 0; runs < 100000 && !ended; ++runs) {
        RunCPU();
        if (!WaitForNoLoop(20)) {
            PauseCPU();
            std::fprintf(stderr, "still running at PC %08x (word %08x) nPC %08x\n", PC, uRead32(PC),
                         nPC);
            break;
        }
        if (Pauses) Pauses->push_back(Capture());
        ended = PC == end;
        if (LastPause.cause == PauseCause::Unrecognised) {  // go on after the word
            PC = nPC;
            nPC += 4;
        }
        LastPause = {};
    }
    if (Console) *Console = testing::internal::GetCapturedStdout();
    return ended;
}

class Engines : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!TranslatorAvailable()) GTEST_SKIP() << "no translator on this host";
        TranslateAtArrival(1);  // every word the translator can take, translated
    }
    void TearDown() override {
        StopCPU();
        UseTranslator(true);  // the defaults
        TranslateAtArrival(kDefaultTranslateAt);
        StopOnFault.store(false);
        PspMirrors = false;
    }
};

TEST_F(Engines, RandomProgramsEndAlike) {
    const char* env = std::getenv("VARNEK_ENGINE_SEEDS");
#if defined(_WIN32)
    const int defaultSeeds = 30;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int defaultSeeds = 60;
#else
    const int defaultSeeds = 300;
#endif
    const int seeds = env ? std::atoi(env) : defaultSeeds;
    for (int seed = 1; seed <= seeds; ++seed) {
        const Program p = Generator(std::uint64_t(seed), seed % 2 == 1).Make();
        if (std::getenv("VARNEK_ENGINE_DUMP"))
            for (std::size_t i = 0; i < p.code.size(); ++i)
                std::fprintf(stderr, "%08x %08x\n", kCode + 4 * uint(i), p.code[i]);
        PspMirrors = seed % 4 == 0;
        ASSERT_TRUE(RunToEnd(p, false)) << "seed " << seed << ": the interpreter did not end";
        const Machine interpreted = Capture();
        const std::uint64_t unmade = GetTranslatorStats().unmade;
        ASSERT_TRUE(RunToEnd(p, true)) << "seed " << seed << ": the translator did not end";
        const Machine translated = Capture();
        PspMirrors = false;
        ASSERT_EQ(Differences(translated, interpreted), "")
            << "seed " << seed << " (translated/interpreted)";
        ASSERT_EQ(GetTranslatorStats().unmade, unmade) << "seed " << seed << ": blocks not made";
    }
}

// Short programs at the edges of blocks: every pause on the way to the final BREAK
// must find both engines in the same state, and the console must read the same.
// They run under StopOnFault, so that an unrecognised word pauses where it stands.
struct EdgeCase {
    const char* name;
    std::vector<uint> code;
    std::optional<uint> v0 = {};  // at the end, where the case's meaning fixes it
};

constexpr uint At(uint Word) { return kCode + 4 * Word; }

// Code in the first page and code from the start of the second, the words between
// them no-ops.
constexpr uint kSecondPage = 1024;
std::vector<uint> TwoPages(std::vector<uint> First, const std::vector<uint>& Second) {
    First.resize(kSecondPage, nop());
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

std::vector<uint> Joined(std::vector<uint> A, const std::vector<uint>& B,
                         const std::vector<uint>& C) {
    A.insert(A.end(), B.begin(), B.end());
    A.insert(A.end(), C.begin(), C.end());
    return A;
}

// Eighteen words that name nine registers six times each.
std::vector<uint> Busy() {
    std::vector<uint> words;
    for (const uint r : {1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u})
        for (int twice = 0; twice < 2; ++twice) words.push_back(addu(r, r, r));
    return words;
}

const EdgeCase kEdgeCases[] = {
    {"BranchInDelaySlot",
     {addiu(2, 0, 0), beq(0, 0, 3), j(At(8)), addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 4),
      addiu(2, 2, 8), addiu(2, 2, 16), addiu(2, 2, 32), addiu(2, 2, 64), break_()}},
    {"JumpInDelaySlotOfJumpThroughRegister",
     {lui(5, kCode >> 16), ori(5, 5, At(7) & 0xFFFF), lui(6, kCode >> 16),
      ori(6, 6, At(9) & 0xFFFF), jalr(31, 5), jr(6), addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 4),
      addiu(2, 2, 8), addiu(2, 2, 16), break_()}},
    {"LikelyNotTakenSkipsBranchInSlot",
     {addiu(1, 0, 1), beql(0, 1, 4), beq(0, 0, 4), addiu(2, 2, 1), addiu(2, 2, 2), addiu(2, 2, 4),
      addiu(2, 2, 8), addiu(2, 2, 16), break_()}},
    {"BreakInDelaySlot",
     {beq(0, 0, 2), break_(1), addiu(2, 2, 1), addiu(2, 2, 2), bne(0, 0, 2), break_(2),
      addiu(2, 2, 4), addiu(2, 2, 8), jal(At(11)), break_(3), addiu(2, 2, 16), addiu(2, 2, 32),
      break_()}},
    {"TrapInDelaySlot",
     {beq(0, 0, 2), teq(0, 0), addiu(2, 2, 1), addiu(2, 2, 2), lui(6, kCode >> 16),
      ori(6, 6, At(9) & 0xFFFF), jr(6), tne(6, 0), addiu(2, 2, 4), addiu(2, 2, 8), bgtzl(6, 2),
      teq(6, 6), addiu(2, 2, 16), addiu(2, 2, 32), break_()}},
    // SWR and SWL rewrite later words of their own block, whole and in part.
    {"UnalignedStoresIntoOwnBlock",
     {lui(25, kCode >> 16), lui(5, 0x2442), ori(5, 5, 7), ori(7, 0, 0x2442), swr(5, 32, 25),
      swl(5, 39, 25), swr(7, 42, 25), nop(), addiu(2, 2, 1), addiu(2, 2, 1), addiu(3, 3, 5),
      break_()},
     7 + 7 + 5},
    // An SWL and SWR pair rewrites a later word of its own block, a word between the
    // halves; another pair's word crosses into the next page, rewriting the
    // immediate of the routine there that each turn calls.
    {"UnalignedPairIntoOwnBlock",
     {lui(25, kCode >> 16), lui(5, 0x2442), ori(5, 5, 7), swl(5, 35, 25), addiu(3, 3, 1),
      swr(5, 32, 25), nop(), nop(), addiu(2, 2, 1), break_()},
     7},
    {"UnalignedPairCrossingIntoTheNextPage",
     TwoPages({lui(25, kCode >> 16), addiu(27, 0, 5), jal(At(kSecondPage)), nop(), addiu(5, 27, 1),
               sll(5, 5, 16), swl(5, 0x1001, 25), swr(5, 0xFFE, 25), addiu(27, 27, -1),
               bgtz(27, -8), nop(), j(At(kSecondPage + 3)), nop()},
              {addiu(2, 2, 1), jr(31), nop(), break_()}),
     1 + 6 + 5 + 4 + 3},
    // Branches whose condition always holds, linking or likely: each delay slot runs
    // and the word after it is skipped, three turns round.
    {"BranchesThatAlwaysTake",
     {addiu(27, 0, 3), beq(27, 27, 2), addiu(2, 2, 1), addiu(2, 2, 64), blezl(0, 2), addiu(2, 2, 2),
      addiu(2, 2, 64), bgezal(0, 2), addiu(2, 2, 4), addiu(2, 2, 64), bgezl(0, 2), addiu(2, 2, 8),
      addiu(2, 2, 64), addiu(27, 27, -1), bgtz(27, -14), nop(), break_()},
     3 * (1 + 2 + 4 + 8)},
    // A comparison's result tested by its branch, once after another word rewrote
    // it; Busy names other registers more, so that the result's lives in memory.
    {"ComparisonRewrittenBeforeItsBranch",
     Joined({addiu(27, 0, 4)}, Busy(),
            {slt(20, 0, 27), addiu(20, 20, -1), bne(20, 0, 2), addiu(2, 2, 1), addiu(2, 2, 16),
             sltiu(20, 27, 3), beq(20, 0, 2), addiu(2, 2, 4), addiu(2, 2, 32), addiu(27, 27, -1),
             bgtz(27, -29), nop(), break_()}),
     4 * (1 + 16 + 4) + 2 * 32},
    // A loop whose blocks go on past branches not taken (one with a store in its
    // delay slot, one likely) and follow a jump to a dispatch through JR, which
    // stores into a later word of its own block each turn.
    {"BlocksGoOnPastBranchesAndFollowJumps",
     {addiu(27, 0, 6),
      lui(25, kCode >> 16),
      lui(28, kData >> 16),
      lui(7, addiu(2, 2, 256) >> 16),
      ori(7, 7, addiu(2, 2, 256) & 0xFFFF),
      andi(5, 27, 1),
      beq(5, 0, 2),
      sw(2, 0, 28),
      addiu(2, 2, 16),
      bnel(5, 0, 1),
      addiu(2, 2, 32),
      beq(0, 0, 8),
      addiu(2, 2, 64),
      break_(7),
      break_(7),
      break_(7),
      break_(7),
      break_(7),
      break_(7),
      break_(7),
      sw(7, 4 * 25, 25),
      lui(6, kCode >> 16),
      ori(6, 6, At(25) & 0xFFFF),
      jr(6),
      lw(3, 0, 28),
      addiu(2, 2, 128),
      addiu(27, 27, -1),
      bgtz(27, -23),
      nop(),
      break_()},
     6 * (64 + 256) + 3 * (16 + 32)},
    {"UnrecognisedWordReachedAgain",
     {addiu(27, 0, 5), addiu(2, 2, 1), 0xFC000000, addiu(27, 27, -1), bgtz(27, -4), 0x7C000001,
      addiu(2, 2, 16), break_()}},
    // A word stored at the first page's last two bytes rewrites the immediate of the
    // routine that starts the second page, which each turn calls.
    {"StoreCrossingIntoTheNextPage",
     TwoPages({lui(25, kCode >> 16), addiu(27, 0, 5), jal(At(kSecondPage)), nop(), addiu(5, 27, 1),
               sll(5, 5, 16), sw(5, 0xFFE, 25), addiu(27, 27, -1), bgtz(27, -7), nop(),
               j(At(kSecondPage + 3)), nop()},
              {addiu(2, 2, 1), jr(31), nop(), break_()}),
     1 + 6 + 5 + 4 + 3},
    // A jump into the second page is chained straight to its block, which a store
    // from the first page then rewrites: the chain must not reach the old code.
    {"ChainedBlockRewrittenFromAnotherPage",
     TwoPages({lui(25, kCode >> 16), addiu(27, 0, 5), lui(7, addiu(2, 2, 0) >> 16),
               j(At(kSecondPage)), nop(), or_(5, 7, 27), sw(5, 0x1000, 25), addiu(27, 27, -1),
               bgtz(27, -6), nop(), j(At(kSecondPage + 3)), nop()},
              {addiu(2, 2, 1), j(At(5)), nop(), break_()}),
     1 + 5 + 4 + 3 + 2},
};

TEST_F(Engines, BlockEdgesPauseAlike) {
    StopOnFault.store(true);
    for (const EdgeCase& c : kEdgeCases) {
        const Program p{c.code, std::vector<ubyte>(kDataSize)};
        std::vector<Machine> interpreted, translated;
        std::string interpretedText, translatedText;
        ASSERT_TRUE(RunToEnd(p, false, &interpreted, &interpretedText)) << c.name;
        ASSERT_TRUE(RunToEnd(p, true, &translated, &translatedText)) << c.name;
        ASSERT_EQ(translated.size(), interpreted.size()) << c.name << ": pauses";
        for (std::size_t i = 0; i < interpreted.size(); ++i)
            EXPECT_EQ(Differences(translated[i], interpreted[i]), "") << c.name << ", pause " << i;
        EXPECT_EQ(translatedText, interpretedText) << c.name;
        if (c.v0) {
            EXPECT_EQ(translated.back().gpr[2], *c.v0) << c.name;
        }
    }
}

// Runs the loaded program translated from its start, v0 cleared, to the pause that
// ends it.
void RunFromStart() {
    PC = kCode;
    nPC = kCode + 4;
    regs[2] = 0;
    RunCPU();
    ASSERT_TRUE(WaitForNoLoop(20));
}

// A single step keeps every translation; a write from outside forgets the blocks of
// the one page it reaches, and the run after it executes the new code.
TEST_F(Engines, WritesForgetOnlyThePagesTheyReach) {
    Quiet quiet;
    UseTranslator(true);
    Load({TwoPages({addiu(27, 0, 3), jal(At(kSecondPage)), nop(), addiu(27, 27, -1), bgtz(27, -4),
                    nop(), break_()},
                   {addiu(2, 2, 7), jr(31), nop()}),
          std::vector<ubyte>(kDataSize)});
    RunFromStart();
    EXPECT_EQ(regs[2], 21u);
    const TranslatorStats ran = GetTranslatorStats();
    PC = kCode;
    nPC = kCode + 4;
    ASSERT_TRUE(ExecuteOne());
    RunFromStart();
    EXPECT_EQ(regs[2], 21u);
    EXPECT_EQ(GetTranslatorStats().translations, ran.translations) << "translated again";

    Place(At(kSecondPage), {addiu(2, 2, 100)});
    RunFromStart();
    EXPECT_EQ(regs[2], 300u);
    const TranslatorStats wrote = GetTranslatorStats();
    EXPECT_EQ(wrote.forgottenByOutside, ran.forgottenByOutside + 1);
    EXPECT_EQ(wrote.translations, ran.translations + 1) << "only the routine translated again";
    EXPECT_EQ(wrote.flushes, ran.flushes);
}

// Runs P interpreted, then translated, which must end alike; Before gets the
// translator's figures as the translated run starts.
void RunBothEngines(const Program& P, TranslatorStats& Before) {
    ASSERT_TRUE(RunToEnd(P, false));
    const Machine interpreted = Capture();
    Before = GetTranslatorStats();
    ASSERT_TRUE(RunToEnd(P, true));
    EXPECT_EQ(Differences(Capture(), interpreted), "");
}

// A loop that keeps storing into its own page (data beside its code) leaves the page
// untranslated instead of translating it again and again; once the stores stop and
// the page has been quiet, its code is translated again. Both engines end alike.
TEST_F(Engines, APageStoredIntoAgainAndAgainWaitsUntilQuiet) {
    const Program p{{lui(25, kCode >> 16), addiu(27, 0, 100), sw(27, 0x800, 25), addiu(27, 27, -1),
                     bgtz(27, -3), nop(), addiu(27, 0, 3000), addiu(2, 2, 1), addiu(27, 27, -1),
                     bgtz(27, -3), nop(), break_()},
                    std::vector<ubyte>(kDataSize)};
    TranslatorStats before{};
    ASSERT_NO_FATAL_FAILURE(RunBothEngines(p, before));
    const TranslatorStats after = GetTranslatorStats();
    EXPECT_EQ(after.hotPages, before.hotPages + 1);
    EXPECT_LT(after.forgottenByStore - before.forgottenByStore, 5u);
    const std::uint64_t interpretedWords = after.interpretedWords - before.interpretedWords;
    EXPECT_GT(interpretedWords, 300u) << "the storing loop translated";
    EXPECT_LT(interpretedWords, 6000u) << "the quiet loop never translated";
}

const EdgeCase& EdgeCaseNamed(std::string_view Name) {
    for (const EdgeCase& c : kEdgeCases)
        if (c.name == Name) return c;
    throw std::invalid_argument("no edge case " + std::string(Name));
}

TEST_F(Engines, UnrecognisedWordIsReportedEachTime) {
    StopOnFault.store(true);
    const Program p{EdgeCaseNamed("UnrecognisedWordReachedAgain").code,
                    std::vector<ubyte>(kDataSize)};
    std::string text;
    std::vector<Machine> pauses;
    ASSERT_TRUE(RunToEnd(p, true, &pauses, &text));
    ASSERT_EQ(pauses.size(), 11u);  // each word five times, and the final BREAK
    for (std::size_t i = 0; i + 1 < pauses.size(); ++i)
        EXPECT_EQ(pauses[i].pc, At(i % 2 ? 5 : 2)) << "pause " << i;
    std::size_t reports = 0;
    for (std::size_t at = text.find("Unknown Instruction"); at != std::string::npos;
         at = text.find("Unknown Instruction", at + 1))
        ++reports;
    EXPECT_EQ(reports, 10u) << text;
    EXPECT_EQ(regs[2], 5u + 16u);  // neither word executed as anything
}

// Programs whose faults the random ones would meet only by rare chance; each must
// end with the same state in both engines and with v0 as its meaning fixes it.
struct FixedCase {
    const char* name;
    Program program;
    uint v0;
};

// A function at F: v0 += Add, then back to ra.
std::vector<std::pair<uint, uint>> Function(uint F, int Add) {
    return {{F, addiu(2, 2, Add)}, {F + 4, jr(31)}, {F + 8, nop()}};
}

std::vector<FixedCase> FixedCases() {
    std::vector<FixedCase> cases;
    {
        // Calls through a register, alternating between two functions 256 KiB apart,
        // whose addresses share one entry of the translator's lookup.
        const uint a = 0x08001000, b = a + (256u << 10);
        Program p{{lui(5, a >> 16), ori(5, 5, a & 0xFFFF), lui(6, b >> 16), ori(6, 6, b & 0xFFFF),
                   addiu(27, 0, 4), jalr(31, 5), nop(), jalr(31, 6), nop(), addiu(27, 27, -1),
                   bgtz(27, -6), nop(), break_()},
                  std::vector<ubyte>(kDataSize)};
        p.elsewhere = Function(a, 1);
        const auto far = Function(b, 16);
        p.elsewhere.insert(p.elsewhere.end(), far.begin(), far.end());
        cases.push_back({"JumpsToTwoTargetsOfOneLookupEntry", p, 4 * 17});
    }
    {
        // A word store at 0x08001FFE whose last two bytes rewrite the immediate of a
        // translated function's first word at 0x08002000, on the next page: the
        // function, called before and after, adds 1 and then 16.
        const uint f = 0x08002000;
        Program p{{lui(5, f >> 16), ori(5, 5, f & 0xFFFF), jalr(31, 5), nop(), lui(7, 0x0010),
                   ori(7, 7, 0xBEEF), sw(7, -2, 5), jalr(31, 5), nop(), break_()},
                  std::vector<ubyte>(kDataSize)};
        p.elsewhere = Function(f, 1);
        cases.push_back({"StoreEndingInATranslatedPage", p, 1 + 16});
    }
    {
        // A jump into a table lookup whose masking ANDI, just before it in memory, is
        // jumped over: the index is 2^30, so only the shifted 32-bit value reaches the
        // table's first word.
        Program p{{lui(7, 0x4000), lui(6, kData >> 16), addiu(9, 0, 77), sw(9, 0, 6), j(At(7)),
                   nop(), andi(7, 7, 0xFF), sll(8, 7, 2), addu(8, 6, 8), lw(2, 0, 8), break_()},
                  std::vector<ubyte>(kDataSize)};
        cases.push_back({"JumpOverALookupsMask", p, 77});
    }
    return cases;
}

TEST_F(Engines, FixedProgramsEndAlike) {
    for (const FixedCase& c : FixedCases()) {
        ASSERT_TRUE(RunToEnd(c.program, false)) << c.name;
        const Machine interpreted = Capture();
        EXPECT_EQ(interpreted.gpr[2], c.v0) << c.name << ": interpreted";
        ASSERT_TRUE(RunToEnd(c.program, true)) << c.name;
        const Machine translated = Capture();
        EXPECT_EQ(translated.gpr[2], c.v0) << c.name << ": translated";
        EXPECT_EQ(Differences(translated, interpreted), "") << c.name;
    }
}

// The draw covers the table: every plain row is drawn, and every row that writes a
// register from a field is drawn writing one other than register 0.
TEST(EngineDraw, EveryRowIsDrawnWritingARealRegister) {
    std::vector<int> drawn(kInstructionCount), writing(kInstructionCount);
    for (int seed = 1; seed <= 3; ++seed)
        for (const uint w : Generator(std::uint64_t(seed)).Make().code)
            if (const Instruction* i = Decode(w)) {
                const std::size_t n = std::size_t(i - kInstructions);
                ++drawn[n];
                if (DestinationOf(*i, w) > 0) ++writing[n];
            }
    for (std::size_t n = 0; n < kInstructionCount; ++n) {
        const Instruction& i = kInstructions[n];
        EXPECT_GT(drawn[n], 0) << i.mnemonic;
        if (i.writes == Writes::Rd || i.writes == Writes::Rt) {
            EXPECT_GT(writing[n], 0) << i.mnemonic;
        }
    }
}

void Restore(const Machine& m) {
    std::memcpy(regs, m.gpr, sizeof regs);
    std::memcpy(regsf, m.fpr, sizeof regsf);
    HI = m.hi;
    LO = m.lo;
    CC = m.cc;
    PC = m.pc;
    nPC = m.npc;
    OpCode = m.op;
    PokeMemory(mmem_base, uint(m.low.size()), m.low.data());
    // The last bytes of main memory with its spare bytes, as one access reaches them.
    const uint spareFrom = mmem_base + mmem_mask + 1 + kSpareBytes - uint(m.high.size());
    PokeMemory(spareFrom, uint(m.high.size()) - kSpareBytes, m.high.data());
    PokeMemory(mmem_base + mmem_mask, kSpareBytes + 1, m.high.data() + m.high.size() - 4);
    PokeMemory(scrp_base, scrp_mask + 1, m.scratch.data());
    PokeMemory(scrp_base + scrp_mask, kSpareBytes + 1, m.scratch.data() + scrp_mask);
    PokeMemory(vidm_base, vidm_mask + 1, m.video.data());
    PokeMemory(vidm_base + vidm_mask, kSpareBytes + 1, m.video.data() + vidm_mask);
}

// Steps the interpreter from the state it holds until PC, nPC and the counter in
// register 2 are Target's; false if that takes more than Limit instructions.
bool InterpretUntil(const Machine& Target, std::uint64_t Limit) {
    for (std::uint64_t n = 0; n < Limit; ++n) {
        if (PC == Target.pc && nPC == Target.npc && regs[2] == Target.gpr[2]) return true;
        StopNeeded.store(true);
        CPULoop();
    }
    return false;
}

// Pauses a translated loop from outside again and again; each paused state must be
// one the interpreter passes through on the same program from the same start.
void PauseAndReplay(const std::vector<uint>& Code) {
    const Program p{Code, std::vector<ubyte>(kDataSize)};
    UseTranslator(true);
    Load(p);
    Machine interpreter = Capture();
    std::mt19937 rng(7);
    for (int pause = 0; pause < 40; ++pause) {
        RunCPU();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
        PauseCPU();
        ASSERT_EQ(GetCPUState(), 2);
        const Machine translated = Capture();
        Restore(interpreter);
        ASSERT_TRUE(InterpretUntil(translated, 1ull << 32))
            << "pause " << pause << ": PC " << std::hex << translated.pc;
        interpreter = Capture();
        ASSERT_EQ(Differences(translated, interpreter), "") << "pause " << pause;
        Restore(translated);
    }
}

// A routine in a quiet page, called from a loop that stores into its own page, runs
// translated on every call: the interpreted run through the storing page ends at it.
TEST_F(Engines, ARoutineCalledFromAStoredPageRunsTranslated) {
    std::vector<uint> routine(24, addiu(2, 2, 1));
    routine.insert(routine.end(), {jr(31), nop(), break_()});
    const Program p{
        TwoPages({lui(25, kCode >> 16), addiu(27, 0, 1000), sw(27, 0x800, 25), jal(At(kSecondPage)),
                  nop(), addiu(27, 27, -1), bgtz(27, -5), nop(), j(At(kSecondPage + 26)), nop()},
                 routine),
        std::vector<ubyte>(kDataSize)};
    TranslatorStats before{};
    ASSERT_NO_FATAL_FAILURE(RunBothEngines(p, before));
    EXPECT_EQ(regs[2], 24000u);
    const TranslatorStats after = GetTranslatorStats();
    EXPECT_EQ(after.hotPages, before.hotPages + 1);
    // The storing loop's six words a turn, and not the routine's 26.
    EXPECT_LT(after.interpretedWords - before.interpretedWords, 12000u)
        << "the routine interpreted";
}

TEST_F(Engines, PausedOneInstructionLoopIsAnInterpreterState) {
    // A branch to itself, counting in its delay slot.
    PauseAndReplay({beq(0, 0, -1), addiu(2, 2, 1)});
}

TEST_F(Engines, PausedSelfModifyingLoopIsAnInterpreterState) {
    // Each iteration rewrites its own later word to add the counter's low byte, so
    // stale code leaves a different sum in register 4.
    PauseAndReplay({lui(25, kCode >> 16), lui(7, addiu(4, 4, 0) >> 16), addiu(2, 2, 1),
                    andi(5, 2, 0xFF), or_(6, 7, 5), sw(6, 24, 25), addiu(4, 4, 0), beq(0, 0, -6),
                    nop()});
}

// One stop of a counted run: how many it executed, the registers, and a digest of
// the memory Capture takes.
struct CountedStop {
    std::uint64_t executed;
    Machine state;
    std::uint64_t memory;
};

std::vector<uint> NotedPages;
bool StopAtNote = false;
void OnFirstWrite(uint Page) {
    NotedPages.push_back(Page);
    if (StopAtNote) StopNeeded.store(true);  // as the history does when its bound is passed
}

// Runs the program counted in random budgets to its final BREAK, a SYSCALL
// stepped over as the history does; with Track, writes are tracked, the pages
// re-armed at every stop.
// A hash of all guest memory in a captured machine.
std::uint64_t Digest(const Machine& m) {
    std::uint64_t digest = 1469598103934665603u;
    for (const auto* part : {&m.low, &m.high, &m.scratch, &m.video})
        for (std::size_t i = 0; i + 8 <= part->size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, part->data() + i, 8);
            digest = (digest ^ word) * 1099511628211u;
        }
    return digest;
}

std::vector<CountedStop> RunCounted(const Program& p, bool Translate, unsigned Seed, bool Track) {
    Quiet quiet;
    Load(p);
    NotedPages.clear();
    if (Track) TrackWrites(&OnFirstWrite);
    std::mt19937 rng(Seed);
    std::vector<CountedStop> stops;
    const uint end = kCode + 4 * uint(p.code.size());
    while (PC != end && stops.size() < 20000) {
        const std::uint64_t budget = rng() % 4 ? 1 + rng() % 2000 : 1 + rng() % 4;
        LastPause = {};
        std::uint64_t n = Translate ? TranslatedCounted(budget) : ExecuteCounted(budget);
        if (n == 0 && ExecuteOne()) n = 1;  // the SYSCALL it ended before
        // Memory is hashed at every 16th stop and the last (below): a difference
        // stays in memory once made, and copying and hashing it at every stop took
        // most of the test's time.
        const std::uint64_t digest = stops.size() % 16 == 0 ? Digest(Capture()) : 0;
        stops.push_back({n, CaptureRegisters(), digest});
        if (LastPause.cause == PauseCause::Unrecognised) {
            PC = nPC;
            nPC += 4;
        }
        if (Track) ArmAllPages();
    }
    if (Track) TrackWrites(nullptr);
    if (!stops.empty()) stops.back().memory = Digest(Capture());
    return stops;
}

void ExpectCountedAlike(const Program& p, unsigned Seed, bool Track, const std::string& Name) {
    const std::vector<CountedStop> interpreted = RunCounted(p, false, Seed, Track);
    const std::vector<uint> interpretedNotes = NotedPages;
    const std::vector<CountedStop> translated = RunCounted(p, true, Seed, Track);
    ASSERT_EQ(translated.size(), interpreted.size()) << Name << ": stops";
    for (std::size_t i = 0; i < interpreted.size(); ++i) {
        ASSERT_EQ(translated[i].executed, interpreted[i].executed) << Name << ", stop " << i;
        ASSERT_EQ(Differences(translated[i].state, interpreted[i].state), "")
            << Name << ", stop " << i;
        ASSERT_EQ(translated[i].memory, interpreted[i].memory) << Name << ", stop " << i;
    }
    EXPECT_EQ(NotedPages, interpretedNotes) << Name << ": first writes noted";
}

// Counted runs (the debugger's history) stop at the same count in the same state
// in both engines, whatever the budget; with writes tracked, each engine notes the
// same first writes, and a hook that asks for the end stops both after the store.
TEST_F(Engines, CountedRunsStopAlike) {
    StopOnFault.store(true);
    for (const EdgeCase& c : kEdgeCases)
        ExpectCountedAlike({c.code, std::vector<ubyte>(kDataSize)}, 3, false, c.name);
    StopOnFault.store(false);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
    const int seeds = 8;
#else
    const int seeds = 16;
#endif
    for (int seed = 1; seed <= seeds; ++seed) {
        const Program p = Generator(std::uint64_t(seed)).Make();
        for (const bool stopAtNote : {false, true}) {
            StopAtNote = stopAtNote;
            ExpectCountedAlike(
                p, unsigned(seed), true,
                "seed " + std::to_string(seed) + (stopAtNote ? ", stop at note" : ""));
        }
    }
    StopAtNote = false;
}

}  // namespace
