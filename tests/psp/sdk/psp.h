/* The test programs' view of the console: the system services they call, by the
 * system's names (each one an import stub that the build generates), and the
 * SDK's own few helpers. Every program starts at main(argc, argv); returning from
 * main ends the program through sceKernelExitGame. */
#ifndef PSP_SDK_H
#define PSP_SDK_H

#include <stdarg.h>
#include <stdint.h>

typedef int psp_uid; /* a kernel object's id, negative: an error code */
/* `args` is the size in bytes of the block at `argp`, not a number of arguments; sdk_start walks
   its own block the same way. */
typedef int (*psp_thread_entry)(unsigned args, void *argp);

/* ---- threads ---------------------------------------------------------------- */
psp_uid sceKernelCreateThread(const char *name, psp_thread_entry entry, int priority,
                              int stack_size, unsigned attributes, void *options);
int sceKernelStartThread(psp_uid thread, unsigned args, void *argp);
/* Ends the calling thread but leaves its kernel object, so the exit status can still be read and
   the id must be deleted later. sceKernelExitDeleteThread does both at once. */
int sceKernelExitThread(int status);
int sceKernelExitDeleteThread(int status);
int sceKernelDeleteThread(psp_uid thread);
/* A null timeout waits without limit; otherwise it points to a number of microseconds. */
int sceKernelWaitThreadEnd(psp_uid thread, unsigned *timeout_us);
int sceKernelDelayThread(unsigned us);
int sceKernelSleepThread(void);
/* As sceKernelSleepThread, but the thread's pending callbacks may run while it sleeps. */
int sceKernelSleepThreadCB(void);
/* Wakeups are counted: one sent before the thread sleeps makes its next sleep return at once. */
int sceKernelWakeupThread(psp_uid thread);
/* A lower number is a higher priority. */
int sceKernelChangeThreadPriority(psp_uid thread, int priority);
psp_uid sceKernelGetThreadId(void);

/* What sceKernelReferThreadStatus fills; size set by the caller. */
struct psp_thread_status {
    unsigned size;
    char name[32];
    unsigned attributes;
    int status;
    void *entry;
    void *stack;
    int stack_size;
    void *gp;
    int initial_priority;
    int current_priority;
    int wait_type;
    psp_uid wait_id;
    int wakeup_count;
    int exit_status;
    uint64_t run_clocks;
    unsigned interrupt_preemptions;
    unsigned thread_preemptions;
    unsigned releases;
};
int sceKernelReferThreadStatus(psp_uid thread, struct psp_thread_status *status);

/* The handler runs in the thread that created the callback, and not until that thread waits in a
   CB call or calls sceKernelCheckCallback. Its arguments are the number of notifications, the
   notifier's argument and `arg`. */
psp_uid sceKernelCreateCallback(const char *name, int (*handler)(int, int, void *), void *arg);
int sceKernelRegisterExitCallback(psp_uid callback);
int sceKernelNotifyCallback(psp_uid callback, int argument);
int sceKernelCheckCallback(void);

/* ---- synchronisation ------------------------------------------------------- */
psp_uid sceKernelCreateSema(const char *name, unsigned attributes, int initial, int max,
                            void *options);
int sceKernelDeleteSema(psp_uid sema);
int sceKernelSignalSema(psp_uid sema, int count);
/* Takes `count` from the semaphore, waiting until that many are there; sceKernelPollSema fails at
   once instead of waiting. */
int sceKernelWaitSema(psp_uid sema, int count, unsigned *timeout_us);
int sceKernelPollSema(psp_uid sema, int count);

/* AND is the absence of the OR bit, so it cannot be tested with a mask. CLEAR is added to either:
   OR with CLEAR is 0x21. */
#define PSP_EVENT_WAIT_AND 0x00
#define PSP_EVENT_WAIT_OR 0x01
#define PSP_EVENT_WAIT_CLEAR 0x20
psp_uid sceKernelCreateEventFlag(const char *name, unsigned attributes, unsigned bits,
                                 void *options);
int sceKernelDeleteEventFlag(psp_uid flag);
int sceKernelSetEventFlag(psp_uid flag, unsigned bits);
/* `bits` is the mask of bits to keep, as the flag is ANDed with it: to clear bit 0x4, pass ~0x4. */
int sceKernelClearEventFlag(psp_uid flag, unsigned bits);
int sceKernelWaitEventFlag(psp_uid flag, unsigned bits, unsigned mode, unsigned *result,
                           unsigned *timeout_us);
int sceKernelPollEventFlag(psp_uid flag, unsigned bits, unsigned mode, unsigned *result);

/* FULL waits until the whole size has been transferred, ASAP is content with a part of it;
   `result` receives the number of bytes moved. */
#define PSP_MPP_WAIT_FULL 0
#define PSP_MPP_WAIT_ASAP 1
psp_uid sceKernelCreateMsgPipe(const char *name, int partition, unsigned attributes, unsigned size,
                               void *options);
