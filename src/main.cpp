// The program entry: reset the core, start the window thread, then wait for one
// character on the console and end. Nothing is shut down in order; process exit
// ends the window and CPU threads.
#include <cstdio>

#include "core/loader.h"
#include "corewrapper.h"
#include "gui/gui.h"
#include "tools/files.h"
#include "tools/log.h"
#include "tools/thread.h"

int main(int, char**) {
    // A file-size limit makes the unpack fail with a write error, not end the program.
    IgnoreFileSizeSignal();
    // A load that a kill interrupted is finished or undone before anything else.
    RecoverInterruptedLoads();
    if (PSPReset())
        printevent("PSP-Core reset succeeded");
    else
        printerror("Could not reset PSP-Core");
    if (GUIStart())
        printevent("GUI initialised");
    else
        printerror("Failed to init GUI");
    getsinglechar();
    // Ends the process without running static destructors and library clean-up:
    // the window and CPU threads are still running and may hold locks or use what
    // those would tear down (a window thread whose display went away keeps the X
    // library's lock for good, and the GL library's clean-up would wait for it).
    std::fflush(stdout);
    EndProcessNow(0);
}
