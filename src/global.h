// Declarations every module shares.
#pragma once

#include "types.h"
