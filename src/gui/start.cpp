/*
 * Starts the window thread and logs the outcome; GUIThread takes StartThread's result even when
 * that is the failure value.
 */
#include "gui/gui.h"
#include "tools/log.h"
#include "tools/thread.h"

uintptr_t GUIThread = 0;

bool StartGuiThread(void (*Body)(void*), unsigned StackSize) {
    GUIThread = StartThread(Body, nullptr, StackSize);
    if (GUIThread == kThreadStartFailed) {
        printerror("Could not create GUI thread.");
        return false;
    }
    printevent("Main windowthread created successfully.");
    return true;
}
