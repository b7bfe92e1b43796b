// Differential fuzzing against qemu-mipsel: random instruction sequences, run once
// in the interpreter and once under QEMU, must leave the same general registers,
// HI, LO, condition flag, floating-point registers and data bytes.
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
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "asm.h"
#include "core/cpu.h"
#include "core/memory.h"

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

void Step() {
    StopNeeded.store(true);
    CPULoop();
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
        for (std::size_t i = 0; i < p.code.size(); ++i) Step();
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
            Step();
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

    static bool IsControl(uint w) {
        const uint op = w >> 26;
        if (op == 0) return (w & 63) == 8 || (w & 63) == 9;
        return op == 1 || (op >= 2 && op <= 7) || (op >= 20 && op <= 23) || (w >> 24) == 0x45;
    }

    uint Value() {
        static const uint special[] = {0, 1, 2, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFF, 0x8000,
                                       31, 32, 0xFFFF8000};
        if (Chance(30)) return special[Below(sizeof special / sizeof *special)];
        if (Chance(20)) return Below(64);
        return uint(rng_());
    }

    uint FloatBits() {
        static const uint special[] = {0, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000,
                                       0xFF800000, 0x00800000, 0x00000001, 0x807FFFFF,
                                       0x7F7FFFFF, 0x40490FDB, 0x4F000000, 0xCF000000};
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

    uint Draw() {
        const uint d = DestOrZero(), s = Src(), t = Src();
        const int imm = int(Value() & 0xFFFF) - (Chance(50) ? 0x8000 : 0);
        switch (Below(58)) {
            case 0: return addu(d, s, t);
            case 1: return subu(d, s, t);
            case 2: return add(d, s, t);
            case 3: return sub(d, s, t);
            case 4: return and_(d, s, t);
            case 5: return or_(d, s, t);
            case 6: return xor_(d, s, t);
            case 7: return nor(d, s, t);
            case 8: return slt(d, s, t);
            case 9: return sltu(d, s, t);
            case 10: return sllv(d, t, s);
            case 11: return srlv(d, t, s);
            case 12: return srav(d, t, s);
            case 13: return sll(d, t, Below(32));
            case 14: return srl(d, t, Below(32));
            case 15: return sra(d, t, Below(32));
            case 16: return addiu(d, s, imm);
            case 17: return addi(d, s, imm);
            case 18: return slti(d, s, imm);
            case 19: return sltiu(d, s, imm);
            case 20: return andi(d, s, uint(imm) & 0xFFFF);
            case 21: return ori(d, s, uint(imm) & 0xFFFF);
            case 22: return xori(d, s, uint(imm) & 0xFFFF);
            case 23: return lui(d, uint(imm) & 0xFFFF);
            case 24: return mult(s, t);
            case 25: return multu(s, t);
            case 26: return div_(s, t);
            case 27: return divu(s, t);
            case 28: return mfhi(d);
            case 29: return mflo(d);
            case 30: return mthi(s);
            case 31: return mtlo(s);
            case 32: return lb(d, int(Below(kDataSize)), kDataReg);
            case 33: return lbu(d, int(Below(kDataSize)), kDataReg);
            case 34: return lh(d, int(Below(kDataSize / 2) * 2), kDataReg);
            case 35: return lhu(d, int(Below(kDataSize / 2) * 2), kDataReg);
            case 36: return lw(d, int(Below(kDataSize / 4) * 4), kDataReg);
            case 37: return lwl(d, int(Below(kDataSize)), kDataReg);
            case 38: return lwr(d, int(Below(kDataSize)), kDataReg);
            case 39: return sb(t, int(Below(kDataSize)), kDataReg);
            case 40: return sh(t, int(Below(kDataSize / 2) * 2), kDataReg);
            case 41: return sw(t, int(Below(kDataSize / 4) * 4), kDataReg);
            case 42: return swl(t, int(Below(kDataSize)), kDataReg);
            case 43: return swr(t, int(Below(kDataSize)), kDataReg);
            case 44: return lwc1(Fpr(), int(Below(kDataSize / 4) * 4), kDataReg);
            case 45: return mtc1(s, Fpr());
            case 46: return mfc1(d, Fpr());
            case 47: return add_s(Fpr(), Fpr(), Fpr());
            case 48: return sub_s(Fpr(), Fpr(), Fpr());
            case 49: return mul_s(Fpr(), Fpr(), Fpr());
            case 50: return div_s(Fpr(), Fpr(), Fpr());
            case 51: return sqrt_s(Fpr(), Fpr());
            case 52: return Below(3) == 0 ? abs_s(Fpr(), Fpr()) : Below(2) ? mov_s(Fpr(), Fpr())
                                                                           : neg_s(Fpr(), Fpr());
            case 53: return ceil_w_s(Fpr(), Fpr());
            case 54: {
                const uint fs = Fpr(), ft = Chance(20) ? fs : Fpr();
                switch (Below(5)) {
                    case 0: return c_un_s(fs, ft);
                    case 1: return c_eq_s(fs, ft);
                    case 2: return c_ueq_s(fs, ft);
                    case 3: return c_lt_s(fs, ft);
                    default: return c_le_s(fs, ft);
                }
            }
            case 55: {
                switch (Below(6)) {
                    case 0: return tge(s, t);
                    case 1: return tgeu(s, t);
                    case 2: return tlt(s, t);
                    case 3: return tltu(s, t);
                    case 4: return teq(s, t);
                    default: return tne(s, t);
                }
            }
            case 56: {
                switch (Below(6)) {
                    case 0: return tgei(s, imm);
                    case 1: return tgeiu(s, imm);
                    case 2: return tlti(s, imm);
                    case 3: return tltiu(s, imm);
                    case 4: return teqi(s, imm);
                    default: return tnei(s, imm);
                }
            }
            default: return Draw();
        }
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
        switch (Below(25)) {
            case 0: return beq(s, t, off);
            case 1: return bne(s, t, off);
            case 2: return blez(s, off);
            case 3: return bgtz(s, off);
            case 4: return beql(s, t, off);
            case 5: return bnel(s, t, off);
            case 6: return blezl(s, off);
            case 7: return bgtzl(s, off);
            case 8: return bltz(s, off);
            case 9: return bgez(s, off);
            case 10: return bltzl(s, off);
            case 11: return bgezl(s, off);
            case 12: return bltzal(linkable, off);
            case 13: return bgezal(linkable, off);
            case 14: return bltzall(linkable, off);
            case 15: return bgezall(linkable, off);
            case 16: return j(at + 8 + 4 * uint(off));
            case 17: return jal(at + 8 + 4 * uint(off));
            case 18:
            case 19: {
                // lui, ori, then the jump, whose delay slot follows it.
                const uint r = Dest(), target = at + 16 + 4 * uint(off);
                queue = {ori(r, r, target & 0xFFFF)};
                // JALR with rd = rs jumps to the old value, as QEMU does.
                const uint link = Chance(30) ? 31 : Chance(20) ? r : Dest();
                queue.push_back(Below(2) ? jr(r) : jalr(link, r));
                return lui(r, target >> 16);
            }
            case 24: {
                // CTC1 of 0 or of FCSR bit 23, the one word both models give the
                // same meaning: the condition flag clear or set, nothing else.
                const uint r = Dest();
                queue = {ctc1(r, 31)};
                return lui(r, Chance(50) ? 0x0080 : 0);
            }
            case 20: return bc1f(off);
            case 21: return bc1t(off);
            case 22: return bc1fl(off);
            default: return bc1tl(off);
        }
    }
};

// The interpreter's run of a program: the code, then BREAK.
Outcome RunOurs(Program p) {
    p.code.push_back(break_());
    ResetMachine(p);
    const uint end = kCodeBase + 4 * uint(p.code.size() - 1);
    Outcome o{};
    for (std::size_t steps = 0; PC != end + 4 && steps < 4 * p.code.size(); ++steps) {
        Step();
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
    std::vector<uint> e = {lui(kDumpReg, kDumpBase >> 16), ori(kDumpReg, kDumpReg, kDumpBase & 0xFFFF)};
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

void Put32(std::vector<ubyte>& out, std::size_t at, uint v) {
    for (int i = 0; i < 4; ++i) out[at + i] = ubyte(v >> (8 * i));
}

// A static executable with the code on its own pages and the data page after it.
std::vector<ubyte> Elf(const Program& p) {
    std::vector<uint> code = p.code;
    const std::vector<uint> ending = DumpEnding();
    code.insert(code.end(), ending.begin(), ending.end());
    const uint codeBytes = 4 * uint(code.size());
    const uint dataOffset = 0x1000 + ((codeBytes + 0xFFF) & ~0xFFFu);
    std::vector<ubyte> out(dataOffset + kDataSize, 0);
    const ubyte ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
    std::memcpy(out.data(), ident, sizeof ident);
    out[16] = 2;   // executable
    out[18] = 8;   // MIPS
    out[20] = 1;   // version
    Put32(out, 24, kCodeBase);  // entry
    Put32(out, 28, 52);         // program headers
    Put32(out, 36, 0x50001000);  // MIPS32, o32
    out[40] = 52;  // header size
    out[42] = 32;  // program header size
    out[44] = 2;   // two of them
    const uint phdrs[2][8] = {
        {1, 0x1000, kCodeBase, kCodeBase, codeBytes, codeBytes, 5, 0x1000},
        {1, dataOffset, kDataBase, kDataBase, kDataSize, kDataSize + 0x1000, 6, 0x1000},
    };
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 8; ++i) Put32(out, 52 + 32 * h + 4 * i, phdrs[h][i]);
    for (uint i = 0; i < code.size(); ++i) Put32(out, 0x1000 + 4 * i, code[i]);
    std::memcpy(out.data() + dataOffset, p.data.data(), kDataSize);
    return out;
}

bool RunQemu(const std::string& qemu, const std::vector<ubyte>& elf, const std::string& path,
             Outcome& o, std::string& error) {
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
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
        const int status = pclose(p);
        if (status != 0) error = "qemu exit status " + std::to_string(status);
    }
    if (out.size() != kDataSize + 4 * kDumpWords) {
        if (error.empty()) error = "qemu wrote " + std::to_string(out.size()) + " bytes";
        return false;
    }
    const auto word = [&](uint i) {
        const std::size_t at = kDataSize + 4 * i;
        return uint(out[at]) | uint(out[at + 1]) << 8 | uint(out[at + 2]) << 16 | uint(out[at + 3]) << 24;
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
std::string Differences(const Outcome& ours, const Outcome& ref) {
    std::ostringstream d;
    d << std::hex;
    for (uint i = 0; i < 32; ++i)
        if (i != kDumpReg && ours.gpr[i] != ref.gpr[i])
            d << " r" << std::dec << i << std::hex << " ours " << ours.gpr[i] << " qemu " << ref.gpr[i];
    if (ours.hi != ref.hi) d << " HI ours " << ours.hi << " qemu " << ref.hi;
    if (ours.lo != ref.lo) d << " LO ours " << ours.lo << " qemu " << ref.lo;
    if (ours.cc != ref.cc) d << " CC ours " << ours.cc << " qemu " << ref.cc;
    if (ours.pausedEarly) d << " ours paused on a trap that QEMU did not take";
    for (uint i = 0; i < 32; ++i)
        if (ours.fpr[i] != ref.fpr[i])
            d << " f" << std::dec << i << std::hex << " ours " << ours.fpr[i] << " qemu " << ref.fpr[i];
    for (uint i = 0; i < kDataSize; ++i)
        if (ours.data[i] != ref.data[i])
            d << " data+" << i << " ours " << uint(ours.data[i]) << " qemu " << uint(ref.data[i]);
    return d.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QEMU [--seeds FIRST COUNT] [--file SEEDS] [--length N] [--keep DIR]\n", argv[0]);
        return 2;
    }
    const std::string qemu = argv[1];
    std::vector<std::uint64_t> seeds;
    int length = 300;
    std::string keep;
    for (int i = 2; i < argc; ++i) {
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
                if (!line.empty() && line[0] != '#') seeds.push_back(std::strtoull(line.c_str(), nullptr, 10));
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
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/qemu_fuzz." + std::to_string(getpid()) + ".elf";
    // The CPU's console lines (BREAK, run control) are not wanted here.
    if (!std::freopen("/dev/null", "w", stdout)) return 2;
    int failures = 0;
    for (const std::uint64_t seed : seeds) {
        const Program p = Generator(seed).Make(length);
        const Outcome ours = RunOurs(p);
        Outcome ref{};
        std::string error;
        const std::vector<ubyte> elf = Elf(p);
        std::string diff;
        if (!RunQemu(qemu, elf, path, ref, error)) diff = " " + error;
        else diff = Differences(ours, ref);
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
    return failures ? 1 : 0;
}
