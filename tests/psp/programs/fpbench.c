/* The floating-point kernel painting into the frame buffer it shows; it prints
 * the checksum the host build of the same kernel prints. */
#include "fpbench.h"
#include "psp.h"

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    screen_init();
    uint32_t sum = render(screen_pixels(), SCREEN_STRIDE);
    sceDisplayWaitVblankStart();
    print("checksum %08x\n", sum);
    return 0;
}
