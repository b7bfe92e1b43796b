#include "tools/log.h"

#include <cstdio>
#include <string>

#include "tools/console.h"

namespace {

// One fwrite per message and a flush: stdio locks the stream for the call, so a
// message is never interleaved with another thread's, and it reaches a pipe at once.
void emit(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string hex(uint value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(value));
    return digits;
}

}  // namespace

void printevent(const char* EventString) { emit(std::string("EVENT : ") + EventString + "\n"); }

void printerror(const char* ErrorString) { emit(std::string("ERROR : ") + ErrorString + "\n"); }

void printfact(const char* String) { emit(std::string(String) + "\n"); }

void printbool(const char* BoolString, int retVal) {
    emit(std::string("ACTION: ") + BoolString + " - " + (retVal ? "success" : "failure"));
}

void printsyscall(uint Code) { emit("EVENT : SysCall: " + hex(Code)); }

void printunknowninst(uint OpCode) { emit("ERROR : Unknown Instruction: " + hex(OpCode)); }

char getsinglechar() { return static_cast<char>(ReadConsoleKey()); }
