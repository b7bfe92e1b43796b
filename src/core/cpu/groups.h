// The instruction groups that the loop's primary dispatch hands a word to. Each
// group decodes the rest of the word in one switch; encodings it does not know go
// to Unrecognised.
#pragma once

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/table.h"
#include "core/memory.h"
#include "types.h"

// The loop's own copy of PC, nPC, HI and LO, with the groups as its members. The
// loop keeps its Executor in registers once the groups are inlined into it (nothing
// takes its address), and writes the four back when it ends; inside the members,
// PC, nPC, HI and LO name this copy.
struct Executor {
    uint PC, nPC;
    uint HI, LO;

    void ExecSpecial(uint op);     // opcode 0, by funct (arithmetic.cpp)
    void ExecRegimm(uint op);      // opcode 1, by rt (control.cpp)
    void ExecJump(uint op);        // opcodes 2-3 (control.cpp)
    void ExecBranch(uint op);      // opcodes 4-7, 20-23 (control.cpp)
    void ExecImmediate(uint op);   // opcodes 8-15 (arithmetic.cpp)
    void ExecCop1(uint op);        // opcode 17 (fpu.cpp)
    void ExecSpecial2(uint op);    // opcode 28, the console CPU's own, by funct (control.cpp)
    void ExecSpecial3(uint op);    // opcode 31, bit fields and byte shuffles (arithmetic.cpp)
    void ExecLoadStore(uint op);   // opcodes 32-47 (loadstore.cpp)
    void ExecCop1Memory(uint op);  // opcodes 49 and 57 (fpu.cpp)

    // The primary dispatch: the group that runs each opcode the table names. The
    // loop tells it the opcode, so it folds to the one call.
    void ExecPrimary(uint op) {
        switch (opcode(op)) {
            case OpcodeOf(Group::Special): ExecSpecial(op); break;
            case OpcodeOf(Group::Regimm): ExecRegimm(op); break;
            case OpcodeOf(Instr::J):
            case OpcodeOf(Instr::JAL): ExecJump(op); break;
            case OpcodeOf(Instr::BEQ):
            case OpcodeOf(Instr::BNE):
            case OpcodeOf(Instr::BLEZ):
            case OpcodeOf(Instr::BGTZ):
            case OpcodeOf(Instr::BEQL):
            case OpcodeOf(Instr::BNEL):
            case OpcodeOf(Instr::BLEZL):
            case OpcodeOf(Instr::BGTZL): ExecBranch(op); break;
            case OpcodeOf(Instr::ADDI):
            case OpcodeOf(Instr::ADDIU):
            case OpcodeOf(Instr::SLTI):
            case OpcodeOf(Instr::SLTIU):
            case OpcodeOf(Instr::ANDI):
            case OpcodeOf(Instr::ORI):
            case OpcodeOf(Instr::XORI):
            case OpcodeOf(Instr::LUI): ExecImmediate(op); break;
            case OpcodeOf(Group::Cop1S): ExecCop1(op); break;
            case OpcodeOf(Group::Special2): ExecSpecial2(op); break;
            case OpcodeOf(Group::Special3): ExecSpecial3(op); break;
            case OpcodeOf(Instr::LWC1):
            case OpcodeOf(Instr::SWC1): ExecCop1Memory(op); break;
            default: ExecLoadStore(op); break;  // the integer loads and stores, CACHE
        }
    }

    // Control-flow members of the SPECIAL group, dispatched from its switch.
    void ExecJr(uint op);
    void ExecJalr(uint op);
    void ExecSyscall(uint op);
    void ExecBreak(uint op);
    void ExecTrap(bool Condition);  // advances, then pauses if Condition holds

    // The products and quotients of the SPECIAL group, into HI and LO (arithmetic.cpp).
    void Mult(uint op);
    void Multu(uint op);
    void Div(uint op);
    void Divu(uint op);
    void MultiplyAdd(uint op);  // MADD, MADDU, MSUB, MSUBU

    // The forms the groups share (control.cpp, fpu.cpp).
    void BranchLink(uint op, bool taken);
    void BranchLikelyLink(uint op, bool taken);
    void Jump(uint op);
    void ExecBc1(uint op);

    // The sequential advance, which almost every instruction ends with.
    void Advance() {
        PC = nPC;
        nPC += 4;
    }

    // Branches, integer and floating-point: PC goes to the delay slot, nPC to the
    // target or past the delay slot.
    void Branch(uint op, bool taken) {
        const uint n = nPC;
        PC = n;
        nPC = taken ? n + (simm(op) << 2) : n + 4;
    }

    // Not taken, a likely branch skips its delay slot.
    void BranchLikely(uint op, bool taken) {
        if (taken) {
            Branch(op, true);
            return;
        }
        PC = nPC + 4;
        nPC += 8;
    }
};

// Reports the word and changes no register, PC or nPC; under StopOnFault it also
// pauses the CPU (cpu/faults.cpp).
void Unrecognised(uint op);

// The conversions of a single to a signed word (cpu/fpu.cpp; the translator calls
// them too). A NaN, an infinity or a result outside the signed 32-bit range gives
// 0x7FFFFFFF, for either sign: the MIPS default result of an invalid conversion.
uint CeilWord(float f);   // CEIL.W.S: toward plus infinity
uint FloorWord(float f);  // FLOOR.W.S: toward minus infinity
uint TruncWord(float f);  // TRUNC.W.S: toward zero
uint RoundWord(float f);  // ROUND.W.S and CVT.W.S: to nearest, ties to even

// The bit-field and byte operations of MIPS32r2 and the console CPU, shared by the
// interpreter and the translator's calls (cpu/arithmetic.cpp).
uint ExtractField(uint Rs, uint Pos, uint Size);
uint InsertField(uint Rt, uint Rs, uint Pos, uint Msb);
uint ReverseBits(uint V);

// Records why the CPU pauses itself in LastPause, then pauses it.
void PauseFor(PauseCause Cause, uint Address, uint Word);

// The fetch of the word at PC: main memory inline, as uRead32 reads it; anywhere
// else out of line, where StopOnFault looks at the address.
uint FetchOutsideMain(uint Address);
inline uint Fetch(uint Address) {
    if (const uint offset = Address - mmem_base; offset <= mmem_mask) [[likely]]
        return memory_detail::loadLE<std::uint32_t>(mmem + offset);
    return FetchOutsideMain(Address);
}

// The shifts of 32-bit words, with b the count from 0 to 31 (only its low 5 bits
// are used). The shifts work on the unsigned pattern, so none of them is undefined.
inline int SLL(int a, int b) { return static_cast<int>(static_cast<uint>(a) << (b & 31)); }
inline int SRL(int a, int b) { return static_cast<int>(static_cast<uint>(a) >> (b & 31)); }
// Right shift of a negative int is arithmetic since C++20.
inline int SRA(int a, int b) { return a >> (b & 31); }
