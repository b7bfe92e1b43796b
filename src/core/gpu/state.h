// The engine's register file and what the commands load beside it: the matrices
// and the palette. Plain data, so the renderer's stages take it as an argument and a
// saved state is its bytes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/gpu/commands.h"
#include "types.h"

struct GeState {
    uint regs[256];  // the last word of each command (command in bits 24-31)
    float bones[8][12];
    float world[12], view[12], tgen[12];
    float proj[16];
    // Where the next *_DATA word goes, set by the *_NUMBER commands.
    uint boneIndex, worldIndex, viewIndex, projIndex, tgenIndex;
    std::uint8_t clut[2048];  // the palette as LOAD_CLUT copied it
    // Addresses the commands compute: VADDR and IADDR (moved on by each PRIM) and
    // the offset that OFFSET_ADDR or ORIGIN set for jumps, calls and those two.
    uint vertexAddr, indexAddr, offsetAddr;
    std::uint64_t frameCommands;  // commands executed in this frame
    uint boxOutside;              // the last BBOX found its box outside the view
};
static_assert(std::is_trivially_copyable_v<GeState>);

// A register's 24-bit argument.
inline uint Arg(const GeState& s, uint Command) { return s.regs[Command] & 0xFFFFFF; }
inline bool Enabled(const GeState& s, uint Command) { return s.regs[Command] & 1; }
inline float FloatArg(const GeState& s, uint Command) { return GeFloat(Arg(s, Command)); }

// The engine's one state, on the CPU thread only.
extern GeState geState;

// Notes a command or feature the renderer does not carry out (counted; the first
// time prints a line).
void NoteUnimplemented(uint Command, const char* What);
