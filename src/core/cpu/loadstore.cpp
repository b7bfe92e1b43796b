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
        case 32: t = uint(int(Read8(ea))); break;                 // LB
        case 33: t = uint(int(Read16(ea))); break;                // LH
        case 34: t = Lwl(t, ea); break;                           // LWL
        case 35: t = uint(Read32(ea)); break;                     // LW
        case 36: t = uRead8(ea); break;                           // LBU
        case 37: t = uRead16(ea); break;                          // LHU
        case 38: t = Lwr(t, ea); break;                           // LWR
        case 39: t = uRead32(ea); break;                          // LWU
        case 40: Write8(ea, static_cast<signed char>(t)); break;  // SB
        case 41: Write16(ea, static_cast<short>(t)); break;       // SH
        case 42: Swl(t, ea); break;                               // SWL
        case 43: Write32(ea, static_cast<int>(t)); break;         // SW
        case 46: Swr(t, ea); break;                               // SWR
        case 47: break;  // CACHE: there is no cache to keep, so every operation does nothing
        default: Unrecognised(op); return;
    }
    Advance();
}
