// Jumps, branches, traps and system calls.
//
// Every form works on N, the nPC at the time the instruction executes: the delay
// slot's address, which is the instruction's own address + 4 in straight-line code
// and a branch target when the instruction sits in a taken branch's delay slot.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/cpu/table.h"

// The link forms test rs before they write ra: the condition is evaluated by the
// caller, so with rs = 31 the branch sees the register's value before the link.
void Executor::BranchLink(uint op, bool taken) {
    regs[31] = nPC + 4;
    Branch(op, taken);
}

void Executor::BranchLikelyLink(uint op, bool taken) {
    regs[31] = nPC + 4;
    BranchLikely(op, taken);
}

// J and JAL keep the top 4 bits of N: the jump stays in the delay slot's 256 MiB region.
void Executor::Jump(uint op) {
    const uint n = nPC;
    PC = n;
    nPC = (n & 0xF0000000u) | (target(op) << 2);
}

void Executor::ExecRegimm(uint op) {
    const uint s = regs[rs(op)];
    switch (rt(op)) {
        case In(Group::Regimm, Instr::BLTZ): Branch(op, sgn(s) < 0); break;
        case In(Group::Regimm, Instr::BGEZ): Branch(op, sgn(s) >= 0); break;
        case In(Group::Regimm, Instr::BLTZL): BranchLikely(op, sgn(s) < 0); break;
        case In(Group::Regimm, Instr::BGEZL): BranchLikely(op, sgn(s) >= 0); break;
        case In(Group::Regimm, Instr::TGEI): ExecTrap(sgn(s) >= sgn(simm(op))); break;
        case In(Group::Regimm, Instr::TGEIU): ExecTrap(s >= simm(op)); break;
        case In(Group::Regimm, Instr::TLTI): ExecTrap(sgn(s) < sgn(simm(op))); break;
        case In(Group::Regimm, Instr::TLTIU): ExecTrap(s < simm(op)); break;
        case In(Group::Regimm, Instr::TEQI): ExecTrap(s == simm(op)); break;
        case In(Group::Regimm, Instr::TNEI): ExecTrap(s != simm(op)); break;
        case In(Group::Regimm, Instr::BLTZAL): BranchLink(op, sgn(s) < 0); break;
        case In(Group::Regimm, Instr::BGEZAL): BranchLink(op, sgn(s) >= 0); break;
        case In(Group::Regimm, Instr::BLTZALL): BranchLikelyLink(op, sgn(s) < 0); break;
        case In(Group::Regimm, Instr::BGEZALL): BranchLikelyLink(op, sgn(s) >= 0); break;
        default: Unrecognised(op); break;
    }
}

void Executor::ExecJump(uint op) {
    switch (opcode(op)) {
        case OpcodeOf(Instr::J): Jump(op); break;
        case OpcodeOf(Instr::JAL):
            regs[31] = nPC + 4;
            Jump(op);
            break;  // JAL
        default: Unrecognised(op); break;
    }
}

// BLEZ, BGTZ and their likely forms ignore the rt field.
void Executor::ExecBranch(uint op) {
    const uint s = regs[rs(op)], t = regs[rt(op)];
    switch (opcode(op)) {
        case OpcodeOf(Instr::BEQ): Branch(op, s == t); break;
        case OpcodeOf(Instr::BNE): Branch(op, s != t); break;
        case OpcodeOf(Instr::BLEZ): Branch(op, sgn(s) <= 0); break;
        case OpcodeOf(Instr::BGTZ): Branch(op, sgn(s) > 0); break;
        case OpcodeOf(Instr::BEQL): BranchLikely(op, s == t); break;
        case OpcodeOf(Instr::BNEL): BranchLikely(op, s != t); break;
        case OpcodeOf(Instr::BLEZL): BranchLikely(op, sgn(s) <= 0); break;
        case OpcodeOf(Instr::BGTZL): BranchLikely(op, sgn(s) > 0); break;
        default: Unrecognised(op); break;
    }
}

void Executor::ExecJr(uint op) {
    const uint target = regs[rs(op)];
    PC = nPC;
    nPC = target;
}

void Executor::ExecJalr(uint op) {
    const uint target = regs[rs(op)];  // read before the link, which may name the same register
    const uint n = nPC;
    regs[rd(op)] = n + 4;
    PC = n;
    nPC = target;
}

void Executor::ExecSyscall(uint op) {
    Advance();
    PauseCPU();
    SysCall(code(op));
}

// Nothing is reported; the code field goes only to the record of the pause.
void Executor::ExecBreak(uint op) {
    const uint at = PC;
    Advance();
    PauseFor(PauseCause::Break, at, op);
}

// A later run continues after the trap.
void Executor::ExecTrap(bool Condition) {
    const uint at = PC;
    Advance();
    if (Condition) PauseFor(PauseCause::Trap, at, 0);
}

// No interrupt controller is modelled: MFIC reads 0 and MTIC is ignored. HALT, which
// waits for an interrupt, goes straight on.
void Executor::ExecSpecial2(uint op) {
    switch (funct(op)) {
        case In(Group::Special2, Instr::HALT): break;
        case In(Group::Special2, Instr::MFIC): regs[rt(op)] = 0; break;
        case In(Group::Special2, Instr::MTIC): break;
        default: Unrecognised(op); return;
    }
    Advance();
}
