// A build without a window layer: the program runs its console part only.
#include "gui/gui.h"
#include "tools/log.h"

bool GUIStart() {
    printerror("This build has no window");
    return false;
}
