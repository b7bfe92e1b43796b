/*
 * Defines the window's shared view state and computes the rectangles of its areas.
 * SetUpCoordinates depends on ExtendedView, so it must run again after that flag or the client
 * size changes. ResetView repeats the start values given in the definitions, so a changed value or
 * a new variable has to be entered in both places.
 */
#include "gui/view.h"

Rect RClientArea, RStatusBar, RDisplay, RRegisters, RMemory, RDisasm;
Rect _RRegisters1, _RRegisters2, _RDisasm1, _RDisasm2;

bool ExtendedView = true;
std::int16_t OverButton = 0;
std::int16_t ClickButton = 0;
std::int16_t ScrollReg = 0;
std::int16_t ScrollDisasm = 0;
ushort RegistersPos = 0;
bool RegistersToZoom = false;
std::int32_t DisasmPos = -1;
bool BlinkEnabled = false;
bool Blinking = false;

Rect _RMemory1, _RMemory2;
uint MemoryAddress = kMemoryStart;
bool DisasmToPC = false;
std::shared_ptr<const std::vector<Rgba>> ShownFrame;
std::uint64_t ShownSerial = 0;
int SeenState = -1;
std::uint64_t SeenRuns = 0;
std::string SeenStatus;

void SetUpCoordinates(int width, int height) {
    const int W = width, H = height;
    RClientArea = {0, 0, W, H};
    RStatusBar = {0, H - 21, W, H};
    if (!ExtendedView) {
        // Centred on the whole client area, toolbar and status bar zones included.
        const int left = W / 2 - 240, top = H / 2 - 136;
        RDisplay = {left, top, left + 480, top + 272};
        return;
    }
    RDisplay = {W - 490, 60, W - 10, 332};
    // From 1000 pixels on there are three columns: at that width disassembly spans 10 to 320,
    // registers 330 to 500 and the display 510 to 990, with memory below it. At 999 the registers
    // move under the display, left of a narrower memory pane.
    if (RClientArea.right - RClientArea.left > 999) {
        RMemory = {W - 490, 342, W - 10, H - 30};
        RRegisters = {W - 670, 60, W - 500, H - 30};
        RDisasm = {10, 60, W - 680, H - 30};
    } else {
        RDisasm = {10, 60, W - 500, H - 30};
        RRegisters = {W - 490, 342, W - 320, H - 30};
        RMemory = {W - 310, 342, W - 10, H - 30};
    }
}

void ResetView() {
    RClientArea = RStatusBar = RDisplay = RRegisters = RMemory = RDisasm = Rect{};
    _RRegisters1 = _RRegisters2 = _RDisasm1 = _RDisasm2 = Rect{};
    ExtendedView = true;
    OverButton = ClickButton = ScrollReg = ScrollDisasm = 0;
    RegistersPos = 0;
    RegistersToZoom = false;
    DisasmPos = -1;
    BlinkEnabled = Blinking = false;
    _RMemory1 = _RMemory2 = Rect{};
    MemoryAddress = kMemoryStart;
    DisasmToPC = false;
    ShownFrame.reset();
    ShownSerial = 0;
    SeenState = -1;
    SeenRuns = 0;
    SeenStatus.clear();
}
