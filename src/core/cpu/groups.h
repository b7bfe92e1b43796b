// The instruction groups that the loop's primary dispatch hands a word to. Each
// group decodes the rest of the word in one switch; encodings it does not know go
// to Unrecognised.
#pragma once

#include "types.h"

void ExecSpecial(uint op);    // opcode 0, by funct (arithmetic.cpp)
void ExecRegimm(uint op);     // opcode 1, by rt (control.cpp)
void ExecJump(uint op);       // opcodes 2-3 (control.cpp)
void ExecBranch(uint op);     // opcodes 4-7, 20-23 (control.cpp)
void ExecImmediate(uint op);  // opcodes 8-15 (arithmetic.cpp)
void ExecCop1(uint op);       // opcode 17 (fpu.cpp)
void ExecLoadStore(uint op);  // opcodes 32-46 (loadstore.cpp)
void ExecLwc1(uint op);       // opcode 49 (fpu.cpp)

// Control-flow members of the SPECIAL group, dispatched from its switch.
void ExecJr(uint op);
void ExecJalr(uint op);
void ExecSyscall(uint op);
void ExecBreak(uint op);

// Reports the word and changes no register, PC or nPC.
void Unrecognised(uint op);
