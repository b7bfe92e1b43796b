// Thread start with a requested stack size: the one place that knows the platform's
// threads. Threads are started detached; nothing joins them.
#pragma once

#include "types.h"

using ThreadEntry = void (*)(void* arg);

// The value StartThread returns when no thread could be started, as _beginthread does.
inline constexpr uintptr_t kThreadStartFailed = ~uintptr_t{0};

// Starts Entry(Arg) on a new thread with a stack of at least StackSize bytes and
// returns its handle, or kThreadStartFailed.
uintptr_t StartThread(ThreadEntry Entry, void* Arg, unsigned StackSize);

// Tests replace the platform's start to exercise the failure paths of callers;
// returns the previous starter. Null restores the platform's own.
using ThreadStarter = uintptr_t (*)(ThreadEntry, void*, unsigned);
ThreadStarter SetThreadStarterForTesting(ThreadStarter Starter);

// Ends the process at once with Code, running no static destructors and no library
// clean-up: other threads may hold locks that those would wait for. On Windows also
// without the DLLs' detach routines, which ExitProcess runs after it has stopped the
// other threads wherever they were.
[[noreturn]] void EndProcessNow(int Code);
