// The controller: buttons and stick from a script or from another thread (the window),
// sampled at each vertical blank.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types.h"

namespace hle {

// The buttons' bits as the console reports them.
struct ButtonName {
    const char* name;
    uint bit;
};
inline constexpr ButtonName kButtons[] = {
    {"SELECT", 0x000001},   {"START", 0x000008},  {"UP", 0x000010},       {"RIGHT", 0x000020},
    {"DOWN", 0x000040},     {"LEFT", 0x000080},   {"LTRIGGER", 0x000100}, {"RTRIGGER", 0x000200},
    {"TRIANGLE", 0x001000}, {"CIRCLE", 0x002000}, {"CROSS", 0x004000},    {"SQUARE", 0x008000},
    {"HOME", 0x010000},
};

struct PadState {
    uint buttons = 0;
    ubyte x = 128, y = 128;  // the stick, 128 at rest
};

// A script of changes: from frame `frame` on, the pad is `state`.
struct InputChange {
    std::uint64_t frame;
    PadState state;
};

// Reads the --input script: one line per change, "FRAME [BUTTON...] [stick X Y]", frames
// rising; blank lines and lines starting with # are skipped. False with the reason
// (naming the line) in Error.
bool ParseInputScript(const std::string& Text, std::vector<InputChange>& Out, std::string& Error);
void SetInputScript(std::vector<InputChange> Script);

// The pad set from another thread (the window); taken at the next sample. Overrides the
// script while set.
void SetLivePad(PadState State);

void ResetCtrl();
// At the vertical blank: a new sample for frame Frame.
void SampleCtrl(std::uint64_t Frame);

std::vector<ubyte> SaveCtrl();
bool LoadCtrl(const std::vector<ubyte>& Bytes);

}  // namespace hle
