/* A program to debug backwards: it prints, writes a file in two parts with a
 * marker and a long loop between them, waits on the clock, and notes the time at
 * its last marker. Going back over it and forward again must print each line once
 * and write the file once (it appends, so that a write made twice shows), and
 * reach the same state at the same instruction. Before all that it writes a file,
 * reads it back (its bytes, its end, its status, its folder's entry), and at the
 * end overwrites and renames it: going back to before the first write and forward
 * over the read must give the bytes the first run read, not what the file holds by
 * then, nor fail because it is gone. */
#include "psp.h"

volatile int64_t noted_time;
volatile int steps;
/* What the program learnt of data.txt. */
volatile struct {
    char text[16];
    int got, end, size, listed;
} seen;

/* Places for breakpoints; kept as calls of their own. */
__attribute__((noinline)) void marker_begin(void) { __asm__ volatile(""); }
__attribute__((noinline)) void marker_written(void) { __asm__ volatile(""); }
__attribute__((noinline)) void marker_done(void) { __asm__ volatile(""); }

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    print("before\n");
    marker_begin();
    int data = sceIoOpen("data.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    sceIoWrite(data, "first data\n", 11);
    sceIoClose(data);
    data = sceIoOpen("data.txt", PSP_O_RDONLY, 0);
    seen.got = sceIoRead(data, (char *)seen.text, sizeof seen.text - 1);
    seen.end = (int)sceIoLseek(data, 0, PSP_SEEK_END);
    sceIoClose(data);
    struct psp_stat st;
    seen.size = sceIoGetstat("data.txt", &st) < 0 ? -1 : (int)st.size;
    int folder = sceIoDopen(".");
    struct psp_dirent entry;
    while (sceIoDread(folder, &entry) > 0)
        if (strcmp(entry.name, "data.txt") == 0) seen.listed += 1 + (int)entry.stat.size;
    sceIoDclose(folder);
    int fd = sceIoOpen("out.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_APPEND, 0777);
    sceIoWrite(fd, "first\n", 6);
    marker_written();
    /* Long enough for the history to take snapshots while the file is open. */
    for (int i = 0; i < 100000; ++i) steps = steps + (i & 1);
    steps = 0;
    sceIoWrite(fd, "second\n", 7);
    sceIoClose(fd);
    data = sceIoOpen("data.txt", PSP_O_WRONLY | PSP_O_TRUNC, 0);
    sceIoWrite(data, "changed\n", 8);
    sceIoClose(data);
    sceIoRename("data.txt", "kept.txt");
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
