/* Semaphores, event flags and lightweight mutexes: a waiter of higher priority
 * runs as soon as what it waits for is given, a poll never blocks, a wait with a
 * timeout ends with the console's timeout code after its time, and a recursive
 * lightweight mutex counts its locks. Failures print the call's code in hex. */
#include "psp.h"

static psp_uid sema, flag;
static struct psp_lw_mutex mutex;

static int sema_waiter(unsigned args, void *argp) {
    (void)args, (void)argp;
    print("sema waiter waits for 2\n");
    int r = sceKernelWaitSema(sema, 2, 0);
    print("sema waiter got 2: %d\n", r);
    return 0;
}

static int flag_waiter(unsigned args, void *argp) {
    (void)args, (void)argp;
    unsigned bits = 0;
    print("flag waiter waits for 0x3, all\n");
    int r = sceKernelWaitEventFlag(flag, 0x3, PSP_EVENT_WAIT_AND | PSP_EVENT_WAIT_CLEAR, &bits, 0);
    print("flag waiter woke: %d, bits 0x%x\n", r, bits);
    return 0;
}

static int mutex_taker(unsigned args, void *argp) {
    (void)args, (void)argp;
    print("taker tries: %08X\n", (unsigned)sceKernelTryLockLwMutex(&mutex, 1));
    print("taker waits\n");
    int r = sceKernelLockLwMutex(&mutex, 1, 0);
    print("taker holds: %d\n", r);
    sceKernelUnlockLwMutex(&mutex, 1);
    return 0;
}

static psp_uid pipe;

static int pipe_receiver(unsigned args, void *argp) {
    (void)args, (void)argp;
    char text[8] = {0};
    unsigned got = 0;
    print("receiver waits for 4 bytes\n");
    int r = sceKernelReceiveMsgPipe(pipe, text, 4, PSP_MPP_WAIT_FULL, &got, 0);
    print("receiver got %d: %u \"%s\"\n", r, got, text);
    print("receiver waits again\n");
    r = sceKernelReceiveMsgPipe(pipe, text, 4, PSP_MPP_WAIT_FULL, &got, 0);
    print("receiver woke: %08X\n", (unsigned)r);
    return 0;
}

static int pipe_sender(unsigned args, void *argp) {
    (void)args, (void)argp;
    unsigned sent = 0;
    print("sender sends 4 into a full pipe\n");
    int r = sceKernelSendMsgPipe(pipe, "wxyz", 4, PSP_MPP_WAIT_FULL, &sent, 0);
    print("sender sent %d: %u\n", r, sent);
    return 0;
}

static void run(const char *name, psp_thread_entry entry) {
    psp_uid id = sceKernelCreateThread(name, entry, 20, 0x4000, 0, 0);
    sceKernelStartThread(id, 0, 0);
}

