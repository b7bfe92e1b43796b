// Kept apart from the other files of the layer: Xlib's header defines macros (None,
// Bool, Status) that clash with ordinary names.
#include "gui/gtk/display.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include "tools/log.h"

namespace {

// Xlib ends the process when this returns, so it never does: the window thread waits
// here for good. The console thread still ends the program on its character.
int OnDisplayLost(Display*) {
    printerror("Lost the connection to the display: the window is gone");
    for (;;) pause();
}

}  // namespace

void KeepRunningWithoutDisplay() {
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(OnDisplayLost);
}
