// Loads and stores.
//
// The effective address is base + the sign-extended offset, wrapping modulo 2^32.
// Halfword and word accesses go to the exact byte address, aligned or not. The
// unaligned-word forms work on the aligned word that holds the address, the way a
// little-endian MIPS defines them: with k the byte's place in its word, LWL and SWL
// move the k+1 high bytes of the register, LWR and SWR its 4-k low bytes.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/cpu/table.h"
#include "core/memory.h"

namespace {

// The k+1 low bytes of the aligned word replace the register's k+1 high bytes.
uint Lwl(uint reg, uint ea) {
    const uint k = ea & 3, w = uRead32(ea - k);
    return (reg & (0x00FFFFFFu >> (8 * k))) | (w << (24 - 8 * k));
}

// The 4-k high bytes of the aligned word replace the register's 4-k low bytes.
uint Lwr(uint reg, uint ea) {
    const uint k = ea & 3, w = uRead32(ea - k);
    return (reg & ~(0xFFFFFFFFu >> (8 * k))) | (w >> (8 * k));
}

void StoreByte(uint address, uint value) { Write8(address, static_cast<signed char>(value)); }

// The register's k+1 high bytes go to the aligned address up to ea.
void Swl(uint reg, uint ea) {
    const uint k = ea & 3;
    for (uint i = 0; i <= k; ++i) StoreByte(ea - k + i, reg >> (8 * (3 - k + i)));
}

// The register's 4-k low bytes go to ea up to the end of the aligned word.
void Swr(uint reg, uint ea) {
    const uint k = ea & 3;
    for (uint i = 0; i < 4 - k; ++i) StoreByte(ea + i, reg >> (8 * i));
}

}  // namespace

void Executor::ExecLoadStore(uint op) {
    const uint ea = regs[rs(op)] + simm(op);  // the base is read before rt is written
    uint& t = regs[rt(op)];
    switch (opcode(op)) {
        case OpcodeOf(Instr::LB): t = uint(int(Read8(ea))); break;
        case OpcodeOf(Instr::LH): t = uint(int(Read16(ea))); break;
        case OpcodeOf(Instr::LWL): t = Lwl(t, ea); break;
        case OpcodeOf(Instr::LW): t = uint(Read32(ea)); break;
        case OpcodeOf(Instr::LBU): t = uRead8(ea); break;
        case OpcodeOf(Instr::LHU): t = uRead16(ea); break;
        case OpcodeOf(Instr::LWR): t = Lwr(t, ea); break;
        case OpcodeOf(Instr::LWU): t = uRead32(ea); break;
        case OpcodeOf(Instr::SB): Write8(ea, static_cast<signed char>(t)); break;
        case OpcodeOf(Instr::SH): Write16(ea, static_cast<short>(t)); break;
        case OpcodeOf(Instr::SWL): Swl(t, ea); break;
        case OpcodeOf(Instr::SW): Write32(ea, static_cast<int>(t)); break;
        case OpcodeOf(Instr::SWR): Swr(t, ea); break;
        case OpcodeOf(Instr::CACHE):
            break;  // there is no cache to keep, so every operation does nothing
        default: Unrecognised(op); return;
    }
    Advance();
}