int main(int argc, char **argv) {
    (void)argc, (void)argv;
    /* Semaphore: initial 0, most 3. */
    sema = sceKernelCreateSema("sema", 0, 0, 3, 0);
    print("poll empty: %08X\n", (unsigned)sceKernelPollSema(sema, 1));
    run("sema waiter", sema_waiter);
    print("signal 1: %d\n", sceKernelSignalSema(sema, 1));
    print("signal 1 more\n");
    sceKernelSignalSema(sema, 1);
    print("signal past the most: %08X\n", (unsigned)sceKernelSignalSema(sema, 4));
    sceKernelSignalSema(sema, 3);
    print("poll 3: %d\n", sceKernelPollSema(sema, 3));
    int64_t before = sceKernelGetSystemTimeWide();
    unsigned timeout = 5000;
    int r = sceKernelWaitSema(sema, 1, &timeout);
    int64_t waited = sceKernelGetSystemTimeWide() - before;
    print("wait 5 ms on empty: %08X, waited at least 5 ms: %s, timeout left %u\n", (unsigned)r,
          waited >= 5000 ? "yes" : "no", timeout);
    print("delete sema: %d\n", sceKernelDeleteSema(sema));
    print("signal deleted: %s\n", sceKernelSignalSema(sema, 1) < 0 ? "error" : "accepted");

    /* Event flag: the waiter wants bits 0 and 1 together, and clears them. */
    flag = sceKernelCreateEventFlag("flag", 0, 0, 0);
    run("flag waiter", flag_waiter);
    print("set 0x1\n");
    sceKernelSetEventFlag(flag, 0x1);
    print("set 0x6\n");
    sceKernelSetEventFlag(flag, 0x6);
    unsigned bits = 0;
    r = sceKernelPollEventFlag(flag, 0x4, PSP_EVENT_WAIT_OR, &bits);
    print("poll 0x4: %d, bits 0x%x\n", r, bits);
    r = sceKernelPollEventFlag(flag, 0x1, PSP_EVENT_WAIT_OR, &bits);
    print("poll 0x1: %08X\n", (unsigned)r);
    /* Clearing keeps the bits of its argument: ~0x1 drops bit 0 alone. */
    sceKernelSetEventFlag(flag, 0x1);
    sceKernelClearEventFlag(flag, ~0x1u);
    r = sceKernelPollEventFlag(flag, 0x4, PSP_EVENT_WAIT_AND, &bits);
    print("after clearing 0x1: %d, bits 0x%x\n", r, bits);
    print("poll 0x1 again: %08X\n", (unsigned)sceKernelPollEventFlag(flag, 0x1, PSP_EVENT_WAIT_OR, &bits));
    sceKernelDeleteEventFlag(flag);

    /* Lightweight mutex, recursive. */
    print("create mutex: %d\n", sceKernelCreateLwMutex(&mutex, "mutex", PSP_LW_MUTEX_RECURSIVE, 0, 0));
    sceKernelLockLwMutex(&mutex, 1, 0);
    print("locked twice: %d\n", sceKernelLockLwMutex(&mutex, 1, 0));
    run("taker", mutex_taker);
    print("unlock once\n");
    sceKernelUnlockLwMutex(&mutex, 1);
    print("unlock again\n");
    sceKernelUnlockLwMutex(&mutex, 1);
    print("main after the taker\n");
    print("unlock unlocked: %s\n", sceKernelUnlockLwMutex(&mutex, 1) < 0 ? "error" : "accepted");
    print("delete mutex: %d\n", sceKernelDeleteLwMutex(&mutex));

    /* Message pipe of 8 bytes: a receiver waits until its whole message is there, a
     * sender until there is room, a timed send gives up, deleting wakes a waiter. */
    pipe = sceKernelCreateMsgPipe("pipe", PSP_PARTITION_USER, 0, 8, 0);
    run("receiver", pipe_receiver);
    unsigned moved = 0;
    sceKernelSendMsgPipe(pipe, "ab", 2, PSP_MPP_WAIT_ASAP, &moved, 0);
    print("sent 2: %u\n", moved);
    sceKernelSendMsgPipe(pipe, "cd", 2, PSP_MPP_WAIT_FULL, &moved, 0);
    print("sent 2 more\n");
    timeout = 1000;
    print("send 9 with 1 ms: %08X\n",
          (unsigned)sceKernelSendMsgPipe(pipe, "123456789", 9, PSP_MPP_WAIT_FULL, &moved, &timeout));
    print("delete pipe: %d\n", sceKernelDeleteMsgPipe(pipe));

    pipe = sceKernelCreateMsgPipe("pipe", PSP_PARTITION_USER, 0, 8, 0);
    print("try send 8: %d\n", sceKernelTrySendMsgPipe(pipe, "ABCDEFGH", 8, PSP_MPP_WAIT_FULL, &moved));
    print("try send 1 more: %08X\n", (unsigned)sceKernelTrySendMsgPipe(pipe, "I", 1, PSP_MPP_WAIT_ASAP, &moved));
    run("sender", pipe_sender);
    char text[17] = {0};
    sceKernelReceiveMsgPipe(pipe, text, 6, PSP_MPP_WAIT_ASAP, &moved, 0);
    print("received %u: \"%s\"\n", moved, text);
    memset(text, 0, sizeof text);
    sceKernelReceiveMsgPipe(pipe, text, 16, PSP_MPP_WAIT_ASAP, &moved, 0);
    print("received %u: \"%s\"\n", moved, text);
    print("try receive empty: %08X\n",
          (unsigned)sceKernelTryReceiveMsgPipe(pipe, text, 1, PSP_MPP_WAIT_ASAP, &moved));
    sceKernelDeleteMsgPipe(pipe);

    /* A pipe of no size hands a message from sender to receiver directly. */
    pipe = sceKernelCreateMsgPipe("direct", PSP_PARTITION_USER, 0, 0, 0);
    run("receiver", pipe_receiver);
    sceKernelSendMsgPipe(pipe, "1234", 4, PSP_MPP_WAIT_FULL, &moved, 0);
    print("handed over %u\n", moved);
    print("delete pipe: %d\n", sceKernelDeleteMsgPipe(pipe));
    print("sync done\n");
    return 0;
}
