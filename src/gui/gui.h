// What the rest of the program knows of the window.
#pragma once

// Starts the window thread; prints its own line about the thread. True when the
// thread was started.
bool GUIStart();
