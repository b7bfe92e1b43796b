// Reserved for the graphics processor.
#include "core/gpu.h"
