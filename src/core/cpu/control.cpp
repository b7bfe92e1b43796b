// Jumps, branches, traps and system calls.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"

namespace {

// Sets PC to the delay slot and nPC to the target or past the delay slot.
void Branch(uint op, bool taken) {
    const uint n = nPC;
    PC = n;
    nPC = taken ? n + (simm(op) << 2) : n + 4;
}

}  // namespace

void ExecRegimm(uint op) { Unrecognised(op); }

void ExecJump(uint op) {
    const uint n = nPC;
    if (opcode(op) == 3) regs[31] = n + 4;  // JAL
    PC = n;
    nPC = (n & 0xF0000000u) | (target(op) << 2);
}

void ExecBranch(uint op) {
    switch (opcode(op)) {
        case 4: Branch(op, regs[rs(op)] == regs[rt(op)]); break;  // BEQ
        case 5: Branch(op, regs[rs(op)] != regs[rt(op)]); break;  // BNE
        default: Unrecognised(op); break;
    }
}

void ExecJr(uint op) {
    const uint target = regs[rs(op)];
    PC = nPC;
    nPC = target;
}

void ExecJalr(uint op) {
    const uint target = regs[rs(op)];  // read before the link, which may name the same register
    const uint n = nPC;
    regs[rd(op)] = n + 4;
    PC = n;
    nPC = target;
}

void ExecSyscall(uint op) {
    Advance();
    PauseCPU();
    SysCall(code(op));
}

void ExecBreak(uint) {
    Advance();
    PauseCPU();
}
