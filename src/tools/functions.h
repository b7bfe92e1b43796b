// The placeholder text of a memory dump line.
#pragma once

// "XX XX ..." for eight bytes (mode 0) or sixteen (mode 1); the empty text otherwise.
// memdump is not read.
const char* MemDumpToAscii(const int* memdump, int mode);
