#include "corewrapper.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/cpu.h"
#include "core/loader.h"
#include "tools/functions.h"
#include "tools/log.h"

bool PSPInit() {
    printevent("Init PSP");
    return true;
}

bool PSPReset() {
    InitCPU();
    StopCPU();
    return true;
}

namespace {

// Keeps loads apart from one another and from a start's look at the loaded flag.
std::mutex LoadLock;

// A run exists from RunCPU until its loop has ended (SYSCALL hands over to the
// next run without a gap). Starting another then would put a second CPU thread
// on the same guest state.
bool StartUnlessRunning() {
    if (RunCPUUnlessRunning()) return true;
    printerror("Cannot start CPU. CPU already running");
    return false;
}

}  // namespace

bool PSPStart() {
    printevent("Starting PSP");
    std::unique_lock load(LoadLock);
    if (!GetLoaded()) {
        printerror("No Rom Loaded");
        return false;
    }
    load.unlock();
    return StartUnlessRunning();
}

// A run is counted across SYSCALL's hand-over to its continuation, where the state
// reads paused for a moment: the pause is for it too.
bool PSPPause() {
    if (GetCPUState() == 1 || !CPUStopped.load()) {
        printevent("Pausing CPU");
        PauseCPU();
    } else {
        printerror("Cannot pause CPU. CPU not running");
    }
    return true;
}

bool PSPResume() {
    printevent("Resuming CPU activity");
    StartUnlessRunning();
    return true;
}

bool LoadFile(const char* path) {
    std::lock_guard load(LoadLock);
    return LoadAndDecodeFile(path, 2);
}

uint GetProgramCounter() { return 0x08000000; }

uint GetCPURegister(int) { return 0; }

void GetCPURegisterText(int, char* dest) { std::snprintf(dest, 11, "0x%08X", 0u); }

void GetCPUCode(uint, char* pclist, char* operation, char* opcode, char* comment) {
    std::memcpy(pclist, "00000000", 9);
    std::memcpy(operation, "XXXXXXXX", 9);
    std::memcpy(opcode, "00000000", 9);
    std::memcpy(comment, "XXXXXXXX", 9);
}

const char* DisasmCode(uint) { return "00000000 XXXXXX 00000000 XXXXXXXXXXXXXXXXXXXX"; }

void MemDump(uint, char* hexdump, char* asciidump, int mode) {
    const char* hex = MemDumpToAscii(nullptr, mode);
    if (!*hex) return;
    std::memcpy(hexdump, hex, std::strlen(hex) + 1);
    const char* chars = mode == 0 ? "........" : "................";
    std::memcpy(asciidump, chars, std::strlen(chars) + 1);
}

uint GetBase() { return 0x08000000; }
