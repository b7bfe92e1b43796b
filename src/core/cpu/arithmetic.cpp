// Integer arithmetic, logic and shifts: the SPECIAL group and the immediate operations.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"

void ExecSpecial(uint op) {
    switch (funct(op)) {
        case 0: regs[rd(op)] = regs[rt(op)] << sa(op); Advance(); break;  // SLL
        case 8: ExecJr(op); break;
        case 9: ExecJalr(op); break;
        case 12: ExecSyscall(op); break;
        case 13: ExecBreak(op); break;
        case 33: regs[rd(op)] = regs[rs(op)] + regs[rt(op)]; Advance(); break;  // ADDU
        default: Unrecognised(op); break;
    }
}

void ExecImmediate(uint op) {
    switch (opcode(op)) {
        case 9: regs[rt(op)] = regs[rs(op)] + simm(op); Advance(); break;  // ADDIU
        case 13: regs[rt(op)] = regs[rs(op)] | uimm(op); Advance(); break;  // ORI
        case 15: regs[rt(op)] = uimm(op) << 16; Advance(); break;          // LUI
        default: Unrecognised(op); break;
    }
}
