// The register file and the interpreter loop with its primary dispatch.
#include "core/cpu.h"

#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "tools/log.h"

uint regs[32];
float regsf[32];
uint HI, LO, CC;
uint PC, nPC;
uint OpCode;

namespace {

// Tells the compiler a fact the dispatch has established.
inline void Assume(bool Holds) {
    if (!Holds) __builtin_unreachable();
}

// Whether the instruction at a code index can write a general register: only
// those reset register 0 after themselves, since the others leave it as it was,
// zero. An instruction that comes to write one must be listed here.
constexpr bool WritesGpr(std::size_t index) {
    switch (index) {
        case 1: case 3:  // REGIMM's links, JAL
        case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:  // immediates
        case 17:  // MFC1, CFC1
        case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39:  // loads
        case 64 + 0: case 64 + 2: case 64 + 3: case 64 + 4: case 64 + 6: case 64 + 7:  // shifts
        case 64 + 9: case 64 + 16: case 64 + 18:  // JALR, MFHI, MFLO
        case 64 + 32: case 64 + 33: case 64 + 34: case 64 + 35:  // ADD ADDU SUB SUBU
        case 64 + 36: case 64 + 37: case 64 + 38: case 64 + 39:  // AND OR XOR NOR
        case 64 + 42: case 64 + 43: return true;  // SLT, SLTU
        default: return false;
    }
}

}  // namespace

