#include "runner/gdb/decode.h"

#include "core/cpu/fields.h"

// The unaligned forms touch part of the aligned word: LWL and LWR read all of it,
// SWL writes from its start up to the address, SWR from the address to its end.
std::optional<MemoryAccess> AccessOf(uint Op, const uint* Regs) {
    const uint ea = Regs[rs(Op)] + simm(Op), aligned = ea & ~3u, k = ea & 3;
    switch (Op >> 26) {
        case 32: return MemoryAccess{ea, 1, false};          // LB
        case 33: return MemoryAccess{ea, 2, false};          // LH
        case 34: return MemoryAccess{aligned, 4, false};     // LWL
        case 35: return MemoryAccess{ea, 4, false};          // LW
        case 36: return MemoryAccess{ea, 1, false};          // LBU
        case 37: return MemoryAccess{ea, 2, false};          // LHU
        case 38: return MemoryAccess{aligned, 4, false};     // LWR
        case 39: return MemoryAccess{ea, 4, false};          // LWU
        case 40: return MemoryAccess{ea, 1, true};           // SB
        case 41: return MemoryAccess{ea, 2, true};           // SH
        case 42: return MemoryAccess{aligned, k + 1, true};  // SWL
        case 43: return MemoryAccess{ea, 4, true};           // SW
        case 46: return MemoryAccess{ea, 4 - k, true};       // SWR
        case 49: return MemoryAccess{ea, 4, false};          // LWC1
        default: return std::nullopt;
    }
}

bool PausesGuest(uint Op, const uint* Regs) {
    const uint s = Regs[rs(Op)], t = Regs[rt(Op)], imm = simm(Op);
    if (Op >> 26 == 0) {
        switch (Op & 63) {
            case 13: return true;              // BREAK
            case 48: return sgn(s) >= sgn(t);  // TGE
            case 49: return s >= t;            // TGEU
            case 50: return sgn(s) < sgn(t);   // TLT
            case 51: return s < t;             // TLTU
            case 52: return s == t;            // TEQ
            case 54: return s != t;            // TNE
            default: return false;
        }
    }
    if (Op >> 26 == 1) {
        switch (rt(Op)) {
            case 8: return sgn(s) >= sgn(imm);  // TGEI
            case 9: return s >= imm;            // TGEIU
            case 10: return sgn(s) < sgn(imm);  // TLTI
            case 11: return s < imm;            // TLTIU
            case 12: return s == imm;           // TEQI
            case 14: return s != imm;           // TNEI
            default: return false;
        }
    }
    return false;
}

bool IsSyscall(uint Op) { return Op >> 26 == 0 && (Op & 63) == 12; }
