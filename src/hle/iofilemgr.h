// IoFileMgrForUser: the program's files, on the sandbox of hle/sandbox.h, and its
// standard streams.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace hle {

// The folders a program's files live in, before it is placed: its own folder (its
// working folder and ms0:/PSP/GAME/<gameName>/) and the memory stick's (empty: none).
// False with the reason in Error. An empty root leaves the program no files at all.
bool StartFiles(const std::string& Root, const std::string& Ms0, const std::string& GameName,
                std::string& Error);
// Every file of the program closed, its working folder its own again.
void ResetFiles();

// The open files (by name and offset) and the working folder, for saved states; Load
// opens each file again and is false, changing nothing, for bytes that are not a state.
std::vector<ubyte> SaveFiles();
bool LoadFiles(const std::vector<ubyte>& Bytes);

}  // namespace hle