// PC, nPC, HI and LO live in the loop's Executor while it runs and go back to the
// globals when it ends, before a successor run (SYSCALL's) or anything else can
// read them; OpCode likewise. Nothing reads them while a run executes.
//
// The loop is flattened: every group is inlined into it, and the paths that leave
// the CPU (reports, pauses, system calls) stay out of line. The dispatch is
// threaded: each opcode, and each funct of SPECIAL, has code of its own, which ends
// with the register-0 reset, the stop test, the next fetch and one jump of its own
// to the next instruction's code; the host predicts these many jumps far better
// than one shared jump. The group inlined there is told its opcode (and funct), so
// its own switch folds away to the one case.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // labels as values, which g++ and clang offer
[[gnu::flatten]] void* CPULoop() {
    static const void* const kCode[128] = {
        &&unrecognised, &&op1, &&op2, &&op3,  // 0-3 (SPECIAL, 0, is found from 64 on)
        &&op4, &&op5, &&op6, &&op7,  // 4-7
        &&op8, &&op9, &&op10, &&op11,  // 8-11
        &&op12, &&op13, &&op14, &&op15,  // 12-15
        &&unrecognised, &&op17, &&unrecognised, &&unrecognised,  // 16-19
        &&op20, &&op21, &&op22, &&op23,  // 20-23
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 24-27
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 28-31
        &&op32, &&op33, &&op34, &&op35,  // 32-35
        &&op36, &&op37, &&op38, &&op39,  // 36-39
        &&op40, &&op41, &&op42, &&op43,  // 40-43
        &&unrecognised, &&unrecognised, &&op46, &&unrecognised,  // 44-47
        &&unrecognised, &&op49, &&unrecognised, &&unrecognised,  // 48-51
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 52-55
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 56-59
        &&unrecognised, &&unrecognised, &&unrecognised, &&unrecognised,  // 60-63
        // 64-127: SPECIAL, by funct; every funct has code, whatever the group makes of it.
        &&funct0, &&funct1, &&funct2, &&funct3, &&funct4, &&funct5, &&funct6, &&funct7,
        &&funct8, &&funct9, &&funct10, &&funct11, &&funct12, &&funct13, &&funct14, &&funct15,
        &&funct16, &&funct17, &&funct18, &&funct19, &&funct20, &&funct21, &&funct22, &&funct23,
        &&funct24, &&funct25, &&funct26, &&funct27, &&funct28, &&funct29, &&funct30, &&funct31,
        &&funct32, &&funct33, &&funct34, &&funct35, &&funct36, &&funct37, &&funct38, &&funct39,
        &&funct40, &&funct41, &&funct42, &&funct43, &&funct44, &&funct45, &&funct46, &&funct47,
        &&funct48, &&funct49, &&funct50, &&funct51, &&funct52, &&funct53, &&funct54, &&funct55,
        &&funct56, &&funct57, &&funct58, &&funct59, &&funct60, &&funct61, &&funct62, &&funct63,
    };
    Executor cpu{PC, nPC, HI, LO};
    uint op = Fetch(cpu.PC);

// An instruction's code is found at its opcode, or for SPECIAL (opcode 0) at 64 +
// its funct, so that SPECIAL takes one jump like every other instruction. SPECIAL
// is the commonest opcode of compiled code, so its jump is the one laid out first.
#define VARNEK_DISPATCH()                                      \
    if (opcode(op) == 0) [[likely]] goto* kCode[64 + funct(op)]; \
    goto* kCode[opcode(op)];

    VARNEK_DISPATCH()

// Register 0's one home: whatever an instruction that can write a general register
// wrote there is undone here, so every instruction reads it as zero.
#define VARNEK_STEP(Label, Execute, Fact, Index)                             \
    Label:                                                                   \
    Assume(Fact);                                                            \
    Execute;                                                                 \
    if constexpr (WritesGpr(Index)) regs[0] = 0;                             \
    if (StopNeeded.load(std::memory_order_relaxed)) [[unlikely]] goto end;   \
    op = Fetch(cpu.PC);                                                      \
    VARNEK_DISPATCH()
#define VARNEK_OPCODE(N, Group) VARNEK_STEP(op##N, cpu.Group(op), op >> 26 == N, N)
#define VARNEK_FUNCT(N) \
    VARNEK_STEP(funct##N, cpu.ExecSpecial(op), op >> 26 == 0 && funct(op) == N, 64 + N)

    VARNEK_OPCODE(1, ExecRegimm)
    VARNEK_OPCODE(2, ExecJump)
    VARNEK_OPCODE(3, ExecJump)
    VARNEK_OPCODE(4, ExecBranch)
    VARNEK_OPCODE(5, ExecBranch)
    VARNEK_OPCODE(6, ExecBranch)
    VARNEK_OPCODE(7, ExecBranch)
    VARNEK_OPCODE(8, ExecImmediate)
    VARNEK_OPCODE(9, ExecImmediate)
    VARNEK_OPCODE(10, ExecImmediate)
    VARNEK_OPCODE(11, ExecImmediate)
    VARNEK_OPCODE(12, ExecImmediate)
    VARNEK_OPCODE(13, ExecImmediate)
    VARNEK_OPCODE(14, ExecImmediate)
    VARNEK_OPCODE(15, ExecImmediate)
    VARNEK_OPCODE(17, ExecCop1)
    VARNEK_OPCODE(20, ExecBranch)
    VARNEK_OPCODE(21, ExecBranch)
    VARNEK_OPCODE(22, ExecBranch)
    VARNEK_OPCODE(23, ExecBranch)
    VARNEK_OPCODE(32, ExecLoadStore)
    VARNEK_OPCODE(33, ExecLoadStore)
    VARNEK_OPCODE(34, ExecLoadStore)
    VARNEK_OPCODE(35, ExecLoadStore)
    VARNEK_OPCODE(36, ExecLoadStore)
    VARNEK_OPCODE(37, ExecLoadStore)
    VARNEK_OPCODE(38, ExecLoadStore)
    VARNEK_OPCODE(39, ExecLoadStore)
    VARNEK_OPCODE(40, ExecLoadStore)
    VARNEK_OPCODE(41, ExecLoadStore)
    VARNEK_OPCODE(42, ExecLoadStore)
    VARNEK_OPCODE(43, ExecLoadStore)
    VARNEK_OPCODE(46, ExecLoadStore)
    VARNEK_OPCODE(49, ExecLwc1)
    VARNEK_STEP(unrecognised, Unrecognised(op), true, 0)
    VARNEK_FUNCT(0) VARNEK_FUNCT(1) VARNEK_FUNCT(2) VARNEK_FUNCT(3) VARNEK_FUNCT(4)
    VARNEK_FUNCT(5) VARNEK_FUNCT(6) VARNEK_FUNCT(7) VARNEK_FUNCT(8) VARNEK_FUNCT(9)
    VARNEK_FUNCT(10) VARNEK_FUNCT(11) VARNEK_FUNCT(12) VARNEK_FUNCT(13) VARNEK_FUNCT(14)
    VARNEK_FUNCT(15) VARNEK_FUNCT(16) VARNEK_FUNCT(17) VARNEK_FUNCT(18) VARNEK_FUNCT(19)
    VARNEK_FUNCT(20) VARNEK_FUNCT(21) VARNEK_FUNCT(22) VARNEK_FUNCT(23) VARNEK_FUNCT(24)
    VARNEK_FUNCT(25) VARNEK_FUNCT(26) VARNEK_FUNCT(27) VARNEK_FUNCT(28) VARNEK_FUNCT(29)
    VARNEK_FUNCT(30) VARNEK_FUNCT(31) VARNEK_FUNCT(32) VARNEK_FUNCT(33) VARNEK_FUNCT(34)
    VARNEK_FUNCT(35) VARNEK_FUNCT(36) VARNEK_FUNCT(37) VARNEK_FUNCT(38) VARNEK_FUNCT(39)
    VARNEK_FUNCT(40) VARNEK_FUNCT(41) VARNEK_FUNCT(42) VARNEK_FUNCT(43) VARNEK_FUNCT(44)
    VARNEK_FUNCT(45) VARNEK_FUNCT(46) VARNEK_FUNCT(47) VARNEK_FUNCT(48) VARNEK_FUNCT(49)
    VARNEK_FUNCT(50) VARNEK_FUNCT(51) VARNEK_FUNCT(52) VARNEK_FUNCT(53) VARNEK_FUNCT(54)
    VARNEK_FUNCT(55) VARNEK_FUNCT(56) VARNEK_FUNCT(57) VARNEK_FUNCT(58) VARNEK_FUNCT(59)
    VARNEK_FUNCT(60) VARNEK_FUNCT(61) VARNEK_FUNCT(62) VARNEK_FUNCT(63)
#undef VARNEK_FUNCT
#undef VARNEK_OPCODE
#undef VARNEK_STEP
#undef VARNEK_DISPATCH

end:
    // Whatever this loop stored may have changed translated code.
    InvalidateTranslations(mmem_base, mmem_mask + 1);
    PC = cpu.PC;
    nPC = cpu.nPC;
    HI = cpu.HI;
    LO = cpu.LO;
    OpCode = op;
    return nullptr;
}
#pragma GCC diagnostic pop
