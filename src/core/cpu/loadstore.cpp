// Loads and stores.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/memory.h"

void ExecLoadStore(uint op) { Unrecognised(op); }
