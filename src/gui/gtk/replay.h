// Drawing resources and the replay of a drawing list with cairo and Pango.
#pragma once

#include <cairo.h>

#include "gui/draw.h"

// Makes the four fonts and loads the bitmaps in their order, stopping at the first
// file that does not load (with the window logic's one error line).
void AcquireDrawingResources();
void ReleaseDrawingResources();

// Sets cr's source to a 0x00BBGGRR colour.
void SetSourceColour(cairo_t* cr, uint colour);

// Carries the operations of list out on cr in order. The caller clips cr to the area
// being painted; nothing outside the list is drawn.
void ReplayDrawList(cairo_t* cr, const DrawList& list);
