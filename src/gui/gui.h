// What the rest of the program knows of the window.
#pragma once

#include <cstdint>

// Starts the window thread; prints its own line about the thread. True when the
// thread was started.
bool GUIStart();

// The handle of the window thread as the thread start returned it.
extern uintptr_t GUIThread;

// GUIStart's work for every window layer (gui/start.cpp): starts Body on a thread
// with StackSize bytes of stack, stores the handle in GUIThread and prints the
// line about it.
bool StartGuiThread(void (*Body)(void*), unsigned StackSize);
