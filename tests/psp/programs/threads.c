/* Threads and priorities: the highest-priority ready thread runs, a started
 * thread of higher priority runs at once, equal priorities take turns in the
 * order they became ready, a start copies its argument block, a thread's exit
 * status reaches the one waiting for it, and sleep/wake-up pairs. */
#include "psp.h"

static int say(unsigned args, void *argp) {
    print("%s runs, %u bytes of argument\n", *(const char **)argp, args);
    return 0;
}

struct block { int value; char text[12]; };

static int copied(unsigned args, void *argp) {
    const struct block *b = argp;
    print("copy holds %d \"%s\" (%u bytes)\n", b->value, b->text, args);
    return 7;
}

static int quiet(unsigned args, void *argp) {
    (void)args, (void)argp;
    return 7;
}

static int turns(unsigned args, void *argp) {
    (void)args;
    int id = *(int *)argp;
    for (int round = 0; round < 2; ++round) {
        print("turn %d round %d\n", id, round);
        sceKernelDelayThread(100);
    }
    return id;
}

static psp_uid sleeper_id;
static int sleeper(unsigned args, void *argp) {
    (void)args, (void)argp;
    print("sleeper sleeps\n");
    sceKernelSleepThread();
    print("sleeper woke\n");
    return 0;
}

static int noted(int count, int argument, void *common) {
    print("callback %s: %d notes, the last %d\n", (const char *)common, count, argument);
    return 0;
}

static psp_uid make(const char *name, psp_thread_entry entry, int priority) {
    psp_uid id = sceKernelCreateThread(name, entry, priority, 0x4000, 0, 0);
    if (id < 0) print("create %s failed: %08X\n", name, (unsigned)id);
    return id;
}

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    psp_uid self = sceKernelGetThreadId();
    struct psp_thread_status status = {.size = sizeof status};
    sceKernelReferThreadStatus(self, &status);
    print("main priority %d\n", status.current_priority);

    /* Higher priority (a smaller number) runs inside the start call; lower waits. */
    const char *high_name = "high", *low_name = "low";
    psp_uid low = make("low", say, 40), high = make("high", say, 20);
    sceKernelStartThread(low, sizeof low_name, &low_name);
    print("low started\n");
    sceKernelStartThread(high, sizeof high_name, &high_name);
    print("high started\n");
    print("wait for low: %d\n", sceKernelWaitThreadEnd(low, 0));
    sceKernelDeleteThread(low);
    sceKernelDeleteThread(high);

    /* The argument block is copied at the start: later changes do not reach it. */
    struct block b = {41, "original"};
    psp_uid c = make("copied", copied, 40);
    sceKernelStartThread(c, sizeof b, &b);
    b.value = 99;
    memcpy(b.text, "changed", 8);
    print("exit status %d\n", sceKernelWaitThreadEnd(c, 0));
    sceKernelDeleteThread(c);

    /* Three threads of main's priority, each delaying between its turns. */
    psp_uid t[3];
    int ids[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        t[i] = make("turns", turns, status.current_priority);
        sceKernelStartThread(t[i], sizeof ids[i], &ids[i]);
    }
    print("three started\n");
    for (int i = 0; i < 3; ++i) print("turns %d ended: %d\n", i + 1, sceKernelWaitThreadEnd(t[i], 0));
    for (int i = 0; i < 3; ++i) sceKernelDeleteThread(t[i]);

    /* Sleep and wake-up. */
    sleeper_id = make("sleeper", sleeper, 20);
    sceKernelStartThread(sleeper_id, 0, 0);
    print("waking the sleeper\n");
    sceKernelWakeupThread(sleeper_id);
    sceKernelWaitThreadEnd(sleeper_id, 0);
    sceKernelDeleteThread(sleeper_id);

    /* A lowered priority lets a waiting thread of the old one in first. */
    psp_uid later = make("later", say, status.current_priority + 1);
    const char *later_name = "later";
    sceKernelStartThread(later, sizeof later_name, &later_name);
    print("lowering main\n");
    sceKernelChangeThreadPriority(self, status.current_priority + 2);
    print("main lowered\n");
    sceKernelWaitThreadEnd(later, 0);
    sceKernelDeleteThread(later);

    /* Many short threads, each created, run, ended and deleted. */
    int ran = 0;
    for (int i = 0; i < 200; ++i) {
        psp_uid id = sceKernelCreateThread("short", quiet, 40, 0x1000, 0, 0);
        if (id < 0) break;
        sceKernelStartThread(id, sizeof i, &i);
        if (sceKernelWaitThreadEnd(id, 0) == 7 && sceKernelDeleteThread(id) == 0) ++ran;
    }
    print("short threads: %d\n", ran);

    /* A check runs the caller's pending callbacks before it returns, and says so. */
    print("check, none pending: %d\n", sceKernelCheckCallback());
    psp_uid one = sceKernelCreateCallback("one", noted, "one");
    psp_uid two = sceKernelCreateCallback("two", noted, "two");
    sceKernelNotifyCallback(one, 5);
    sceKernelNotifyCallback(one, 6);
    sceKernelNotifyCallback(two, 7);
    print("check: %d\n", sceKernelCheckCallback());
    print("check again: %d\n", sceKernelCheckCallback());
    print("threads done\n");
    return 0;
}
