// The core facade: what the program entry and the window use to drive and
// inspect the core.
#pragma once

#include "tools/functions.h"  // MemDumpToAscii, with the queries
#include "types.h"

// Run control and loading.
bool PSPInit();
bool PSPReset();
bool PSPStart();
bool PSPPause();
bool PSPResume();
bool LoadFile(const char* path);

// Debug queries for the window's panes. They return fixed placeholder values and
// texts that fix the calls and widths the panes lay out; none reads the CPU or
// guest memory. Buffer sizes are given beside each.
uint GetProgramCounter();
uint GetCPURegister(int index);
void GetCPURegisterText(int index, char* dest);  // dest: 11 characters
void GetCPUCode(uint pc, char* pclist, char* operation, char* opcode,
                char* comment);  // 9, 32, 9 and 32 characters
const char* DisasmCode(uint opcode);
void MemDump(uint address, char* hexdump, char* asciidump,
             int mode);  // 24/9 (mode 0), 48/17 (mode 1)
uint GetBase();
