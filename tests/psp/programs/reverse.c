/* A program to debug backwards: it prints, writes a file in two parts with a
 * marker and a long loop between them, waits on the clock, and notes the time at
 * its last marker. Going back over it and forward again must print each line once
 * and write the file once (it appends, so that a write made twice shows), and
 * reach the same state at the same instruction. */
#include "psp.h"

volatile int64_t noted_time;
volatile int steps;

/* Places for breakpoints; kept as calls of their own. */
__attribute__((noinline)) void marker_written(void) { __asm__ volatile(""); }
__attribute__((noinline)) void marker_done(void) { __asm__ volatile(""); }

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    print("before\n");
    int fd = sceIoOpen("out.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_APPEND, 0777);
    sceIoWrite(fd, "first\n", 6);
    marker_written();
    /* Long enough for the history to take snapshots while the file is open. */
    for (int i = 0; i < 100000; ++i) steps = steps + (i & 1);
    steps = 0;
    sceIoWrite(fd, "second\n", 7);
    sceIoClose(fd);
    for (int i = 0; i < 3; ++i) {
        sceKernelDelayThread(2000);
        steps = steps + 1;
    }
    print("after %d\n", steps);
    noted_time = sceKernelGetSystemTimeWide();
    marker_done();
    print("end\n"); /* past the recorded end: printed live */
    return 0;
}
