// Drawing resources and the replay of a drawing list with GDI.
#pragma once

#include <windows.h>

#include "gui/draw.h"

// The window's resources: its own device context, then the fonts, brushes, halftone
// palette and bitmaps. GDIInit fetches the context of win; GDICleanUp gives it back
// and deletes everything that GDIInit made.
void GDIInit(HWND win);
void GDICleanUp(HWND win);

// The resources without a window (GDIInit calls it): fonts, brushes, palette, then
// the gfx/ bitmaps in their order, stopping at the first file that does not load.
void AcquireDrawingResources();
void ReleaseDrawingResources();
bool DrawingResourcesHeld();

// The bracket of a paint: BeginPaint and EndPaint of win.
void GDIBegin(HWND win);
void GDIEnd(HWND win);

// Loads a bitmap file at its own size as a device-independent section; bitmap is
// null when the file did not load.
bool GDILoadBMP(const char* file, HBITMAP* bitmap);

// Copies bitmap at its own size with its top-left pixel at (x, y) of dc, with the
// halftone palette realised; an empty bitmap draws nothing.
void GDIShowBMP(HDC dc, HBITMAP bitmap, int x, int y);

// Carries the operations of list out on dc in order. Needs the resources.
void ReplayDrawList(HDC dc, const DrawList& list);

// The window's own context while the resources are held (else null).
HDC GDIDeviceContext();
