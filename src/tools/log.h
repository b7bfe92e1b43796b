// Console log: every report of the program goes to standard output through these.
// Each call is a single write that is flushed at once, so that lines from the
// console, window and CPU threads appear whole and in the order they were made.
#pragma once

#include "types.h"

void printevent(const char* EventString);            // "EVENT : %s\n"
void printerror(const char* ErrorString);            // "ERROR : %s\n"
void printfact(const char* String);                  // "%s\n"
void printbool(const char* BoolString, int retVal);  // "ACTION: %s - success|failure", no newline
void printsyscall(uint Code);                        // "EVENT : SysCall: %x", no newline
void printunknowninst(uint OpCode);  // "ERROR : Unknown Instruction: %x", no newline

// Blocks until one key arrives on the console (tools/console.h); end of input returns as well.
char getsinglechar();
