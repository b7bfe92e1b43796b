// The painters: each appends its area's drawing to a list (gui/draw.h) and updates
// the state it owns (RegistersToZoom, BlinkEnabled, the first placement of
// DisasmPos, the recorded scroll boxes).
//
// A platform layer, on each paint event of the main window:
//     DrawList list;
//     PaintWindow(list);
//     ... replay list in order, clipped to the invalid area ...
// PaintWindow always runs every painter whatever part is invalid, because the
// painters keep state that the mouse handlers read. It makes no platform call and
// reads the CPU state code and the core facade's debug queries.
//
// At window creation the platform loads its bitmaps through LoadBitmaps, so that
// every layer stops at the same file and prints the same line.
#pragma once

#include <functional>
#include <string>

#include "gui/draw.h"

// The whole paint of the main window: clears RegistersToZoom, then the toolbar,
// status bar and display, and in the extended view the register, memory and
// disassembly panes, in that order.
void PaintWindow(DrawList& list);

void GDIPaintToolBar(DrawList& list);
void GDIPaintStatusBar(DrawList& list);
void GDIPaintDisplay(DrawList& list);
void GDIPaintRegisters(DrawList& list);
void GDIPaintMemory(DrawList& list);
void GDIPaintDisasm(DrawList& list);

// While a PSP program is loaded: the status bar's text (title, then frames per
// second and speed, or why the program paused or stopped), and the shapes of the
// disassembly and memory panes that the mouse handlers share.
std::string ProgramStatusText();
int DisasmRowCount();  // rows of the disassembly pane (never negative)
int MemoryRowCount();
struct MemoryRowShape {
    int bytes;   // per row
    bool ascii;  // the bytes as characters after them
};
MemoryRowShape MemoryRowShapeOf(int paneWidth);
inline constexpr int kDisasmRowsAbovePC = 12;
// A program's disassembly columns from the pane's left: address at 4, then these.
inline constexpr int kDisasmWordX = 74, kDisasmMnemonicX = 144, kDisasmOperandsX = 204;

// Calls load(bitmap, file) for the thirteen bitmaps in enum order until one returns
// false; then prints "Could not load bitmap!" once and tries no further file. True
// when all loaded. The platform keeps the handles; a bitmap never loaded is skipped
// when a BitmapOp names it.
bool LoadBitmaps(const std::function<bool(BitmapId bitmap, const char* file)>& load);
