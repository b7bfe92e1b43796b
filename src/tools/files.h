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

// Renames from to to, replacing the entry to, whatever it is (file, link, FIFO); the
// entry is never opened or written through. False when it cannot be replaced, as on
// Windows a file that another program holds open without sharing its deletion.
bool RenameOver(const char* from, const char* to);

// A write past the file-size limit then fails with an error instead of ending the
// process (POSIX's SIGXFSZ); nothing to do on Windows.
void IgnoreFileSizeSignal();
