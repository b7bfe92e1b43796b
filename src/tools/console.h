// The console's key: the one place that knows terminals and Windows consoles.
#pragma once

// Blocks until one key arrives on standard input and returns its character, or EOF
// at end of input. On a terminal (a Linux tty, a Windows console) the key counts
// without Return and is not echoed; the terminal's mode is put back before this
// returns, and also when the program ends meanwhile, Ctrl-C included. From a pipe or
// a file it reads one byte.
int ReadConsoleKey();
