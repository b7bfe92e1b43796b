// The two modal dialogs of the main window.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// The About box: an information message box with one OK button, owned by parent.
void ShowHelpDialog(HWND parent);

// The open-file dialog with the window's filters, the first one chosen. The full
// path of the chosen file, or nothing when the user cancelled or the dialog failed.
std::optional<std::string> ChooseRomFile(HWND owner);

// The dialog's filter list: name and pattern of each filter, each ended by a zero
// character, and one more zero at the end.
std::string OpenFilterList();
