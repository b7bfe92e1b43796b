// The two modal dialogs of the main window.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

// The About box: an information message with one OK button, owned by parent.
void ShowAboutBox(GtkWindow* parent);

// The open-file dialog with the window's filters, the first one chosen, starting in
// the current directory. The full path of the chosen file, or nothing when the user
// cancelled. A choice that is not a regular file (a FIFO, a device) is refused with
// a message and the dialog stays open.
std::optional<std::string> ChooseRomFile(GtkWindow* parent);

// True when name matches pattern ("*" any run, "?" any one character) regardless of
// ASCII case; "*.*" matches every name, with or without a dot, as on Windows.
bool MatchesFilter(const char* pattern, const char* name);
