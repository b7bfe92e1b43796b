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

// Calls load(bitmap, file) for the thirteen bitmaps in enum order until one returns
// false; then prints "Could not load bitmap!" once and tries no further file. True
// when all loaded. The platform keeps the handles; a bitmap never loaded is skipped
// when a BitmapOp names it.
bool LoadBitmaps(const std::function<bool(BitmapId bitmap, const char* file)>& load);
