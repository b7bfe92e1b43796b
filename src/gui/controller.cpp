/*
 * Turns key codes into a controller sample through a bit set. A key's row in the table is also its
 * bit number, which Press sets and Release clears. State derives buttons and stick afresh from
 * those bits, so no second copy can drift.
 */
#include "gui/controller.h"

#include <iterator>

#include "gui/input.h"

namespace {

// The one table of the keyboard's controller. F1, F9, F11 and F12 keep their
// meanings and are not in it.
constexpr PadKey kPadKeys[] = {
    {KeyUp, PadUp, 0, 0},
    {KeyDown, PadDown, 0, 0},
    {KeyLeft, PadLeft, 0, 0},
    {KeyRight, PadRight, 0, 0},
    {'X', PadCross, 0, 0},
    {'C', PadCircle, 0, 0},
    {'Z', PadSquare, 0, 0},
    {'S', PadTriangle, 0, 0},
    {'A', PadLTrigger, 0, 0},
    {'D', PadRTrigger, 0, 0},
    {KeyReturn, PadStart, 0, 0},
    {KeyRightShift, PadSelect, 0, 0},
    {'I', 0, 0, -1},
    {'K', 0, 0, 1},
    {'J', 0, -1, 0},
    {'L', 0, 1, 0},
};
static_assert(std::size(kPadKeys) <= 32, "one bit of KeyPad::held_ per row");

// The first matching row wins; callers must rule out -1 before shifting or indexing by it.
int RowOf(int key) {
    for (std::size_t i = 0; i < std::size(kPadKeys); ++i)
        if (kPadKeys[i].key == key) return int(i);
    return -1;
}

ubyte Axis(int push) { return push < 0 ? kStickLow : push > 0 ? kStickHigh : kStickCentre; }

}  // namespace

const PadKey* PadKeyOf(int key) {
    const int row = RowOf(key);
    // Points into the constant table, so it stays valid and the caller frees nothing.
    return row < 0 ? nullptr : &kPadKeys[row];
}

bool KeyPad::Press(int key) {
    const int row = RowOf(key);
    if (row < 0) return false;
    held_ |= 1u << row;
    return true;
}

bool KeyPad::Release(int key) {
    const int row = RowOf(key);
    if (row < 0) return false;
    held_ &= ~(1u << row);
    return true;
}

PadState KeyPad::State() const {
    PadState s;
    int dx = 0, dy = 0;
    for (std::size_t i = 0; i < std::size(kPadKeys); ++i) {
        if (!(held_ & (1u << i))) continue;
        s.buttons |= kPadKeys[i].button;
        dx += kPadKeys[i].dx;
        dy += kPadKeys[i].dy;
    }
    s.stickX = Axis(dx);
    s.stickY = Axis(dy);
    return s;
}
