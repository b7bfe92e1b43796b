// The console's controller as the keyboard plays it: one table of keys and what
// each holds, and the state of the buttons and the analogue stick that the held
// keys make. Platform-free; the window logic (gui/input.cpp) keeps the one state.
#pragma once

#include <cstdint>

#include "types.h"

// The controller's button bits, as the console's controller sample reports them.
enum PadButton : uint {
    PadSelect = 0x0001,
    PadStart = 0x0008,
    PadUp = 0x0010,
    PadRight = 0x0020,
    PadDown = 0x0040,
    PadLeft = 0x0080,
    PadLTrigger = 0x0100,
    PadRTrigger = 0x0200,
    PadTriangle = 0x1000,
    PadCircle = 0x2000,
    PadCross = 0x4000,
    PadSquare = 0x8000,
};

// The analogue stick at rest, and at its edges (0 left or up, 255 right or down).
inline constexpr ubyte kStickCentre = 128, kStickLow = 0, kStickHigh = 255;

// What the controller holds: button bits and the stick's position.
struct PadState {
    uint buttons = 0;
    ubyte stickX = kStickCentre, stickY = kStickCentre;
    bool operator==(const PadState&) const = default;
};

// One key of the table: the key code (gui/input.h's Key values) and either a
// button, or a push of the stick along one axis (dx, dy of -1, 0, 1).
struct PadKey {
    int key;
    uint button;
    int dx, dy;
};

// The keys in the table, or null.
const PadKey* PadKeyOf(int key);

// The held keys and the pad they make. A key down holds its key (again while held
// is no change); a key up lets it go; ReleaseAll lets every key go (focus lost).
// Opposite stick keys held together leave that axis at rest.
class KeyPad {
   public:
    // True when the key belongs to the table (whatever it changed).
    bool Press(int key);
    bool Release(int key);
    void ReleaseAll() { held_ = 0; }
    PadState State() const;

   private:
    std::uint32_t held_ = 0;  // one bit per table row
};
