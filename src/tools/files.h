// Files written in place of others: the one place that knows how POSIX and Windows
// create a file exclusively and move it over an existing name.
#pragma once

#include <cstdio>
#include <string>

// Creates a new file for binary writing in the current folder, under a fresh name
// made from name, and puts that name into temporary. Only a name that did not exist
// is ever opened: no existing entry, link or FIFO is followed or written. Null when
// no file could be created (temporary is then left empty).
std::FILE* CreateTemporaryFile(const char* name, std::string& temporary);

// Moves the file from over the entry to, which it replaces whatever it is (file,
// link, FIFO); the entry is never opened or written through. False when it cannot be
// replaced.
bool RenameOver(const char* from, const char* to);

// False when an existing entry cannot be replaced by RenameOver: on Windows, a file
// another program holds open without letting it be deleted. Always true on POSIX,
// where a rename does not depend on who has the file open.
bool CanBeReplaced(const char* name);

// A write past the file-size limit then fails with an error instead of ending the
// process (POSIX's SIGXFSZ); nothing to do on Windows.
void IgnoreFileSizeSignal();
