/* The compiler's fixed-width types: the guest has no C library to add any. */
#include <stdint-gcc.h>
