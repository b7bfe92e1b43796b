// The load pipeline: prepare, check, decode and write to memory, for ELF
// executables (type 0) and PBP containers (type 2).
#pragma once

#include "types.h"

bool LoadAndDecodeFile(const char* path, int type);
bool GetLoaded();
