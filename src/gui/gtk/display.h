// What the window thread does when its display goes away.
#pragma once

// Call once GTK has opened its display. GDK ends the whole process when the
// connection to the X server breaks; from here on the window thread stops for good
// instead, after one error line, and the rest of the program goes on.
void KeepRunningWithoutDisplay();
