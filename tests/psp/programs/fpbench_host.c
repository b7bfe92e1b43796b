/* The host build of the floating-point kernel: the same picture into memory and
 * the same checksum line. */
#include <stdio.h>
#include <stdlib.h>

#include "fpbench.h"

int main(void) {
    uint32_t *pixels = calloc(WIDTH * HEIGHT, sizeof *pixels);
    if (!pixels) return 1;
    printf("checksum %08x\n", (unsigned)render(pixels, WIDTH));
    free(pixels);
    return 0;
}
