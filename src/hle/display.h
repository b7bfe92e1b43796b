// The display's state: the mode and the frame buffer set, latched at the vertical blank.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

namespace hle {

struct FrameBuffer {
    uint address = 0, stride = 0, format = 0;  // format: 0 5650, 1 5551, 2 4444, 3 8888
};

struct DisplayState {
    int mode = 0, width = 480, height = 272;
    FrameBuffer set;    // what the program set last
    FrameBuffer shown;  // what the display shows: the set one, from the next vertical blank
};

DisplayState& Display();
void ResetDisplay();
// At the vertical blank: the set frame buffer is shown from now on.
void LatchFrameBuffer();

std::vector<ubyte> SaveDisplay();
bool LoadDisplay(const std::vector<ubyte>& Bytes);

}  // namespace hle
