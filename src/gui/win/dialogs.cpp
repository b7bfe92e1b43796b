// The main window's dialogs: the About box (MessageBoxA) and the open-file dialog
// (GetOpenFileNameA).
#include "gui/win/dialogs.h"

#include <commdlg.h>

#include "gui/input.h"

std::string OpenFilterList() {
    std::string list;
    for (const FileFilter& f : kOpenFilters) {
        list += f.name;
        list += '\0';
        list += f.pattern;
        list += '\0';
    }
    return list + '\0';
}

void ShowHelpDialog(HWND parent) {
    MessageBoxA(parent, kAboutText, kAboutCaption, MB_ICONINFORMATION);
}

std::optional<std::string> ChooseRomFile(HWND owner) {
    char fileName[kFileNameSize] = {};
    const std::string filters = OpenFilterList();
    OPENFILENAMEA fileToOpen = {};
    // The record without the fields that later versions added at its end: 76 bytes in
    // a 32-bit program; this 64-bit one has wider pointers, so the size is the
    // platform's own constant for that form rather than the number.
    fileToOpen.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    fileToOpen.hwndOwner = owner;
    fileToOpen.lpstrFilter = filters.c_str();
    fileToOpen.nFilterIndex = 1;
    fileToOpen.lpstrFile = fileName;
    fileToOpen.nMaxFile = kFileNameSize;
    // OFN_NOCHANGEDIR: browsing must not move the current directory, which is where
    // a load writes the members and reads .\PSP.ELF back; without it they would land
    // in whatever folder the dialog last showed, replacing files of the same names.
    fileToOpen.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameA(&fileToOpen)) return std::nullopt;
    return std::string(fileName);
}
