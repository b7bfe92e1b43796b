// One instruction through the interpreter's groups, for the words the translator
// leaves to it: the same group members the loop inlines, with the same primary
// dispatch, so both engines share every instruction's meaning.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/jit/jit.h"

void InterpretWord(uint Op) {
    Executor cpu{PC, nPC, HI, LO};
    switch (opcode(Op)) {
        case 0: cpu.ExecSpecial(Op); break;
        case 1: cpu.ExecRegimm(Op); break;
        case 2:
        case 3: cpu.ExecJump(Op); break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 20:
        case 21:
        case 22:
        case 23: cpu.ExecBranch(Op); break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: cpu.ExecImmediate(Op); break;
        case 17: cpu.ExecCop1(Op); break;
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 40:
        case 41:
        case 42:
        case 43:
        case 46: cpu.ExecLoadStore(Op); break;
        case 49: cpu.ExecLwc1(Op); break;
        default: Unrecognised(Op); break;
    }
    regs[0] = 0;
    PC = cpu.PC;
    nPC = cpu.nPC;
    HI = cpu.HI;
    LO = cpu.LO;
    OpCode = Op;
}
