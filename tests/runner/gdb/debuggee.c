/* The program the debugger tests drive: a few calls, a loop that stores to a
 * global, and a result that depends on a global the debugger may change. It
 * starts from start_bare.S like the guest kernels and ends on its BREAK with the
 * result in v0. */
#include "kernel.h"

unsigned factor = 3;
unsigned counter;
unsigned result;

static unsigned twice(unsigned v) { return v + v; }

unsigned scale(unsigned v) {
    unsigned r = twice(v);
    r = r * factor;
    return r;
}

void count_to(unsigned n) {
    for (unsigned i = 0; i < n; ++i) counter = counter + 1;
}

unsigned kernel(unsigned size) {
    count_to(5);
    result = scale(size + 7);
    return result + counter;
}
