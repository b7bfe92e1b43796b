// The program entry: reset the core, start the window thread, then wait for one
// character on the console and end. Nothing is shut down in order; process exit
// ends the window and CPU threads.
#include "corewrapper.h"
#include "gui/gui.h"
#include "tools/log.h"

int main(int, char**) {
    if (PSPReset())
        printevent("PSP-Core reset succeeded");
    else
        printerror("Could not reset PSP-Core");
    if (GUIStart())
        printevent("GUI initialised");
    else
        printerror("Failed to init GUI");
    getsinglechar();
    return 0;
}
