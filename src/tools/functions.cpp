/*
 * Picks one of three string literals by mode, so callers never free the result.
 */
#include "tools/functions.h"

const char* MemDumpToAscii(const int*, int mode) {
    switch (mode) {
        case 0: return "XX XX XX XX XX XX XX XX";
        case 1: return "XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX XX";
        default: return "";
    }
}
