/* The debug screen's first program: "Hello World!" at the top left, white on
 * black, shown for a frame, and the same line on standard output. */
#include "psp.h"

int main(int argc, char **argv) {
    screen_init();
    screen_print("Hello World!");
    sceDisplayWaitVblankStart();
    print("Hello World!\n");
    print("argc %d argv[0] %s\n", argc, argc > 0 ? argv[0] : "(none)");
    return 0;
}