int sceKernelDeleteMsgPipe(psp_uid pipe);
int sceKernelSendMsgPipe(psp_uid pipe, const void *message, unsigned size, int mode,
                         unsigned *result, unsigned *timeout_us);
int sceKernelTrySendMsgPipe(psp_uid pipe, const void *message, unsigned size, int mode,
                            unsigned *result);
int sceKernelReceiveMsgPipe(psp_uid pipe, void *message, unsigned size, int mode, unsigned *result,
                            unsigned *timeout_us);
int sceKernelTryReceiveMsgPipe(psp_uid pipe, void *message, unsigned size, int mode,
                               unsigned *result);

/* A lightweight mutex lives in the program's own memory. */
struct psp_lw_mutex {
    /* This storage is the mutex's identity, in place of a psp_uid, so it must stay at its address
       until sceKernelDeleteLwMutex. */
    unsigned words[8];
};
/* Lets the owner lock again; the counts unlocked must then add up to the counts locked before
   others get it. */
#define PSP_LW_MUTEX_RECURSIVE 0x200
int sceKernelCreateLwMutex(struct psp_lw_mutex *work, const char *name, unsigned attributes,
                           int initial, void *options);
int sceKernelDeleteLwMutex(struct psp_lw_mutex *work);
int sceKernelLockLwMutex(struct psp_lw_mutex *work, int count, unsigned *timeout_us);
int sceKernelTryLockLwMutex(struct psp_lw_mutex *work, int count);
int sceKernelUnlockLwMutex(struct psp_lw_mutex *work, int count);

/* ---- memory ------------------------------------------------------------------ */
#define PSP_PARTITION_USER 2
#define PSP_ALLOC_LOW 0
#define PSP_ALLOC_HIGH 1
#define PSP_ALLOC_ADDR 2
/* Returns the block's id, not its address: sceKernelGetBlockHeadAddr gives the address, and the id
   is still needed to free the block. `address` matters for PSP_ALLOC_ADDR. */
psp_uid sceKernelAllocPartitionMemory(int partition, const char *name, int type, unsigned size,
                                      void *address);
int sceKernelFreePartitionMemory(psp_uid block);
void *sceKernelGetBlockHeadAddr(psp_uid block);
/* The largest single free block, which can be much less than sceKernelTotalFreeMemSize when memory
   is fragmented. */
unsigned sceKernelMaxFreeMemSize(void);
unsigned sceKernelTotalFreeMemSize(void);

/* ---- files ------------------------------------------------------------------- */
#define PSP_O_RDONLY 0x0001
#define PSP_O_WRONLY 0x0002
#define PSP_O_RDWR 0x0003
#define PSP_O_APPEND 0x0100
#define PSP_O_CREAT 0x0200
#define PSP_O_TRUNC 0x0400
#define PSP_SEEK_SET 0
#define PSP_SEEK_CUR 1
#define PSP_SEEK_END 2
#define PSP_S_IFDIR 0x1000
#define PSP_S_IFREG 0x2000

struct psp_time {
    uint16_t year, month, day, hour, minute, second;
    unsigned microsecond;
};
struct psp_stat {
    unsigned mode;
    unsigned attributes;
    int64_t size;
    struct psp_time created, accessed, modified;
    unsigned private_words[6];
};
struct psp_dirent {
    struct psp_stat stat;
    char name[256];
    void *private_data;
    int dummy;
};

int sceIoOpen(const char *path, int flags, int mode);
int sceIoClose(int fd);
/* Returns the bytes read, which may be fewer than asked, 0 at the end of the file, or a negative
   error. */
int sceIoRead(int fd, void *data, unsigned size);
int sceIoWrite(int fd, const void *data, unsigned size);
int64_t sceIoLseek(int fd, int64_t offset, int whence);
int sceIoRemove(const char *path);
int sceIoRename(const char *from, const char *to);
int sceIoMkdir(const char *path, int mode);
int sceIoRmdir(const char *path);
int sceIoChdir(const char *path);
int sceIoGetstat(const char *path, struct psp_stat *stat);
int sceIoDopen(const char *path);
/* Positive while it delivers an entry, 0 after the last one, negative on an error. */
int sceIoDread(int fd, struct psp_dirent *entry);
int sceIoDclose(int fd);
int sceKernelStdin(void);
int sceKernelStdout(void);
int sceKernelStderr(void);

/* ---- time -------------------------------------------------------------------- */
struct psp_timeval {
    int seconds, microseconds;
};
int64_t sceKernelGetSystemTimeWide(void);
/* The low 32 bits of the microsecond count, which wrap after about 71 minutes; unsigned
   subtraction of two readings still gives the right interval across one wrap. */
unsigned sceKernelGetSystemTimeLow(void);
int sceKernelLibcTime(int *t);
int sceKernelLibcGettimeofday(struct psp_timeval *tv, void *tz);
int sceRtcGetCurrentTick(uint64_t *tick);
unsigned sceRtcGetTickResolution(void);

