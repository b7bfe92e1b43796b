/* The host build of the floating-point kernel: the same picture into memory and
 * the same checksum line; given a file name, it also writes the last frame there
 * as 480x272 RGBA bytes (the 8888 words' bytes on a little-endian host). */
#include <stdio.h>
#include <stdlib.h>

#include "fpbench.h"

int main(int argc, char **argv) {
    uint32_t *pixels = calloc(WIDTH * HEIGHT, sizeof *pixels);
    if (!pixels) return 1;
    printf("checksum %08x\n", (unsigned)render(pixels, WIDTH));
    if (argc > 1) {
        FILE *out = fopen(argv[1], "wb");
        if (!out || fwrite(pixels, sizeof *pixels, WIDTH * HEIGHT, out) != WIDTH * HEIGHT) return 1;
        if (fclose(out) != 0) return 1;
    }
    free(pixels);
    return 0;
}
