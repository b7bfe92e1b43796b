// The graphics engine: the display-list processor over guest memory and the
// software renderer that draws into video memory.
//
// A display list is a run of 32-bit words in guest memory, each an 8-bit command
// and a 24-bit argument. GeRun walks one list from its current address, storing
// every command's argument in the register file and carrying out the commands
// that act (drawing, jumps and calls, block transfers), until the list reaches its
// stall address, ends, or has an event for the system to handle. Lists run on the
// CPU thread, at once, so a run is a function of guest memory and the calls made.
//
// The engine's state (registers, matrices, palette, budget) is module state,
// saved and restored as bytes with the rest of a snapshot; a list's own position
// and call stack live in its GeList, kept by whoever queued it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "types.h"

// Calls and signal calls nest at most this deep; one more stops the list.
inline constexpr uint kGeCallDepth = 32;
// Commands one frame may execute over all lists; more stops the list that asks.
inline constexpr std::uint64_t kGeFrameBudget = 10'000'000;

// The address a list, vertex, texture or transfer command names, with the
// processor's view of memory: the uncached and kernel mirrors (0x40000000,
// 0x80000000, 0xA0000000 bits) name the same bytes as the plain address.
constexpr uint GeAddress(uint Address) { return Address & 0x1FFFFFFF; }

struct GeCallFrame {
    uint ret;     // the address after the CALL
    uint offset;  // OFFSET_ADDR's value at the call, restored by RET
    uint base;    // BASE's value at the call
};

struct GeList {
    uint pc = 0;     // the next command's address
    uint stall = 0;  // the list stops before the command here; 0: no stall address
    uint depth = 0;  // frames in use
    GeCallFrame stack[kGeCallDepth] = {};
    uint signalWord = 0;  // the SIGNAL met before END, if any (0 for none)
    uint finishWord = 0;  // the FINISH met before END, if any (0 for none)
};

enum class GeStop : std::uint8_t {
    Stall,   // pc reached the stall address: run again when it moves
    Finish,  // FINISH then END: the list is done; arg is FINISH's argument
    Signal,  // SIGNAL then END with a handler behaviour: run the signal handler with
             // arg (the signal's 16-bit value), then run the list again to go on
    Pause,   // SIGNAL with the pause behaviour: the list waits for a continue
    Done,    // END without FINISH: the list is done
    Fault,   // the list cannot go on (address outside memory, call depth, budget)
};

struct GeOutcome {
    GeStop stop;
    uint arg = 0;
};

// Walks List from List.pc. Every command executed counts against the frame budget.
GeOutcome GeRun(GeList& List);

// Back to the state at power-on: registers zero, identity matrices, no budget used,
// no unimplemented commands noted.
void GeReset();
// A new frame (a vertical blank): the command budget starts again.
void GeNewFrame();

// The last word each command wrote (sceGeGetCmd), 0 before any.
uint GeGetCommand(uint Command);
// A matrix as the engine holds it (sceGeGetMtx): kind 0-7 a bone matrix, 8 world,
// 9 view, 10 projection, 11 texture generation; 12 floats, or 16 for projection.
// Returns the count, 0 for an unknown kind.
uint GeGetMatrix(uint Kind, float* Out);

// The registers, matrices and addresses as the 512 words of the system's saved
// context (sceGeSaveContext), and back.
inline constexpr uint kGeContextWords = 512;
void GeSaveContext(uint* Words);
void GeRestoreContext(const uint* Words);

// The engine's state as bytes, and back; false (state unchanged) for bytes that are
// not a saved state of this build.
std::vector<std::uint8_t> GeSaveState();
bool GeLoadState(const std::uint8_t* Bytes, std::size_t Length);

// Commands (or a command's feature) met that the renderer does not carry out, with
// how often, in command order. The first meeting of each prints a line.
struct GeUnimplemented {
    uint command;
    std::string what;
    std::uint64_t count;
};
std::vector<GeUnimplemented> GeUnimplementedCommands();

// While set, every command executed appends one line to *Out: its address, word and
// meaning. Null stops the dump.
void GeSetDump(std::string* Out);

// Commands executed since the reset, over all frames.
std::uint64_t GeCommandsExecuted();
