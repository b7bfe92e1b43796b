// The floating-point coprocessor.
#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/memory.h"

void ExecCop1(uint op) { Unrecognised(op); }

void ExecLwc1(uint op) { Unrecognised(op); }
