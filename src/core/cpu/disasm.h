// Instruction words as text, in the syntax of GNU objdump for MIPS32 (its aliases
// nop, move, li, b, negu and the rest included), from the instruction table.
#pragma once

#include <string>

#include "types.h"

// The text of the word at Address: mnemonic, a tab and the operands, branch and
// jump targets as plain hexadecimal addresses; ".word\t0x..." for a word the core
// does not recognise.
std::string Disassemble(uint Word, uint Address);
