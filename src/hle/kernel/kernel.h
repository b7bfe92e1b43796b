// The kernel of a running PSP program: guest threads scheduled on the one CPU thread
// (their register contexts switched in the globals), the virtual clock that advances
// with executed instructions, and the kernel objects by id.
//
// Decisions of this module:
//  - Everything here is a function of the guest's state and the scripted input: no
//    host clock, no host thread per guest thread, so runs repeat exactly.
//  - The highest-priority ready thread runs (a lower number is a higher priority);
//    equal priorities run in the order they became ready. A switch happens only after
//    a service call that blocks the caller or readies a higher-priority thread, and at
//    a timed event (the vertical blank, a delay's end).
//  - A blocking service marks its caller waiting and returns; the switch itself is
//    made once the call's result is in v0 (AfterService), so a handler never writes
//    into the wrong thread. A waiting thread's result is written into its saved
//    context when it wakes.
//  - The clock counts instructions at the CPU's rate (222 MHz unless the program
//    sets another); with no thread ready it jumps to the next timed event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hle/module.h"
#include "types.h"

namespace hle {

// The console's error codes that the kernel's services return.
inline constexpr uint kErrorIllegalArgument = 0x800200D2;
inline constexpr uint kErrorNoMemory = 0x80020190;
inline constexpr uint kErrorIllegalPriority = 0x80020193;
inline constexpr uint kErrorIllegalStackSize = 0x800201BC;
inline constexpr uint kErrorUnknownCallback = 0x80020197;
inline constexpr uint kErrorUnknownThread = 0x80020198;
inline constexpr uint kErrorUnknownSema = 0x80020199;
inline constexpr uint kErrorUnknownEventFlag = 0x8002019A;
inline constexpr uint kErrorUnknownMsgPipe = 0x8002019E;
inline constexpr uint kErrorDormant = 0x800201A2;
inline constexpr uint kErrorNotDormant = 0x800201A4;
inline constexpr uint kErrorIllegalThread = 0x800201A0;  // the caller itself, where that is refused
inline constexpr uint kErrorWaitTimeout = 0x800201A8;
inline constexpr uint kErrorWaitDelete = 0x800201B5;
inline constexpr uint kErrorSemaZero = 0x800201AD;
inline constexpr uint kErrorSemaOverflow = 0x800201AE;
inline constexpr uint kErrorEventFlagCondition = 0x800201AF;
inline constexpr uint kErrorMsgPipeFull = 0x800201B2;
inline constexpr uint kErrorMsgPipeEmpty = 0x800201B3;
inline constexpr uint kErrorLwMutexNotFound = 0x800201CA;
inline constexpr uint kErrorLwMutexLocked = 0x800201CB;
inline constexpr uint kErrorLwMutexUnlocked = 0x800201CC;
inline constexpr uint kErrorLwMutexUnlockUnderflow = 0x800201CD;

// The most threads a program may have at once; one more is refused with kErrorNoMemory.
inline constexpr unsigned kMaxThreads = 256;

// ---- The clock.
inline constexpr uint kDefaultCpuHz = 222000000;
std::uint64_t NowCycles();
std::uint64_t NowMicroseconds();
void AdvanceCycles(std::uint64_t Cycles);
void SetCpuHz(uint Hz);
uint CpuHz();
// The cycle at which a time in microseconds is reached (never before now).
std::uint64_t CycleAt(std::uint64_t Microseconds);

// The vertical blank: 59.94 Hz, the n-th at n * 1001000 / 60 microseconds.
std::uint64_t VblankCount();
std::uint64_t VblankMicroseconds(std::uint64_t N);

// ---- Threads.
enum class ThreadStatus { Running, Ready, Waiting, Dormant, Dead };

enum class WaitKind {
    None,
    Sleep,
    Delay,
    ThreadEnd,
    Sema,
    EventFlag,
    LwMutex,
    Vblank,
    CtrlSample,
    MsgPipe,
    Forever,  // the graphics engine's waits and the like, woken from outside
};

struct CpuContext {
    uint gpr[32];
    float fpr[32];
    uint hi, lo, pc, npc, cc;
};

struct Thread {
    int id = 0;
    std::string name;
    uint entry = 0, attributes = 0, gp = 0;
    int priority = 32, initialPriority = 32;
    uint stackBase = 0, stackSize = 0;
    int stackBlock = 0;  // the allocator's block, 0 for none
    ThreadStatus status = ThreadStatus::Dormant;
    CpuContext context{};
    WaitKind wait = WaitKind::None;
    int waitId = 0;                 // the object waited for
    uint waitArgs[4] = {};          // what the wait needs to finish (counts, bits, pointers)
    std::uint64_t waitUntil = 0;    // cycle of a timeout or a delay's end; 0: none
    uint timeoutAddress = 0;        // where the time left is written back, or 0
    bool callbacksAllowed = false;  // a CB wait: callbacks may run in it
    int wakeupCount = 0;
    int exitStatus = 0;
    std::uint64_t readyOrder = 0;
    // A callback running on this thread: the context it interrupted.
    bool inCallback = false;
    bool callbackWake = false;       // ready only to run a callback, its wait kept
    bool checkingCallbacks = false;  // sceKernelCheckCallback: runs them all, then goes on
    CpuContext interrupted{};
    int callbackId = 0;
};

// Forgets every thread and object, the clock to 0 (a program is being placed).
void ResetKernel();

// The running thread, or null while no thread is ready (the CPU idles).
Thread* CurrentThread();
int CurrentThreadId();
Thread* FindThread(int Id);
std::vector<Thread*> AllThreads();

struct ThreadParams {
    std::string name;
    uint entry;
    int priority;
    uint stackSize;
    uint attributes;
    uint gp;
};
// A dormant thread; its id, or a negative error code.
int CreateThread(const ThreadParams& P);
// Copies Length bytes from Data onto the top of its stack, a0 = Length, a1 = the copy,
// ra = the trampoline that ends it, and makes it ready.
int StartThread(int Id, uint Length, uint Data);
// Starts the first thread at the program's entry, with argv[0] as its argument.
int StartProgramThread(uint Entry, uint Gp, int Priority, uint StackSize, uint Attributes,
                       const std::string& Argument);

// The caller waits; the switch happens after the call (AfterService). UntilCycle 0:
// no timeout.
void BlockCurrent(WaitKind Kind, int Id = 0, std::uint64_t UntilCycle = 0, bool Callbacks = false);
// Wakes a waiting thread with Result in its v0.
void WakeThread(Thread& T, uint Result);
// Ends the current thread (exit) or another (terminate): status dead or dormant.
void EndThread(Thread& T, int Status, bool Delete);
int DeleteThread(int Id);
void ChangePriority(Thread& T, int Priority);
// Makes the running thread give way to a higher-priority ready one at the next switch
// point.
void RequestReschedule();

// Called after every service: switches threads if the caller blocked or a
// higher-priority thread became ready.
void AfterService();
// What the OS layer does at each vertical blank (hle/run.cpp): the clock calls it.
void OnVblank();
// Runs due timed events (delays ending, timeouts, the vertical blank) up to now.
void RunDueEvents();
// The cycle of the next timed event.
std::uint64_t NextEventCycle();
// With no thread ready: moves the clock to the next event and runs it. False when
// nothing will ever happen (every thread waits for something no event brings).
bool IdleToNextEvent();

// Callbacks: the exit callback and those a thread created.
struct Callback {
    int id = 0;
    std::string name;
    int thread = 0;
    uint function = 0, argument = 0;
    int notifyCount = 0;
    uint notifyArgument = 0;
};
int CreateCallback(const std::string& Name, uint Function, uint Argument);
Callback* FindCallback(int Id);
int DeleteCallback(int Id);
void NotifyCallback(Callback& C, uint Argument);
// Runs a callback pending for the current thread in a CB wait, if any: true if it did.
bool RunPendingCallbacks();
// sceKernelCheckCallback: whether a callback of the current thread is pending; if so,
// they all run after the call (one after another) and the thread then goes on.
bool CheckCallbacks();
int ExitCallbackId();
void SetExitCallback(int Id);
// The current thread's callback returned (its trampoline): back to the wait it left.
void CallbackReturned();

// The guest addresses of the kernel's own code: where a thread returns to end, and where
// a callback returns.
uint ThreadEndTrampoline();
uint CallbackEndTrampoline();
// Where a handler that the kernel runs itself (the graphics engine's callbacks)
// returns to, and the top of the stack it runs on.
uint HandlerEndTrampoline();
uint HandlerStackTop();
// While the kernel runs such a handler, no thread switches: what the handler readies
// runs after it.
void EnterHandler();
void LeaveHandler();
bool InHandler();
// The handler's return was reached (its trampoline's call).
bool HandlerReturned();
void ClearHandlerReturned();

class Partition;
// The user partition, 0x08800000-0x0A000000: the placed program, thread stacks and the
// program's own blocks. Its first 16 KiB are the kernel's, as on the console.
Partition& UserPartition();

// The block of the allocator for a thread stack: the address, or 0 if none is free.
uint AllocateStack(uint Size, int& Block);
void FreeStack(int Block);

// Object ids: one counter for every kind, as the console hands out one kind of id.
int NewObjectId();

// Wakes threads waiting for Kind (the vertical blank, the controller's sample) with
// result 0.
void WakeAll(WaitKind Kind);

// Snapshot of the kernel for saved states.
std::vector<ubyte> SaveKernel();
bool LoadKernel(const std::vector<ubyte>& Bytes);

// The thread switch observer (--trace): from, to (0: idle).
void SetSwitchObserver(void (*Observer)(int From, int To));

}  // namespace hle
