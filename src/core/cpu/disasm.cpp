// The disassembler: the table says which instruction a word is and the form of its
// operands; this file says how each form is written. The mnemonics and aliases are
// the ones GNU objdump prints for MIPS32r2, checked against it by the guest tests;
// the console CPU's own instructions, which objdump does not know, go by the
// console's names.
#include "core/cpu/disasm.h"

#include <cstdarg>
#include <cstdio>

#include "core/cpu/fields.h"
#include "core/cpu/names.h"
#include "core/cpu/table.h"

namespace {

[[gnu::format(printf, 1, 2)]] std::string Format(const char* f, ...) {
    char text[96];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

// objdump calls register 30 s8.
const char* Gpr(uint r) { return r == 30 ? "s8" : kGprNames[r]; }

// The floating-point control registers that objdump names; the others go by number.
std::string ControlName(uint r) {
    switch (r) {
        case 0: return "c1_fir";
        case 1: return "c1_ufr";
        case 4: return "c1_unfr";
        case 25: return "c1_fccr";
        case 26: return "c1_fexr";
        case 28: return "c1_fenr";
        case 31: return "c1_fcsr";
        default: return Format("$%u", r);
    }
}

// A branch's target in straight-line code, where nPC is its address + 4.
uint BranchTarget(uint op, uint at) { return at + 4 + (simm(op) << 2); }

// The condition-code field of a compare (bits 8-10) and a BC1 (bits 18-20), when
// it is not 0.
std::string Fcc(uint cc) { return cc ? Format("$fcc%u,", cc) : ""; }

// The names objdump prints instead of the instruction's own, with the operands
// that go with them; empty when none applies.
std::string Alias(const Instruction& i, uint op, uint at) {
    const uint s = rs(op), t = rt(op), d = rd(op);
    const uint target = BranchTarget(op, at);
    switch (MatchOf(i)) {
        case 0x00000000:  // sll
            if (op == 0) return "nop";
            if (op == 0x40) return "ssnop";
            if (op == 0xC0) return "ehb";
            break;
        case 0x21:  // addu
        case 0x25:  // or
            if (t == 0) return Format("move\t%s,%s", Gpr(d), Gpr(s));
            break;
        case 0x22:  // sub
            if (s == 0) return Format("neg\t%s,%s", Gpr(d), Gpr(t));
            break;
        case 0x23:  // subu
            if (s == 0) return Format("negu\t%s,%s", Gpr(d), Gpr(t));
            break;
        case 0x04010000:  // bgez
            if (s == 0) return Format("b\t%x", target);
            break;
        case 0x04110000:  // bgezal
            if (s == 0) return Format("bal\t%x", target);
            break;
        case 0x10000000:  // beq
            if (s == 0 && t == 0) return Format("b\t%x", target);
            if (t == 0) return Format("beqz\t%s,%x", Gpr(s), target);
            break;
        case 0x14000000:  // bne
            if (t == 0) return Format("bnez\t%s,%x", Gpr(s), target);
            break;
        case 0x50000000:  // beql
            if (t == 0) return Format("beqzl\t%s,%x", Gpr(s), target);
            break;
        case 0x54000000:  // bnel
            if (t == 0) return Format("bnezl\t%s,%x", Gpr(s), target);
            break;
        case 0x24000000:  // addiu
            if (s == 0) return Format("li\t%s,%d", Gpr(t), sgn(simm(op)));
            break;
        case 0x34000000:  // ori
            if (s == 0) return Format("li\t%s,0x%x", Gpr(t), uimm(op));
            break;
        default: break;
    }
    return "";
}

std::string Operands(const Instruction& i, uint op, uint at) {
    const char *s = Gpr(rs(op)), *t = Gpr(rt(op)), *d = Gpr(rd(op));
    const int imm = sgn(simm(op));
    switch (i.form) {
        case Form::RdRtSa: return Format("%s,%s,0x%x", d, t, sa(op));
        case Form::RdRtRs: return Format("%s,%s,%s", d, t, s);
        case Form::Rs: return s;
        case Form::Jalr: return rd(op) == 31 ? s : Format("%s,%s", d, s);
        case Form::Code20: return code(op) ? Format("0x%x", code(op)) : "";
        case Form::Break: {
            const uint high = (op >> 16) & 0x3FF, low = (op >> 6) & 0x3FF;
            if (low) return Format("0x%x,0x%x", high, low);
            return high ? Format("0x%x", high) : "";
        }
        case Form::Rd: return d;
        case Form::RsRt: return Format("%s,%s", s, t);
        case Form::DivRsRt: return Format("zero,%s,%s", s, t);
        case Form::RdRsRt: return Format("%s,%s,%s", d, s, t);
        case Form::Trap: {
            const uint c = (op >> 6) & 0x3FF;
            return c ? Format("%s,%s,0x%x", s, t, c) : Format("%s,%s", s, t);
        }
        case Form::RsTarget: return Format("%s,%x", s, BranchTarget(op, at));
        case Form::RsImm: return Format("%s,%d", s, imm);
        case Form::Index: return Format("%x", ((at + 4) & 0xF0000000u) | target(op) << 2);
        case Form::RsRtTarget: return Format("%s,%s,%x", s, t, BranchTarget(op, at));
        case Form::RtRsImm: return Format("%s,%s,%d", t, s, imm);
        case Form::RtRsUimm: return Format("%s,%s,0x%x", t, s, uimm(op));
        case Form::RtUimm: return Format("%s,0x%x", t, uimm(op));
        case Form::RtMem: return Format("%s,%d(%s)", t, imm, s);
        case Form::FtMem: return Format("$f%u,%d(%s)", ft(op), imm, s);
        case Form::RtFs: return Format("%s,$f%u", t, fs(op));
        case Form::RtCtl: return Format("%s,%s", t, ControlName(fs(op)).c_str());
        case Form::FdFsFt: return Format("$f%u,$f%u,$f%u", fd(op), fs(op), ft(op));
        case Form::FdFs: return Format("$f%u,$f%u", fd(op), fs(op));
        case Form::FsFt: return Format("%s$f%u,$f%u", Fcc((op >> 8) & 7).c_str(), fs(op), ft(op));
        case Form::Target: return Format("%s%x", Fcc((op >> 18) & 7).c_str(), BranchTarget(op, at));
        case Form::RdRs: return Format("%s,%s", d, s);
        case Form::RdRt: return Format("%s,%s", d, t);
        case Form::Ext: return Format("%s,%s,0x%x,0x%x", t, s, sa(op), rd(op) + 1);
        case Form::Ins: return Format("%s,%s,0x%x,0x%x", t, s, sa(op), rd(op) + 1 - sa(op));
        case Form::Stype: return sa(op) ? Format("0x%x", sa(op)) : "";
        case Form::CacheMem: return Format("0x%x,%d(%s)", rt(op), imm, s);
        case Form::RtIc: return Format("%s,$%u", t, rd(op));
        case Form::None: return "";
    }
    return "";
}

}  // namespace

std::string Disassemble(uint Word, uint Address) {
    const Instruction* i = Decode(Word);
    if (!i) return Format(".word\t0x%x", Word);
    std::string text = Alias(*i, Word, Address);
    if (!text.empty()) return text;
    text = Operands(*i, Word, Address);
    return text.empty() ? i->mnemonic : Format("%s\t%s", i->mnemonic, text.c_str());
}
