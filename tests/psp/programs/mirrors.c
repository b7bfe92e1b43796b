/* Main memory, video memory and the scratchpad through the console's mirrors: what
 * is stored through one view, in bytes, halves or words, reads back through every
 * other, in loops run often enough to be translated; and code written through the
 * uncached view is what a call then runs. A line for each region with how many of
 * its checks held. */
#include "psp.h"

/* The views of one storage: its own address, uncached, kernel, kernel uncached. */
static const uintptr_t views[] = {0x00000000u, 0x40000000u, 0x80000000u, 0xC0000000u};
enum { VIEWS = 4, ROUNDS = 200 };

static unsigned held, checks;

static void expect(int ok) {
    ++checks;
    held += ok != 0;
}

/* ROUNDS rounds over the bytes at BASE (SIZE of them, a multiple of 16): each stores
 * through one view and reads through the next, every other one REPEAT bytes on (where
 * the storage repeats within its window of addresses). */
static void exercise(uintptr_t base, unsigned size, uintptr_t repeat) {
    held = checks = 0;
    for (unsigned r = 0; r < ROUNDS; ++r) {
        uintptr_t to = views[r % VIEWS], from = views[(r + 1) % VIEWS] + (r & 1 ? repeat : 0);
        unsigned at = (r * 52u) % size & ~15u, value = r * 2654435761u;
        *(volatile unsigned *)(base + at + 4) = 0xFFFFFFFFu; /* what the narrow stores leave */
        *(volatile unsigned *)(base + at + to) = value;
        *(volatile unsigned short *)(base + at + 4 + to) = (unsigned short)value;
        *(volatile unsigned char *)(base + at + 6 + to) = (unsigned char)(value >> 8);
        expect(*(volatile unsigned *)(base + at + from) == value);
        expect(*(volatile unsigned short *)(base + at + 4 + from) == (unsigned short)value);
        expect(*(volatile signed char *)(base + at + 6 + from) == (signed char)(value >> 8));
        expect(*(volatile short *)(base + at + from) == (short)value);
        expect(*(volatile unsigned char *)(base + at + 1 + from) == (value >> 8 & 0xFF));
        expect(*(volatile unsigned *)(base + at + 4 + from) ==
               (0xFF000000u | (value >> 8 & 0xFF) << 16 | (value & 0xFFFF)));
    }
}

static unsigned data[1024];
static unsigned code[4] __attribute__((aligned(16)));

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    exercise((uintptr_t)data, sizeof data, 0);
    print("main memory: %u of %u\n", held, checks);
    exercise(0x04000000u + 0x100000u, 0x1000, 0x200000u);
    print("video memory: %u of %u\n", held, checks);
    /* Video memory repeats through its window: 2 MiB on, the same bytes. */
    *(volatile unsigned *)0x44000040u = 0x5A5AA5A5u;
    print("video memory 2 MiB on: %s\n",
          *(volatile unsigned *)0x04200040u == 0x5A5AA5A5u ? "same" : "other");
    exercise(0x00010000u, 0x1000, 0x4000u);
    print("scratchpad: %u of %u\n", held, checks);

    /* addiu v0, zero, n; jr ra; nop: rewritten every ten calls through the uncached view. */
    typedef unsigned (*function)(void);
    volatile unsigned *uncached = (volatile unsigned *)((uintptr_t)code | 0x40000000u);
    unsigned sum = 0;
    for (unsigned i = 0; i < 100; ++i) {
        if (i % 10 == 0) {
            uncached[0] = 0x24020000u | i / 10;
            uncached[1] = 0x03E00008u;
            uncached[2] = 0;
        }
        sum += ((function)(uintptr_t)code)();
    }
    print("code written through the uncached view: %u\n", sum);
    return 0;
}
