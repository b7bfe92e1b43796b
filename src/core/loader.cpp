#include "core/loader.h"

#include "tools/log.h"

namespace {
bool FileLoaded = false;
}

bool LoadAndDecodeFile(const char*, int) {
    FileLoaded = false;
    printerror("Load cancelled: Invalid File");
    return false;
}

bool GetLoaded() { return FileLoaded; }