/* ---- display and controller ---------------------------------------------------- */
#define PSP_PIXEL_5650 0
#define PSP_PIXEL_5551 1
#define PSP_PIXEL_4444 2
#define PSP_PIXEL_8888 3
#define PSP_SETBUF_NEXTFRAME 1
/* GE_PHYSICAL strips the mirror bits: 0x44000000 becomes 0x04000000. */
#define PSP_VRAM ((void *)0x44000000) /* video memory, through the uncached mirror */
int sceDisplaySetMode(int mode, int width, int height);
/* `stride` counts pixels, not bytes: 512 in 8888 is 2048 bytes a row. */
int sceDisplaySetFrameBuf(void *top, int stride, int format, int sync);
int sceDisplayGetFrameBuf(void **top, int *stride, int *format, int sync);
int sceDisplayWaitVblankStart(void);
unsigned sceDisplayGetVcount(void);

struct psp_pad {
    unsigned timestamp;
    unsigned buttons;
    uint8_t lx, ly;
    uint8_t reserved[6];
};
#define PSP_CTRL_SELECT 0x000001
#define PSP_CTRL_START 0x000008
#define PSP_CTRL_UP 0x000010
#define PSP_CTRL_RIGHT 0x000020
#define PSP_CTRL_DOWN 0x000040
#define PSP_CTRL_LEFT 0x000080
#define PSP_CTRL_LTRIGGER 0x000100
#define PSP_CTRL_RTRIGGER 0x000200
#define PSP_CTRL_TRIANGLE 0x001000
#define PSP_CTRL_CIRCLE 0x002000
#define PSP_CTRL_CROSS 0x004000
#define PSP_CTRL_SQUARE 0x008000
int sceCtrlSetSamplingCycle(int cycle);
int sceCtrlSetSamplingMode(int mode);
/* Waits for a new sample if none is buffered, while sceCtrlPeekBufferPositive returns the latest
   without waiting. */
int sceCtrlReadBufferPositive(struct psp_pad *pad, int count);
int sceCtrlPeekBufferPositive(struct psp_pad *pad, int count);

/* ---- graphics engine ----------------------------------------------------------- */
void *sceGeEdramGetAddr(void);
/* The engine halts on reaching `stall` until sceGeListUpdateStallAddr moves it; ge_run passes 0,
   so the list runs to its end, and -1 for no callback. The result is the list's id or a negative
   error. */
int sceGeListEnQueue(const void *list, const void *stall, int callback, void *options);
int sceGeListUpdateStallAddr(int list, const void *stall);
/* Mode 0 waits for the list to finish, as ge_run needs; mode 1 just reports its state. */
int sceGeListSync(int list, int mode);
int sceGeDrawSync(int mode);

/* The engine reads memory, not the CPU's cache, so lists and vertices must be written back before
   they are queued. */
void sceKernelDcacheWritebackInvalidateAll(void);
void sceKernelExitGame(void);

/* ---- the SDK's own helpers ------------------------------------------------------- */
int main(int argc, char **argv);

void *memset(void *to, int value, unsigned long size);
void *memcpy(void *to, const void *from, unsigned long size);
int memcmp(const void *a, const void *b, unsigned long size);
unsigned long strlen(const char *s);
int strcmp(const char *a, const char *b);

/* A printf-like formatter: %d %u %x %X %s %c %p %%, with a width and a 0 flag.
 * Returns the length the whole text needs; writes at most size - 1 characters
 * and a NUL. */
int format_text(char *out, unsigned size, const char *format, va_list args);
/* A result of `size` or more means the text was cut. */
int format(char *out, unsigned size, const char *format, ...);
/* Formats and writes to the program's standard output. */
int print(const char *format, ...);

/* The debug screen: text in the SDK's 8x8 font on an 8888 frame buffer of stride
 * 512 at the start of video memory, shown through sceDisplaySetFrameBuf. */
#define SCREEN_WIDTH 480
#define SCREEN_HEIGHT 272
/* Rows are 512 pixels apart though 480 show, so pixel (x, y) is at y * 512 + x. A whole 8888
   buffer takes 512 * 272 * 4 = 0x88000 bytes, the lowest offset at which a second one does not
   overlap it. */
#define SCREEN_STRIDE 512
void screen_init(void);
void screen_clear(uint32_t colour);
void screen_colours(uint32_t text, uint32_t background);
/* The position is used as given, so keep to columns 0 to 59 and rows 0 to 33. */
void screen_at(int column, int row);
/* Wrapping waits for the next character, so a full line of 60 followed by a newline moves down one
   row, not two. Characters outside 32 to 126, newline apart, show as '?'. */
void screen_print(const char *text);
/* Formats into 256 bytes, so text past 255 characters is cut. */
void screen_printf(const char *format, ...);
uint32_t *screen_pixels(void);

#endif
