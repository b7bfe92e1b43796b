// The window's view state and layout: plain module-level variables that the
// handlers (gui/input.h) change and the painters (gui/paint.h) read.
//
// A platform layer does not call SetUpCoordinates itself: the create, size and key
// handlers do, with the client size the platform passed them. It reads nothing here
// either, except, if it likes, RClientArea for the size of the last layout. All of it
// belongs to the window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/draw.h"
#include "types.h"

// The areas of the client area, from the last SetUpCoordinates. The pane rectangles
// keep their extended-view values while the normal view is shown.
extern Rect RClientArea;  // 0, 0, W, H
extern Rect RStatusBar;   // the bottom 21 pixels, full width
extern Rect RDisplay;     // the PSP screen, 480 x 272
extern Rect RRegisters;
extern Rect RMemory;
extern Rect RDisasm;

// The scroll boxes as the pane painters last recorded them (zeros until drawn).
// Up box 1 just under the title bar, down box 2 in the bottom corner.
extern Rect _RRegisters1;
extern Rect _RRegisters2;
extern Rect _RDisasm1;
extern Rect _RDisasm2;

extern bool ExtendedView;  // true: display plus the three panes
extern std::int16_t
    OverButton;  // toolbar button under the pointer: 0 none, 1 Play, 2 Pause, 3 Stop
extern std::int16_t ClickButton;   // toolbar button held down; same codes
extern std::int16_t ScrollReg;     // hold counter of the register boxes: <0 up held, >0 down held
extern std::int16_t ScrollDisasm;  // the same for the disassembly boxes
extern ushort RegistersPos;        // first register shown
extern bool RegistersToZoom;       // the last paint found rows that did not fit
extern std::int32_t DisasmPos;     // first disassembly position; -1 until first placed
extern bool BlinkEnabled;          // the lamp timer blinks; set by the status bar painter
extern bool Blinking;              // phase of the blinking lamp

// While a PSP program is loaded (ProgramMode() of the facade):
extern Rect _RMemory1;      // the memory pane's up box, as last drawn
extern Rect _RMemory2;      // and its down box
extern uint MemoryAddress;  // the memory pane's first address
extern bool DisasmToPC;     // the next paint shows PC, placing the pane if PC is outside it
extern std::shared_ptr<const std::vector<Rgba>> ShownFrame;  // the screen; null: black
extern std::uint64_t ShownSerial;                            // the published frame it is
extern int SeenState;           // the CPU state code the frame timer last saw
extern std::uint64_t SeenRuns;  // and the count of the program's starts and steps
extern std::string SeenStatus;  // the status text it last saw
// Where the memory pane starts for a new program: user memory, where programs go.
inline constexpr uint kMemoryStart = 0x08800000;

// Lays the client area of width x height pixels out for the current view. A pure
// computation: reads only its arguments and ExtendedView, writes the rectangles
// above (the pane rectangles only in the extended view).
void SetUpCoordinates(int width, int height);

// Puts every variable above back to its start value (a fresh window, or a test).
void ResetView();
