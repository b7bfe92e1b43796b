/* The controller: shows which buttons are held, for a person or a test that
 * presses them. Each frame it reads the pad (the read waits for the next sample)
 * and draws a row of twelve boxes at y 200..231, box i at x 8 + 39 i, 32 wide, in
 * the order of `buttons` below: green (0xFF00FF00) while held, grey (0xFF404040)
 * otherwise, the names of the held ones as text on row 2 and the stick on row 4.
 * On standard output it prints a line whenever the buttons or the stick change.
 * It runs until the system ends it; its exit callback ends the program as the
 * console's HOME key would. */
#include "psp.h"

static const struct { unsigned mask; const char *name; } buttons[] = {
    {PSP_CTRL_UP, "UP"},         {PSP_CTRL_DOWN, "DOWN"},     {PSP_CTRL_LEFT, "LEFT"},
    {PSP_CTRL_RIGHT, "RIGHT"},   {PSP_CTRL_CROSS, "CROSS"},   {PSP_CTRL_CIRCLE, "CIRCLE"},
    {PSP_CTRL_SQUARE, "SQUARE"}, {PSP_CTRL_TRIANGLE, "TRIANGLE"}, {PSP_CTRL_LTRIGGER, "L"},
    {PSP_CTRL_RTRIGGER, "R"},    {PSP_CTRL_START, "START"},   {PSP_CTRL_SELECT, "SELECT"},
};
enum { BUTTONS = sizeof buttons / sizeof buttons[0] };

static int on_exit(int a, int b, void *arg) {
    (void)a, (void)b, (void)arg;
    print("exit callback\n");
    sceKernelExitGame();
    return 0;
}

static int callback_thread(unsigned args, void *argp) {
    (void)args, (void)argp;
    sceKernelRegisterExitCallback(sceKernelCreateCallback("exit", on_exit, 0));
    sceKernelSleepThreadCB();
    return 0;
}

static void box(int x, int y, uint32_t colour) {
    uint32_t *p = screen_pixels();
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i) p[(y + j) * SCREEN_STRIDE + x + i] = colour;
}

static void names(char *out, unsigned size, unsigned held) {
    unsigned n = 0;
    out[0] = '\0';
    for (int i = 0; i < BUTTONS; ++i)
        if (held & buttons[i].mask)
            n += (unsigned)format(out + n, size - n, "%s%s", n ? " " : "", buttons[i].name);
    if (!n) format(out, size, "none");
}

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    psp_uid cb = sceKernelCreateThread("callbacks", callback_thread, 17, 0x1000, 0, 0);
    sceKernelStartThread(cb, 0, 0);
    screen_init();
    sceCtrlSetSamplingCycle(0);
    sceCtrlSetSamplingMode(1);
    unsigned last = ~0u;
    int last_x = -1, last_y = -1;
    for (unsigned frame = 0;; ++frame) {
        struct psp_pad pad;
        memset(&pad, 0, sizeof pad);
        sceCtrlReadBufferPositive(&pad, 1);
        char text[128];
        names(text, sizeof text, pad.buttons);
        if (pad.buttons != last) print("frame %u buttons %s\n", frame, text);
        if (pad.lx != last_x || pad.ly != last_y) print("frame %u stick %d %d\n", frame, pad.lx, pad.ly);
        screen_clear(0xFF000000u);
        screen_print("Buttons held:\n\n");
        screen_printf("%s\n\nstick %d %d", text, pad.lx, pad.ly);
        for (int i = 0; i < BUTTONS; ++i)
            box(8 + 39 * i, 200, pad.buttons & buttons[i].mask ? 0xFF00FF00u : 0xFF404040u);
        last = pad.buttons, last_x = pad.lx, last_y = pad.ly;
    }
}
