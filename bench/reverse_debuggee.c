/* The program the reverse-debugging benchmark drives: a warm-up of about ten
 * instructions a turn for `size` turns, then a function whose one loop line
 * executes about a thousand instructions. The marked lines are found by the
 * benchmark. */
#include "kernel.h"

unsigned sink;

unsigned mix(unsigned x) {
    for (unsigned i = 0; i < 100; ++i) x = (x ^ i) * 2654435761u + (x >> 3); /* bench: loop */
    return x; /* bench: after the loop */
}

unsigned kernel(unsigned size) {
    unsigned x = 1;
    for (unsigned i = 0; i < size; ++i) x = x * 1664525u + i;
    x = mix(x); /* bench: the call */
    sink = x;
    return x;
}
