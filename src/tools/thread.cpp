/*
 * Sends every thread start through an atomic function pointer that first holds the platform's own
 * start, so a test can swap in a failing one without touching the callers. On Windows that start
 * is _beginthread. Elsewhere it is a detached pthread, whose entry and argument travel in a heap
 * block that the new thread frees.
 */
#include "tools/thread.h"

#include <atomic>
#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <limits.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
uintptr_t PlatformStart(ThreadEntry Entry, void* Arg, unsigned StackSize) {
    return _beginthread(Entry, StackSize, Arg);  // -1 on failure, as kThreadStartFailed
}
#else
// pthreads refuse stacks below PTHREAD_STACK_MIN and want whole pages: the request
// is honoured as a minimum and rounded up to what the platform accepts.
size_t UsableStackSize(unsigned requested) {
    size_t size = requested < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : requested;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    // With 4096-byte pages and a smaller minimum, 65535 becomes 65536, and 65536 stays as it is.
    return (size + pageSize - 1) / pageSize * pageSize;
}

struct Start {
    ThreadEntry entry;
    void* arg;
};

void* Trampoline(void* p) {
    const Start start = *static_cast<Start*>(p);
    // Freed before the entry runs, so the block does not leak if the entry never returns.
    delete static_cast<Start*>(p);
    start.entry(start.arg);
    return nullptr;
}

uintptr_t PlatformStart(ThreadEntry Entry, void* Arg, unsigned StackSize) {
    if (!Entry) return kThreadStartFailed;  // _beginthread refuses it too
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return kThreadStartFailed;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, UsableStackSize(StackSize));
    auto* start = new Start{Entry, Arg};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, Trampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread took the block over, so it is still owned here.
        delete start;
        return kThreadStartFailed;
    }
    return static_cast<uintptr_t>(thread);
}
#endif

std::atomic<ThreadStarter> starter{PlatformStart};

}  // namespace

uintptr_t StartThread(ThreadEntry Entry, void* Arg, unsigned StackSize) {
    return starter.load()(Entry, Arg, StackSize);
}

ThreadStarter SetThreadStarterForTesting(ThreadStarter Starter) {
    // Null is replaced by PlatformStart, so StartThread can call the stored pointer unchecked.
    return starter.exchange(Starter ? Starter : PlatformStart);
}

void EndProcessNow(int Code) {
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Code));
#endif
    std::_Exit(Code);
}
