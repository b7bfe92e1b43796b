/* Entry of the host build: the same kernel and output line as under qemu-mipsel. */
#include <stdio.h>
#include <stdlib.h>

#include "kernel.h"

int main(int argc, char **argv) {
    const unsigned size = argc > 1 ? (unsigned)strtoul(argv[1], 0, 10) : 1;
    printf("checksum %08x\n", kernel(size));
    return 0;
}
