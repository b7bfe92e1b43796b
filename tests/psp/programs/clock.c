/* Time on the virtual clock: a delay lasts at least its time, the vertical blank
 * comes 59.94 times a second and counts, the system time, the real-time clock's
 * ticks and the C library's gettimeofday agree, and the date is a fixed one. */
#include "psp.h"

static const char *yes(int condition) { return condition ? "yes" : "no"; }

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    int64_t t0 = sceKernelGetSystemTimeWide();
    sceKernelDelayThread(10000);
    int64_t t1 = sceKernelGetSystemTimeWide();
    print("delay of 10 ms took 10 to 11 ms: %s\n", yes(t1 - t0 >= 10000 && t1 - t0 < 11000));
    print("low word follows: %s\n",
          yes((unsigned)(sceKernelGetSystemTimeLow() - (unsigned)t1) < 1000u));

    /* Three blanks from one: 3 counts, 3/59.94 s. */
    sceDisplayWaitVblankStart();
    unsigned v0 = sceDisplayGetVcount();
    int64_t b0 = sceKernelGetSystemTimeWide();
    for (int i = 0; i < 3; ++i) sceDisplayWaitVblankStart();
    int64_t b1 = sceKernelGetSystemTimeWide();
    print("vblanks counted: %u\n", sceDisplayGetVcount() - v0);
    int64_t us = b1 - b0;
    print("three frames took 50.0 to 50.1 ms: %s\n", yes(us >= 50000 && us <= 50100));

    unsigned resolution = sceRtcGetTickResolution();
    uint64_t tick0 = 0, tick1 = 0;
    sceRtcGetCurrentTick(&tick0);
    sceKernelDelayThread(2000);
    sceRtcGetCurrentTick(&tick1);
    print("tick resolution %u, 2 ms of ticks: %s\n", resolution,
          yes(tick1 - tick0 >= 2 * resolution / 1000 && tick1 - tick0 < 3 * resolution / 1000));

    struct psp_timeval tv0, tv1;
    sceKernelLibcGettimeofday(&tv0, 0);
    sceKernelDelayThread(250000);
    sceKernelLibcGettimeofday(&tv1, 0);
    int64_t passed = (int64_t)(tv1.seconds - tv0.seconds) * 1000000 + (tv1.microseconds - tv0.microseconds);
    print("gettimeofday after 250 ms: %s\n", yes(passed >= 250000 && passed < 251000));
    int t = 0, r = sceKernelLibcTime(&t);
    print("time: a date after 2000: %s, the same returned and stored: %s\n", yes(r > 946684800),
          yes(r == t));
    print("clock done\n");
    return 0;
}
