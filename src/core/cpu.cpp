// The register file and the interpreter loop with its primary dispatch.
#include "core/cpu.h"

#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/cpu/table.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "tools/log.h"

uint regs[32];
float regsf[32];
uint HI, LO, CC;
uint PC, nPC;
uint OpCode;
std::uint64_t ExecutedInstructions = 0;

namespace {

// Tells the compiler a fact the dispatch has established.
inline void Assume(bool Holds) {
    if (!Holds) __builtin_unreachable();
}

// Whether the code of a dispatch index may leave straight-line order: a branch or
// jump, a trap, BREAK, SYSCALL (whose OS layer may switch threads), an unrecognised
// word (which stays where it is).
constexpr bool LeavesLineAt(std::size_t Index) {
    if (!DispatchedAt(Index)) return true;
    for (const Instruction& i : kInstructions)
        if (DispatchIndexOf(i) == Index && i.kind != Kind::Next) return true;
    return false;
}

// A stretch's "nothing to ask": no instruction's address is odd.
constexpr uint kNoAsk = 1;

// The page a stretch's caller said to pass through, and how many more places in it.
struct Passing {
    uint page = 0, left = 0;
};

// Whether Pc is a place to pass, and passes it if so. A taken transfer tests its
// destination here, and leaves it unasked if so: the test kept out of the code of
// the many instructions that compare where they arrive with the one to ask about,
// which it slowed.
inline bool Passes(Passing& P, uint Pc) {
    if (!P.left || Pc >> kStretchPageBits != P.page) return false;
    --P.left;
    return true;
}

// Whether a stretch ends at Pc, asking its caller unless the place is one to pass.
// Out of the loop, which asks seldom: kept in it, this cost the loop's instructions
// registers they want.
[[gnu::noinline]] bool EndsAt(StretchAnswer (*Ask)(uint), Passing& P, uint Pc) {
    if (Passes(P, Pc)) return false;
    const StretchAnswer a = Ask(Pc);
    P = {Pc >> kStretchPageBits, a.passes};
    return a.ends;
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
//
// The counted form (ExecuteCounted) is the same loop ending once Budget
// instructions have executed, and before a SYSCALL, which would start a run of its
// own. The stretch (ExecuteStretch) ends where its caller's test says, asked only
// where the next instruction is not the one after the last. Its straight-line
// instructions keep no record of their own: an instruction that may leave the line
// either asks itself (the place after it is not the one after it) or, taken, names
// its destination (askAt), which the delay slot after it asks about once it has
// arrived there; the others only compare the place they arrive at with askAt. Every
// form counts what it executes into ExecutedInstructions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // labels as values, which g++ and clang offer
namespace {

// Free: until the stop request. Counted: ExecuteCounted's. Stretch: ExecuteStretch's.
enum class LoopKind { Free, Counted, Stretch };

template <LoopKind Kind>
[[gnu::flatten]] std::uint64_t Loop(std::uint64_t Budget, StretchAnswer (*Ask)(uint) = nullptr) {
    constexpr bool Counted = Kind == LoopKind::Counted, Stretch = Kind == LoopKind::Stretch;
// The code of each dispatch index (core/cpu/table.h): 0-63 the opcodes, 64-127
// SPECIAL by funct. Every index has code; the table says what it does.
// clang-format off
#define VARNEK_128(M) \
    M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) \
    M(8) M(9) M(10) M(11) M(12) M(13) M(14) M(15) \
    M(16) M(17) M(18) M(19) M(20) M(21) M(22) M(23) \
    M(24) M(25) M(26) M(27) M(28) M(29) M(30) M(31) \
    M(32) M(33) M(34) M(35) M(36) M(37) M(38) M(39) \
    M(40) M(41) M(42) M(43) M(44) M(45) M(46) M(47) \
    M(48) M(49) M(50) M(51) M(52) M(53) M(54) M(55) \
    M(56) M(57) M(58) M(59) M(60) M(61) M(62) M(63) \
    M(64) M(65) M(66) M(67) M(68) M(69) M(70) M(71) \
    M(72) M(73) M(74) M(75) M(76) M(77) M(78) M(79) \
    M(80) M(81) M(82) M(83) M(84) M(85) M(86) M(87) \
    M(88) M(89) M(90) M(91) M(92) M(93) M(94) M(95) \
    M(96) M(97) M(98) M(99) M(100) M(101) M(102) M(103) \
    M(104) M(105) M(106) M(107) M(108) M(109) M(110) M(111) \
    M(112) M(113) M(114) M(115) M(116) M(117) M(118) M(119) \
    M(120) M(121) M(122) M(123) M(124) M(125) M(126) M(127)
// clang-format on
#define VARNEK_LABEL(N) &&slot##N,
    static const void* const kCode[kDispatchSlots] = {VARNEK_128(VARNEK_LABEL)};
#undef VARNEK_LABEL
    // A stretch's instruction in the delay slot of a taken transfer has code of its
    // own, which asks about the place it arrives at; so the others test nothing.
#define VARNEK_LABEL(N) Stretch ? &&delay##N : &&slot##N,
    static const void* const kDelayCode[kDispatchSlots] = {VARNEK_128(VARNEK_LABEL)};
#undef VARNEK_LABEL
    Executor cpu{PC, nPC, HI, LO};
    std::uint64_t executed = 0;
    uint askAt = kNoAsk;               // a stretch's: the destination of the last transfer taken
    [[maybe_unused]] uint was = 0;     // ... and the address of a transfer executing
    [[maybe_unused]] Passing passing;  // ... and where its caller said to pass
    uint op = Fetch(cpu.PC);

// SPECIAL is the commonest opcode of compiled code, so its jump is the one laid
// out first.
#define VARNEK_DISPATCH_BY(Table)    \
    if (opcode(op) == 0) [[likely]]  \
        goto* Table[64 + funct(op)]; \
    goto* Table[opcode(op)];
#define VARNEK_DISPATCH() VARNEK_DISPATCH_BY(kCode)

    VARNEK_DISPATCH()

// Register 0's one home: whatever an instruction that can write a general register
// from a field wrote there is undone here, so every instruction reads it as zero.
// Index 0 is never jumped to (SPECIAL goes by funct); it is unrecognised code.
//
// The execution of an instruction; InSlot: in the delay slot of a taken transfer of
// a stretch, which arrives at the place to ask about (askAt).
#define VARNEK_EXECUTE(N, InSlot)                                                              \
    Assume(N == 0 || (N < 64 ? opcode(op) == N##u : op >> 26 == 0 && funct(op) == N##u - 64)); \
    if constexpr (Counted && N == 64 + 12) goto end; /* SYSCALL */                             \
    if constexpr (Stretch && LeavesLineAt(N)) was = cpu.PC;                                    \
    if constexpr (DispatchedAt(N)) {                                                           \
        cpu.ExecPrimary(op);                                                                   \
    } else {                                                                                   \
        Unrecognised(op);                                                                      \
    }                                                                                          \
    if constexpr (WritesGprAt(N)) regs[0] = 0;                                                 \
    if constexpr (Counted)                                                                     \
        if (++executed == Budget) goto end;                                                    \
    if constexpr (!Counted) ++executed;                                                        \
    if constexpr (InSlot) {                                                                    \
        if (cpu.PC == askAt) {                                                                 \
            askAt = kNoAsk;                                                                    \
            if (cpu.nPC == cpu.PC + 4 && EndsAt(Ask, passing, cpu.PC)) goto end;               \
        }                                                                                      \
    }
// The stop test and the next fetch.
#define VARNEK_NEXT()                                            \
    if (StopNeeded.load(std::memory_order_relaxed)) [[unlikely]] \
        goto end;                                                \
    op = Fetch(cpu.PC);

#define VARNEK_STEP(N)                                                \
    slot##N : VARNEK_EXECUTE(N, false);                               \
    if constexpr (Stretch && LeavesLineAt(N)) {                       \
        if (cpu.nPC != cpu.PC + 4) {                                  \
            if (!Passes(passing, cpu.nPC)) {                          \
                askAt = cpu.nPC;                                      \
                VARNEK_NEXT()                                         \
                VARNEK_DISPATCH_BY(kDelayCode)                        \
            }                                                         \
        } else if (cpu.PC != was + 4 && EndsAt(Ask, passing, cpu.PC)) \
            goto end;                                                 \
    }                                                                 \
    VARNEK_NEXT()                                                     \
    VARNEK_DISPATCH()
// A transfer in a delay slot has no code of its own there: it asks for itself.
#define VARNEK_DELAY_STEP(N)                                            \
    delay##N : if constexpr (!Stretch || LeavesLineAt(N)) goto slot##N; \
    else {                                                              \
        VARNEK_EXECUTE(N, true);                                        \
        VARNEK_NEXT()                                                   \
        VARNEK_DISPATCH()                                               \
    }

    VARNEK_128(VARNEK_STEP)
    VARNEK_128(VARNEK_DELAY_STEP)
#undef VARNEK_DELAY_STEP
#undef VARNEK_STEP
#undef VARNEK_EXECUTE
#undef VARNEK_NEXT
#undef VARNEK_DISPATCH
#undef VARNEK_DISPATCH_BY
#undef VARNEK_128

end:
    ExecutedInstructions += executed;
    PC = cpu.PC;
    nPC = cpu.nPC;
    HI = cpu.HI;
    LO = cpu.LO;
    OpCode = op;
    return executed;
}

}  // namespace
#pragma GCC diagnostic pop

void* CPULoop() {
    Loop<LoopKind::Free>(0);
    return nullptr;
}

std::uint64_t ExecuteStretch(StretchAnswer (*Ask)(uint Pc)) {
    return Loop<LoopKind::Stretch>(0, Ask);
}

std::uint64_t ExecuteCounted(std::uint64_t Budget) {
    if (Budget == 0) return 0;
    StopNeeded.store(false);
    const std::uint64_t executed = Loop<LoopKind::Counted>(Budget);
    StopNeeded.store(true);
    return executed;
}
