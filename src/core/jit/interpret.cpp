// One instruction through the interpreter's groups, for the words the translator
// leaves to it: the primary dispatch the loop inlines, so both engines share every
// instruction's meaning.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/jit/jit.h"

void InterpretWord(uint Op) {
    Executor cpu{PC, nPC, HI, LO};
    cpu.ExecPrimary(Op);
    regs[0] = 0;
    PC = cpu.PC;
    nPC = cpu.nPC;
    HI = cpu.HI;
    LO = cpu.LO;
    OpCode = Op;
}
