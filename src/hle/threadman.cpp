// ThreadManForUser: threads, callbacks, the system time, semaphores, event flags,
// lightweight mutexes and message pipes.
#include <algorithm>
#include <deque>
#include <map>

#include "hle/guest.h"
#include "hle/kernel/bytes.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/sync.h"
#include "hle/libraries.h"

namespace hle {

namespace {

// The cast turns a code with its top bit set, such as 0x800201AC, into a negative number, the form
// in which a guest call reports failure and which sceKernelTerminateDeleteThread tests with r < 0.
int32_t Err(uint Code) { return static_cast<int32_t>(Code); }

// A wait's end in cycles from a guest pointer to microseconds (0: none).
std::uint64_t TimeoutCycle(GuestAddress Timeout) {
    // A null pointer means no deadline at all. A pointer to the value 0 is different: it gives the
    // cycle of the present moment, so that wait is due at once.
    if (!Timeout.value) return 0;
    return CycleAt(NowMicroseconds() + uRead32(Timeout.value));
}

// Blocks the running thread, then notes where its time-out lives in guest memory. This step, like
// the waitArgs that the wait calls fill in after it, counts on CurrentThread() still returning the
// caller once BlockCurrent has come back.
void BlockWithTimeout(WaitKind Kind, int Id, GuestAddress Timeout, bool Callbacks = false) {
    BlockCurrent(Kind, Id, TimeoutCycle(Timeout), Callbacks);
    if (Thread* t = CurrentThread()) t->timeoutAddress = Timeout.value;
}

// ---- Threads.

int32_t sceKernelCreateThread(GuestAddress Name, GuestAddress Entry, int32_t Priority,
                              int32_t StackSize, uint32_t Attributes, GuestAddress) {
    // The new thread inherits the gp of its creator, or 0 when no thread is running. The name
    // limit of 31 leaves room for a terminator in the 32-byte name field that
    // sceKernelReferThreadStatus fills.
    const Thread* c = CurrentThread();
    return CreateThread({GuestString(Name, 31), Entry.value, Priority, static_cast<uint>(StackSize),
                         Attributes, c ? c->gp : 0});
}

int32_t sceKernelStartThread(int32_t Id, uint32_t Length, GuestAddress Data) {
    const int r = StartThread(Id, Length, Data.value);
    // The started thread may outrank the caller, so the scheduler has to choose again. A failed
    // start returns its error without this.
    if (r == 0) RequestReschedule();
    return r;
}

int32_t sceKernelExitThread(int32_t Status) {
    if (Thread* t = CurrentThread()) EndThread(*t, Status, false);
    return 0;
}

int32_t sceKernelExitDeleteThread(int32_t Status) {
    if (Thread* t = CurrentThread()) {
        // The id is copied because the thread is looked up afresh after EndThread and DeleteThread
        // takes an id. EndThread must therefore leave the thread findable; only DeleteThread may
        // remove it.
        const int id = t->id;
        EndThread(*t, Status, false);
        FindThread(id)->status = ThreadStatus::Dead;
        DeleteThread(id);
    }
    return 0;
}

int32_t sceKernelDeleteThread(int32_t Id) {
    // A thread cannot delete itself here; sceKernelExitDeleteThread does that. Id 0, which other
    // calls such as sceKernelChangeThreadPriority take to mean the caller, is refused for the same
    // reason.
    if (Id == CurrentThreadId() || Id == 0) return Err(kErrorNotDormant);
    return DeleteThread(Id);
}

int32_t sceKernelTerminateThread(int32_t Id) {
    Thread* t = FindThread(Id);
    if (!t) return Err(kErrorUnknownThread);
    if (Id == CurrentThreadId()) return Err(kErrorIllegalThread);
    if (t->status == ThreadStatus::Dormant) return Err(kErrorDormant);
    EndThread(*t, static_cast<int>(0x800201AC), false);  // the status of a terminated thread
    return 0;
}

int32_t sceKernelTerminateDeleteThread(int32_t Id) {
    // Deletion follows only a successful termination. An error, for instance for an unknown id or
    // for the caller's own, is passed on and the thread is left as it was.
    const int32_t r = sceKernelTerminateThread(Id);
    return r < 0 ? r : DeleteThread(Id);
}

int32_t Sleep(bool Callbacks) {
    Thread* t = CurrentThread();
    if (!t) return 0;
    // Wakeups that arrived while the thread was awake are used up first. After two early calls of
    // sceKernelWakeupThread the count is 2, so the next two sleeps return at once and the third
    // blocks. That block has end cycle 0, so no time-out ends it.
    if (t->wakeupCount > 0) {
        --t->wakeupCount;
        return 0;
    }
    BlockCurrent(WaitKind::Sleep, 0, 0, Callbacks);
    return 0;
}
int32_t sceKernelSleepThread() { return Sleep(false); }
int32_t sceKernelSleepThreadCB() { return Sleep(true); }

int32_t sceKernelWakeupThread(int32_t Id) {
    Thread* t = FindThread(Id);
    if (!t) return Err(kErrorUnknownThread);
    // Only a thread in a Sleep wait is woken. One that is ready, or waiting for something else
    // such as a semaphore, keeps its state and has the wakeup stored for its next Sleep.
    if (t->status == ThreadStatus::Waiting && t->wait == WaitKind::Sleep)
        WakeThread(*t, 0);
    else
        ++t->wakeupCount;
    return 0;
}

int32_t sceKernelCancelWakeupThread(int32_t Id) {
    Thread* t = Id == 0 ? CurrentThread() : FindThread(Id);
    if (!t) return Err(kErrorUnknownThread);
    // The count is read before it is cleared because the result is the number of wakeups thrown
    // away: with 3 stored the call returns 3, and the thread's next Sleep blocks.
    const int n = t->wakeupCount;
    t->wakeupCount = 0;
    return n;
}

// Turns the relative delay into an absolute end cycle. As 0 is raised to 1 microsecond, a call
// with 0 still blocks the caller and gives other threads a chance to run.
int32_t Delay(uint32_t Microseconds, bool Callbacks) {
    // The console waits at least a little, even for 0.
    BlockCurrent(WaitKind::Delay, 0,
                 CycleAt(NowMicroseconds() + std::max<uint32_t>(Microseconds, 1)), Callbacks);
    return 0;
}
int32_t sceKernelDelayThread(uint32_t Us) { return Delay(Us, false); }
int32_t sceKernelDelayThreadCB(uint32_t Us) { return Delay(Us, true); }

int32_t WaitEnd(int32_t Id, GuestAddress Timeout, bool Callbacks) {
    Thread* t = FindThread(Id);
    if (!t) return Err(kErrorUnknownThread);
    // A thread waiting for its own end would never get there, so this is an error rather than a
    // block.
    if (Id == CurrentThreadId()) return Err(kErrorIllegalThread);
    // A thread that is not running any more has nothing to wait for; its stored exit status is the
    // result at once, and the time-out is never read.
    if (t->status == ThreadStatus::Dormant || t->status == ThreadStatus::Dead) return t->exitStatus;
    BlockWithTimeout(WaitKind::ThreadEnd, Id, Timeout, Callbacks);
    return 0;
}
int32_t sceKernelWaitThreadEnd(int32_t Id, GuestAddress T) { return WaitEnd(Id, T, false); }
int32_t sceKernelWaitThreadEndCB(int32_t Id, GuestAddress T) { return WaitEnd(Id, T, true); }

int32_t sceKernelGetThreadId() { return CurrentThreadId(); }

int32_t sceKernelGetThreadCurrentPriority() {
    const Thread* t = CurrentThread();
    return t ? t->priority : 0;
}

int32_t sceKernelChangeThreadPriority(int32_t Id, int32_t Priority) {
    Thread* t = Id == 0 ? CurrentThread() : FindThread(Id);
    if (!t) return Err(kErrorUnknownThread);
    // Priority 0 stands for the caller's own priority, or 32 when no thread is running. It has to
    // be replaced before the range check, which would otherwise refuse it.
    if (Priority == 0) Priority = CurrentThread() ? CurrentThread()->priority : 32;
    if (Priority < 1 || Priority > 126) return Err(kErrorIllegalPriority);
    ChangePriority(*t, Priority);
    return 0;
}

int32_t sceKernelRotateThreadReadyQueue(int32_t) {
    // The caller goes behind the others of its priority.
    if (Thread* t = CurrentThread())
        ChangePriority(*t, t->priority), t->status = ThreadStatus::Ready;
    return 0;
}

// The guest sees the status as one bit per state, so the enum's own values cannot be passed on.
// The value 8 is never produced here, and the final 0 is reached only by a value outside the enum.
uint StatusBits(const Thread& t) {
    switch (t.status) {
        case ThreadStatus::Running: return 1;
        case ThreadStatus::Ready: return 2;
        case ThreadStatus::Waiting: return 4;
        case ThreadStatus::Dormant: return 16;
        case ThreadStatus::Dead: return 32;
    }
    return 0;
}

// SceKernelThreadInfo, 104 bytes, as much of it as the caller's size field asks.
int32_t sceKernelReferThreadStatus(int32_t Id, GuestAddress Info) {
    const Thread* t = Id == 0 ? CurrentThread() : FindThread(Id);
    if (!t) return Err(kErrorUnknownThread);
    // The first word of the guest's structure says how much room it has. It limits the copy at the
    // end: a caller that gives 60 receives bytes 4 to 59 and nothing beyond its structure.
    const uint size = std::min<uint>(uRead32(Info.value), 104);
    std::vector<uint> w(26, 0);
    w[0] = size;
    const uint at = Info.value;
    // The order here is the guest's layout, since fields[i] lands at offset 36 + 4 * i: the entry
    // point (i = 2) at 44, the wait kind (i = 8) at 68. The wait kind goes out as its plain enum
    // value, so renumbering WaitKind would change what guests read.
    uint fields[17] = {t->attributes,
                       StatusBits(*t),
                       t->entry,
                       t->stackBase,
                       t->stackSize,
                       t->gp,
                       static_cast<uint>(t->initialPriority),
                       static_cast<uint>(t->priority),
                       static_cast<uint>(t->wait),
                       static_cast<uint>(t->waitId),
                       static_cast<uint>(t->wakeupCount),
                       static_cast<uint>(t->exitStatus),
                       0,
                       0,
                       0,
                       0,
                       0};
    // The structure is built at its full length in a local buffer, so that put needs no check
    // against the caller's smaller size.
    std::vector<ubyte> bytes(104, 0);
    // Stores a word low byte first: 0x12345678 becomes 78 56 34 12.
    auto put = [&](uint off, uint v) {
        for (uint i = 0; i < 4; ++i) bytes[off + i] = static_cast<ubyte>(v >> (8 * i));
    };
    put(0, size);
    for (std::size_t i = 0; i < t->name.size() && i < 31; ++i)
        bytes[4 + i] = static_cast<ubyte>(t->name[i]);
    // The twelve words fill offsets 36 to 83; the bytes from 84 to 103 keep their zeros.
    for (uint i = 0; i < 12; ++i) put(36 + 4 * i, fields[i]);
    // Starting at 4 leaves the caller's size word untouched. With a size of 4 or less nothing is
    // written.
    for (uint i = 4; i < size; ++i) uWrite8(at + i, bytes[i]);
    return 0;
}

uint64_t sceKernelGetSystemTimeWide() { return NowMicroseconds(); }
// The low 32 bits wrap after 2^32 microseconds, about 71.6 minutes, so a guest can compare two
// readings only by their unsigned difference.
uint32_t sceKernelGetSystemTimeLow() { return static_cast<uint32_t>(NowMicroseconds()); }
int32_t sceKernelGetSystemTime(GuestAddress Clock) {
    // The clock is read once so that both halves belong to the same moment. Two readings could
    // straddle a carry from the low word into the high one.
    const std::uint64_t us = NowMicroseconds();
    uWrite32(Clock.value, static_cast<uint>(us));
    uWrite32(Clock.value + 4, static_cast<uint>(us >> 32));
    return 0;
}
// SceKernelSysClock and microseconds, both ways.
int32_t sceKernelUSec2SysClock(uint32_t Us, GuestAddress Clock) {
    // The system clock counts microseconds itself, so the conversion is a copy with an empty high
    // word.
    uWrite32(Clock.value, Us);
    uWrite32(Clock.value + 4, 0);
    return 0;
}
int64_t sceKernelUSec2SysClockWide(uint32_t Us) { return Us; }
int32_t sceKernelSysClock2USec(GuestAddress Clock, GuestAddress Seconds, GuestAddress Micro) {
    // The high word is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
    // undefined. A clock of 3500000 gives 3 seconds and 500000 microseconds; either output may be
    // null and is then skipped.
    const std::uint64_t us = uRead32(Clock.value) | std::uint64_t{uRead32(Clock.value + 4)} << 32;
    if (Seconds.value) uWrite32(Seconds.value, static_cast<uint>(us / 1000000));
    if (Micro.value) uWrite32(Micro.value, static_cast<uint>(us % 1000000));
    return 0;
}

// ---- Callbacks.

int32_t sceKernelCreateCallback(GuestAddress Name, GuestAddress Function, uint32_t Argument) {
    return CreateCallback(GuestString(Name, 31), Function.value, Argument);
}
int32_t sceKernelDeleteCallback(int32_t Id) { return DeleteCallback(Id); }
int32_t sceKernelNotifyCallback(int32_t Id, uint32_t Argument) {
    Callback* c = FindCallback(Id);
    if (!c) return Err(kErrorUnknownCallback);
    // This hands the argument over and returns; a waiting thread can take its callbacks only if
    // its wait was started by one of the CB calls, which pass Callbacks as true.
    NotifyCallback(*c, Argument);
    return 0;
}
// 1 if callbacks of the caller were pending: they run as the call returns.
int32_t sceKernelCheckCallback() { return CheckCallbacks() ? 1 : 0; }

// ---- Semaphores.

struct Sema {
    std::string name;
    uint attributes = 0;
    // The calls below keep 0 <= count <= max: creation refuses any other start, a signal may not
    // pass max, and takers subtract only what is there.
    int count = 0, max = 0;
};
// Waiting threads are not listed here. A blocked thread names its semaphore by wait kind and
// waitId and holds the count it needs in waitArgs[0], so finding waiters means going through
// AllThreads().
std::map<int, Sema> Semas;

int32_t sceKernelCreateSema(GuestAddress Name, uint32_t Attributes, int32_t Initial, int32_t Max,
                            GuestAddress) {
    if (Initial < 0 || Max <= 0 || Initial > Max) return Err(kErrorIllegalArgument);
    const int id = NewObjectId();
    Semas[id] = {GuestString(Name, 31), Attributes, Initial, Max};
    return id;
}

// Waiters take their counts in the order they came while there is enough.
void ServeSema(int Id, Sema& s) {
    for (Thread* t : AllThreads()) {
        if (t->status != ThreadStatus::Waiting || t->wait != WaitKind::Sema || t->waitId != Id)
            continue;
        const int need = static_cast<int>(t->waitArgs[0]);
        // The scan stops at the first waiter that cannot be served instead of trying the next.
        // With a count of 2, a waiter for 3 holds back a later waiter for 1, so small requests
        // cannot starve a large one.
        if (need > s.count) break;
        s.count -= need;
        WakeThread(*t, 0);
    }
}

int32_t sceKernelDeleteSema(int32_t Id) {
    // The semaphore is gone before its waiters are woken. Each gets kErrorWaitDelete as the result
    // of its wait, where a served waiter gets 0.
    if (!Semas.erase(Id)) return Err(kErrorUnknownSema);
    for (Thread* t : AllThreads())
        if (t->status == ThreadStatus::Waiting && t->wait == WaitKind::Sema && t->waitId == Id)
            WakeThread(*t, kErrorWaitDelete);
    return 0;
}

int32_t sceKernelSignalSema(int32_t Id, int32_t Count) {
    const auto it = Semas.find(Id);
    if (it == Semas.end()) return Err(kErrorUnknownSema);
    // The limit is checked before any waiter is served, so waiters do not make room for a larger
    // signal. With count 4 and max 5, a signal of 2 fails and the count stays 4.
    if (Count <= 0 || it->second.count + Count > it->second.max) return Err(kErrorSemaOverflow);
    it->second.count += Count;
    ServeSema(Id, it->second);
    return 0;
}

int32_t WaitSema(int32_t Id, int32_t Count, GuestAddress Timeout, bool Callbacks) {
    const auto it = Semas.find(Id);
    if (it == Semas.end()) return Err(kErrorUnknownSema);
    if (Count <= 0) return Err(kErrorIllegalArgument);
    // The counts are taken all together or not at all; a thread that asks for 3 when 2 are left
    // blocks and leaves those 2 in place.
    if (it->second.count >= Count) {
        it->second.count -= Count;
        return 0;
    }
    BlockWithTimeout(WaitKind::Sema, Id, Timeout, Callbacks);
    // ServeSema reads this value to decide whether the thread can go on, and subtracts it then.
    // Nothing is taken from the count while the thread waits.
    if (Thread* t = CurrentThread()) t->waitArgs[0] = static_cast<uint>(Count);
    return 0;
}
int32_t sceKernelWaitSema(int32_t Id, int32_t N, GuestAddress T) {
    return WaitSema(Id, N, T, false);
}
int32_t sceKernelWaitSemaCB(int32_t Id, int32_t N, GuestAddress T) {
    return WaitSema(Id, N, T, true);
}

int32_t sceKernelPollSema(int32_t Id, int32_t Count) {
    const auto it = Semas.find(Id);
    if (it == Semas.end()) return Err(kErrorUnknownSema);
    if (Count <= 0) return Err(kErrorIllegalArgument);
    // The error also covers a count that is too small but not zero, for example 1 left when 2 are
    // asked for.
    if (it->second.count < Count) return Err(kErrorSemaZero);
    it->second.count -= Count;
    return 0;
}

// SceKernelSemaInfo: size, name[32], attr, init, current, max, waiting threads.
int32_t sceKernelReferSemaStatus(int32_t Id, GuestAddress Info) {
    const auto it = Semas.find(Id);
    if (it == Semas.end()) return Err(kErrorUnknownSema);
    // The size word at offset 0 stays as the caller left it. The name takes the 32 bytes from 4,
    // which puts the first of the following words at 36.
    WriteGuestString(Info.value + 4, it->second.name, 32);
    uWrite32(Info.value + 36, it->second.attributes);
    uWrite32(Info.value + 40, 0);
    uWrite32(Info.value + 44, static_cast<uint>(it->second.count));
    uWrite32(Info.value + 48, static_cast<uint>(it->second.max));
    // The semaphore keeps no tally of its waiters, so they are counted from the thread list by the
    // same test that sceKernelDeleteSema uses.
    int waiting = 0;
    for (Thread* t : AllThreads())
        if (t->status == ThreadStatus::Waiting && t->wait == WaitKind::Sema && t->waitId == Id)
            ++waiting;
    uWrite32(Info.value + 52, static_cast<uint>(waiting));
    return 0;
}

// ---- Event flags.

struct EventFlag {
    std::string name;
    uint attributes = 0, bits = 0;
};
std::map<int, EventFlag> Flags;
// These are bits of a wait's mode. Without kWaitOr the whole pattern must be set; without either
// clear bit a successful wait leaves the flag as it is.
constexpr uint kWaitOr = 1, kWaitClearAll = 0x10, kWaitClear = 0x20;

// With bits 0101 and pattern 0110, the kWaitOr mode matches through the shared bit 0100, while the
// default mode does not, because 0010 is missing.
bool Matches(uint Bits, uint Pattern, uint Mode) {
    return (Mode & kWaitOr) ? (Bits & Pattern) != 0 : (Bits & Pattern) == Pattern;
}

// Applied after a match. With bits 0111 and pattern 0011, kWaitClear leaves 0100 and kWaitClearAll
// leaves 0. If a mode has both, kWaitClearAll wins.
void Consume(EventFlag& f, uint Pattern, uint Mode) {
    if (Mode & kWaitClearAll)
        f.bits = 0;
    else if (Mode & kWaitClear)
        f.bits &= ~Pattern;
}

int32_t sceKernelCreateEventFlag(GuestAddress Name, uint32_t Attributes, uint32_t Bits,
                                 GuestAddress) {
    const int id = NewObjectId();
    Flags[id] = {GuestString(Name, 31), Attributes, Bits};
    return id;
}

int32_t sceKernelDeleteEventFlag(int32_t Id) {
    if (!Flags.erase(Id)) return Err(kErrorUnknownEventFlag);
    for (Thread* t : AllThreads())
        if (t->status == ThreadStatus::Waiting && t->wait == WaitKind::EventFlag && t->waitId == Id)
            WakeThread(*t, kErrorWaitDelete);
    return 0;
}

int32_t sceKernelSetEventFlag(int32_t Id, uint32_t Bits) {
    const auto it = Flags.find(Id);
    if (it == Flags.end()) return Err(kErrorUnknownEventFlag);
    EventFlag& f = it->second;
    f.bits |= Bits;
    // Every waiter is tried, since one that does not match says nothing about the next. Later
    // waiters see what earlier ones left: if two threads wait for bit 1 with kWaitClear, setting
    // it wakes the first and the second keeps waiting.
    for (Thread* t : AllThreads()) {
        if (t->status != ThreadStatus::Waiting || t->wait != WaitKind::EventFlag || t->waitId != Id)
            continue;
        const uint pattern = t->waitArgs[0], mode = t->waitArgs[1], out = t->waitArgs[2];
        if (!Matches(f.bits, pattern, mode)) continue;
        // The bits go out before Consume, so the guest sees the value that satisfied its wait and
        // not what remains of it.
        if (out) uWrite32(out, f.bits);
        Consume(f, pattern, mode);
        WakeThread(*t, 0);
    }
    return 0;
}

int32_t sceKernelClearEventFlag(int32_t Id, uint32_t Bits) {
    const auto it = Flags.find(Id);
    if (it == Flags.end()) return Err(kErrorUnknownEventFlag);
    // Bits is the mask of what stays, not of what goes: flag 0111 with 0101 becomes 0101, and 0
    // clears everything. Waiters need no second look, because losing bits can never make a pattern
    // match.
    it->second.bits &= Bits;
    return 0;
}

int32_t PollFlag(EventFlag& f, uint32_t Pattern, uint32_t Mode, GuestAddress Out) {
    // The current bits are reported even if the condition fails, and before Consume can change
    // them.
    if (Out.value) uWrite32(Out.value, f.bits);
    if (!Matches(f.bits, Pattern, Mode)) return Err(kErrorEventFlagCondition);
    Consume(f, Pattern, Mode);
    return 0;
}

int32_t sceKernelPollEventFlag(int32_t Id, uint32_t Pattern, uint32_t Mode, GuestAddress Out) {
    const auto it = Flags.find(Id);
    if (it == Flags.end()) return Err(kErrorUnknownEventFlag);
    // A pattern of 0 would match at once in the default mode and never with kWaitOr, so it is
    // refused.
    if (Pattern == 0) return Err(kErrorIllegalArgument);
    return PollFlag(it->second, Pattern, Mode, Out);
}

int32_t WaitFlag(int32_t Id, uint32_t Pattern, uint32_t Mode, GuestAddress Out,
                 GuestAddress Timeout, bool Callbacks) {
    const auto it = Flags.find(Id);
    if (it == Flags.end()) return Err(kErrorUnknownEventFlag);
    if (Pattern == 0) return Err(kErrorIllegalArgument);
    if (PollFlag(it->second, Pattern, Mode, Out) == 0) return 0;
    BlockWithTimeout(WaitKind::EventFlag, Id, Timeout, Callbacks);
    if (Thread* t = CurrentThread()) {
        // sceKernelSetEventFlag reads these three in this order to finish the wait: pattern, mode
        // and the address for the bits. PollFlag has already written the bits there once; they are
        // written again when the wait is met.
        t->waitArgs[0] = Pattern;
        t->waitArgs[1] = Mode;
        t->waitArgs[2] = Out.value;
    }
    return 0;
}
int32_t sceKernelWaitEventFlag(int32_t Id, uint32_t P, uint32_t M, GuestAddress O, GuestAddress T) {
    return WaitFlag(Id, P, M, O, T, false);
}
int32_t sceKernelWaitEventFlagCB(int32_t Id, uint32_t P, uint32_t M, GuestAddress O,
                                 GuestAddress T) {
    return WaitFlag(Id, P, M, O, T, true);
}

// ---- Lightweight mutexes: create and delete here; lock and unlock in Kernel_Library.

int32_t sceKernelCreateLwMutex(GuestAddress Work, GuestAddress, uint32_t Attributes,
                               int32_t Initial, GuestAddress) {
    if (Initial < 0) return Err(kErrorIllegalArgument);
    const int id = NewObjectId();
    // The whole state is five words in guest memory, with no table on this side, so SaveSync has
    // nothing to store for it. A positive Initial creates the mutex already locked that many times
    // by the caller; 0 leaves it free with no owner.
    uWrite32(Work.value, static_cast<uint>(Initial));
    uWrite32(Work.value + 4, Initial ? static_cast<uint>(CurrentThreadId()) : 0);
    uWrite32(Work.value + 8, Attributes);
    uWrite32(Work.value + 12, 0);
    uWrite32(Work.value + 16, static_cast<uint>(id));
    return 0;
}

int32_t sceKernelDeleteLwMutex(GuestAddress Work) {
    if (!Work.value || uRead32(Work.value + 16) == 0) return Err(kErrorLwMutexNotFound);
    // Waiters are recognised by the address of the work area, which LockLwMutex puts in
    // waitArgs[0].
    for (Thread* t : AllThreads())
        if (t->status == ThreadStatus::Waiting && t->wait == WaitKind::LwMutex &&
            t->waitArgs[0] == Work.value)
            WakeThread(*t, kErrorWaitDelete);
    // A zero id marks the work area as dead: later lock, unlock and delete calls on it return
    // kErrorLwMutexNotFound.
    uWrite32(Work.value + 16, 0);
    return 0;
}

// ---- Message pipes: a buffer of bytes between senders and receivers. A call that
// cannot be served at once waits in its pipe's queue (first come, first served) as
// long as its try form would fail; every change to a pipe serves its queues again.
// A waiter whose wait ended otherwise (time-out, termination) stays in the queue until
// it is met and skipped.

struct PipeWaiter {
    int thread = 0;
    // Both message and result are guest addresses. The bytes are read or written only when the
    // call is served, so the guest's buffer has to stay in place during the wait. A result of 0
    // means the number of bytes moved is not wanted.
    uint message = 0, size = 0, mode = 0, result = 0;
};

// The data never holds more than size bytes, and its front is the oldest byte. The unsigned
// subtraction size - data.size() relies on that limit.
struct MsgPipe {
    std::string name;
    uint size = 0;
    std::deque<ubyte> data;
    std::deque<PipeWaiter> senders, receivers;
};
std::map<int, MsgPipe> Pipes;
constexpr uint kPipeWaitAsap = 1;  // the mode: whatever part can be moved, rather than all

int32_t sceKernelCreateMsgPipe(GuestAddress Name, int32_t, uint32_t, uint32_t Size, GuestAddress) {
    // The limit of 0x100000 bytes equals the one LoadSync sets on a pipe's data. Raising it here
    // alone would let a full pipe be saved that could not be loaded again.
    if (Size > 0x100000) return Err(kErrorNoMemory);
    const int id = NewObjectId();
    Pipes[id] = {GuestString(Name, 31), Size, {}, {}, {}};
    return id;
}

// The caller counts as waiting although it is still running, because PipeTransfer queues it before
// it blocks. Any other thread must be blocked on this very pipe. Caller is 0 when no transfer is
// being served.
bool WaitsOnPipe(int PipeId, int ThreadId, int Caller) {
    if (ThreadId == Caller) return true;
    const Thread* t = FindThread(ThreadId);
    return t && t->status == ThreadStatus::Waiting && t->wait == WaitKind::MsgPipe &&
           t->waitId == PipeId;
}

// The front of a queue that still waits (Caller: the thread whose call is being
// served, which waits in no queue yet), stale entries dropped.
PipeWaiter* FrontWaiter(std::deque<PipeWaiter>& Queue, int PipeId, int Caller) {
    while (!Queue.empty() && !WaitsOnPipe(PipeId, Queue.front().thread, Caller)) Queue.pop_front();
    // The pointer is good only until Served pops that entry.
    return Queue.empty() ? nullptr : &Queue.front();
}

// The smallest part of a call's bytes that serves it.
uint Need(const PipeWaiter& W) { return (W.mode & kPipeWaitAsap) ? std::min(W.size, 1u) : W.size; }

// The entry is copied because the pop destroys it. The caller is not blocked, so it is not woken;
// PipeTransfer sees that its entry has gone and returns 0.
void Served(std::deque<PipeWaiter>& Queue, uint Moved, int Caller) {
    const PipeWaiter w = Queue.front();
    Queue.pop_front();
    if (w.result) uWrite32(w.result, Moved);
    if (w.thread == Caller) return;
    if (Thread* t = FindThread(w.thread)) WakeThread(*t, 0);
}

// Moves bytes: waiting senders into the buffer, the buffer to waiting receivers, and
// a sender's bytes straight to a receiver while the buffer is empty (a pipe of size 0
// works only so), until nothing moves.
void ServePipe(int Id, MsgPipe& p, int Caller) {
    // One transfer can make another possible, so each success starts over. A full pipe of 4 bytes
    // with a sender of 3 waiting gives its 4 bytes to a receiver, and the next round takes the
    // sender's 3. Each such round removes at least one queue entry, so the loop ends.
    for (bool moved = true; moved;) {
        moved = false;
        PipeWaiter* r = FrontWaiter(p.receivers, Id, Caller);
        // With 3 bytes in the buffer, a receiver that wants 5 keeps waiting, unless its mode has
        // kPipeWaitAsap, when it takes the 3.
        if (r && !p.data.empty() && p.data.size() >= Need(*r)) {
            const uint n = std::min<uint>(r->size, static_cast<uint>(p.data.size()));
            for (uint i = 0; i < n; ++i) {
                uWrite8(r->message + i, p.data.front());
                p.data.pop_front();
            }
            Served(p.receivers, n, Caller);
            moved = true;
            continue;
        }
        PipeWaiter* s = FrontWaiter(p.senders, Id, Caller);
        const uint room = p.size - static_cast<uint>(p.data.size());
        // A pipe of size 0 never has room and falls through to the direct transfer. With room for
        // 2, a sender of 5 puts in 2 bytes under kPipeWaitAsap and otherwise waits.
        if (s && room > 0 && room >= Need(*s)) {
            const uint n = std::min(s->size, room);
            for (uint i = 0; i < n; ++i) p.data.push_back(uRead8(s->message + i));
            Served(p.senders, n, Caller);
            moved = true;
            continue;
        }
        // This also serves messages larger than the buffer: a sender and a receiver of 10 bytes
        // each can meet on a pipe of size 4. The buffer must be empty, or these bytes would
        // overtake older ones.
        if (s && r && p.data.empty()) {
            const uint n = std::min(s->size, r->size);
            // Both sides must be satisfied by the same n. A sender of 10 and a receiver of 4 that
            // both want everything give n = 4, less than the sender needs, so nothing moves.
            if (n < Need(*s) || n < Need(*r)) break;
            for (uint i = 0; i < n; ++i) uWrite8(r->message + i, uRead8(s->message + i));
            Served(p.senders, n, Caller);
            Served(p.receivers, n, Caller);
            moved = true;
        }
    }
}

int32_t sceKernelDeleteMsgPipe(int32_t Id) {
    const auto it = Pipes.find(Id);
    if (it == Pipes.end()) return Err(kErrorUnknownMsgPipe);
    // Stale entries are passed over, so a thread that has since moved on is not disturbed. The
    // pipe is erased last because the queues being walked belong to it.
    for (auto* q : {&it->second.senders, &it->second.receivers})
        for (const PipeWaiter& w : *q)
            if (WaitsOnPipe(Id, w.thread, 0)) WakeThread(*FindThread(w.thread), kErrorWaitDelete);
    Pipes.erase(it);
    return 0;
}

// A send (Receive false) or a receive of the caller: served now, failed as the try
// form does (Try), or waiting in the pipe's queue.
int32_t PipeTransfer(bool Receive, int32_t Id, GuestAddress Message, uint32_t Size, uint32_t Mode,
                     GuestAddress Result, bool Try, GuestAddress Timeout, bool Callbacks) {
    const auto it = Pipes.find(Id);
    if (it == Pipes.end()) return Err(kErrorUnknownMsgPipe);
    if (Mode > kPipeWaitAsap) return Err(kErrorIllegalArgument);
    MsgPipe& p = it->second;
    std::deque<PipeWaiter>& queue = Receive ? p.receivers : p.senders;
    const int self = CurrentThreadId();
    // A thread waits at most once; an older entry of it is stale.
    std::erase_if(queue, [&](const PipeWaiter& w) { return w.thread == self; });
    // The caller joins the end of its queue even if it could be served at once, so it cannot
    // overtake. With 6 of 8 bytes used and a sender of 4 at the front, a try to send 1 byte fails
    // although 2 are free.
    queue.push_back({self, Message.value, Size, Mode, Result.value});
    ServePipe(Id, p, self);
    // An entry still in the queue means the call was not served.
    const auto mine = std::find_if(queue.begin(), queue.end(),
                                   [&](const PipeWaiter& w) { return w.thread == self; });
    if (mine == queue.end()) return 0;
    // The entry must go before the error is returned, or a later transfer could use the buffer of
    // a call that is over. With no thread running (self is 0) there is nothing to block, so this
    // ends like a try.
    if (Try || self == 0) {
        queue.erase(mine);
        return Err(Receive ? kErrorMsgPipeEmpty : kErrorMsgPipeFull);
    }
    // The entry stays queued. Once the thread is blocked, WaitsOnPipe accepts it, and a later call
    // on the pipe can serve it.
    BlockWithTimeout(WaitKind::MsgPipe, Id, Timeout, Callbacks);
    return 0;
}

int32_t sceKernelSendMsgPipe(int32_t Id, GuestAddress M, uint32_t S, uint32_t W, GuestAddress R,
                             GuestAddress T) {
    return PipeTransfer(false, Id, M, S, W, R, false, T, false);
}
int32_t sceKernelSendMsgPipeCB(int32_t Id, GuestAddress M, uint32_t S, uint32_t W, GuestAddress R,
                               GuestAddress T) {
    return PipeTransfer(false, Id, M, S, W, R, false, T, true);
}
// The try forms pass an empty time-out, which is never read because PipeTransfer returns before it
// would block.
int32_t sceKernelTrySendMsgPipe(int32_t Id, GuestAddress M, uint32_t S, uint32_t W,
                                GuestAddress R) {
    return PipeTransfer(false, Id, M, S, W, R, true, {}, false);
}
int32_t sceKernelReceiveMsgPipe(int32_t Id, GuestAddress M, uint32_t S, uint32_t W, GuestAddress R,
                                GuestAddress T) {
    return PipeTransfer(true, Id, M, S, W, R, false, T, false);
}
int32_t sceKernelReceiveMsgPipeCB(int32_t Id, GuestAddress M, uint32_t S, uint32_t W,
                                  GuestAddress R, GuestAddress T) {
    return PipeTransfer(true, Id, M, S, W, R, false, T, true);
}
int32_t sceKernelTryReceiveMsgPipe(int32_t Id, GuestAddress M, uint32_t S, uint32_t W,
                                   GuestAddress R) {
    return PipeTransfer(true, Id, M, S, W, R, true, {}, false);
}

// The queue's length would be too high, as it can include stale entries.
int CountWaiting(int Id, const std::deque<PipeWaiter>& Queue) {
    return static_cast<int>(std::count_if(Queue.begin(), Queue.end(), [&](const PipeWaiter& w) {
        return WaitsOnPipe(Id, w.thread, 0);
    }));
}

// SceKernelMppInfo: size, name[32], attr, buffer size, free size, senders, receivers.
int32_t sceKernelReferMsgPipeStatus(int32_t Id, GuestAddress Info) {
    const auto it = Pipes.find(Id);
    if (it == Pipes.end()) return Err(kErrorUnknownMsgPipe);
    const MsgPipe& p = it->second;
    WriteGuestString(Info.value + 4, p.name, 32);
    uWrite32(Info.value + 36, 0);
    uWrite32(Info.value + 40, p.size);
    uWrite32(Info.value + 44, p.size - static_cast<uint>(p.data.size()));
    uWrite32(Info.value + 48, static_cast<uint>(CountWaiting(Id, p.senders)));
    uWrite32(Info.value + 52, static_cast<uint>(CountWaiting(Id, p.receivers)));
    return 0;
}

// Pairs each guest call's name with the function that serves it. Library_ThreadManForUser is built
// from this table, so a new call needs its line here to be offered.
constexpr ServiceEntry kEntries[] = {
    Service<&sceKernelCancelWakeupThread>("sceKernelCancelWakeupThread"),
    Service<&sceKernelChangeThreadPriority>("sceKernelChangeThreadPriority"),
    Service<&sceKernelCheckCallback>("sceKernelCheckCallback"),
    Service<&sceKernelClearEventFlag>("sceKernelClearEventFlag"),
    Service<&sceKernelCreateCallback>("sceKernelCreateCallback"),
    Service<&sceKernelCreateEventFlag>("sceKernelCreateEventFlag"),
    Service<&sceKernelCreateLwMutex>("sceKernelCreateLwMutex"),
    Service<&sceKernelCreateMsgPipe>("sceKernelCreateMsgPipe"),
    Service<&sceKernelCreateSema>("sceKernelCreateSema"),
    Service<&sceKernelCreateThread>("sceKernelCreateThread"),
    Service<&sceKernelDelayThread>("sceKernelDelayThread"),
    Service<&sceKernelDelayThreadCB>("sceKernelDelayThreadCB"),
    Service<&sceKernelDeleteCallback>("sceKernelDeleteCallback"),
    Service<&sceKernelDeleteEventFlag>("sceKernelDeleteEventFlag"),
    Service<&sceKernelDeleteLwMutex>("sceKernelDeleteLwMutex"),
    Service<&sceKernelDeleteMsgPipe>("sceKernelDeleteMsgPipe"),
    Service<&sceKernelDeleteSema>("sceKernelDeleteSema"),
    Service<&sceKernelDeleteThread>("sceKernelDeleteThread"),
    Service<&sceKernelExitDeleteThread>("sceKernelExitDeleteThread"),
    Service<&sceKernelExitThread>("sceKernelExitThread"),
    Service<&sceKernelGetSystemTime>("sceKernelGetSystemTime"),
    Service<&sceKernelGetSystemTimeLow>("sceKernelGetSystemTimeLow"),
    Service<&sceKernelGetSystemTimeWide>("sceKernelGetSystemTimeWide"),
    Service<&sceKernelGetThreadCurrentPriority>("sceKernelGetThreadCurrentPriority"),
    Service<&sceKernelGetThreadId>("sceKernelGetThreadId"),
    Service<&sceKernelNotifyCallback>("sceKernelNotifyCallback"),
    Service<&sceKernelPollEventFlag>("sceKernelPollEventFlag"),
    Service<&sceKernelPollSema>("sceKernelPollSema"),
    Service<&sceKernelReceiveMsgPipe>("sceKernelReceiveMsgPipe"),
    Service<&sceKernelReceiveMsgPipeCB>("sceKernelReceiveMsgPipeCB"),
    Service<&sceKernelReferMsgPipeStatus>("sceKernelReferMsgPipeStatus"),
    Service<&sceKernelReferSemaStatus>("sceKernelReferSemaStatus"),
    Service<&sceKernelReferThreadStatus>("sceKernelReferThreadStatus"),
    Service<&sceKernelRotateThreadReadyQueue>("sceKernelRotateThreadReadyQueue"),
    Service<&sceKernelSendMsgPipe>("sceKernelSendMsgPipe"),
    Service<&sceKernelSendMsgPipeCB>("sceKernelSendMsgPipeCB"),
    Service<&sceKernelSetEventFlag>("sceKernelSetEventFlag"),
    Service<&sceKernelSignalSema>("sceKernelSignalSema"),
    Service<&sceKernelSleepThread>("sceKernelSleepThread"),
    Service<&sceKernelSleepThreadCB>("sceKernelSleepThreadCB"),
    Service<&sceKernelStartThread>("sceKernelStartThread"),
    Service<&sceKernelSysClock2USec>("sceKernelSysClock2USec"),
    Service<&sceKernelTerminateDeleteThread>("sceKernelTerminateDeleteThread"),
    Service<&sceKernelTerminateThread>("sceKernelTerminateThread"),
    Service<&sceKernelTryReceiveMsgPipe>("sceKernelTryReceiveMsgPipe"),
    Service<&sceKernelTrySendMsgPipe>("sceKernelTrySendMsgPipe"),
    Service<&sceKernelUSec2SysClock>("sceKernelUSec2SysClock"),
    Service<&sceKernelUSec2SysClockWide>("sceKernelUSec2SysClockWide"),
    Service<&sceKernelWaitEventFlag>("sceKernelWaitEventFlag"),
    Service<&sceKernelWaitEventFlagCB>("sceKernelWaitEventFlagCB"),
    Service<&sceKernelWaitSema>("sceKernelWaitSema"),
    Service<&sceKernelWaitSemaCB>("sceKernelWaitSemaCB"),
    Service<&sceKernelWaitThreadEnd>("sceKernelWaitThreadEnd"),
    Service<&sceKernelWaitThreadEndCB>("sceKernelWaitThreadEndCB"),
    Service<&sceKernelWakeupThread>("sceKernelWakeupThread"),
};

}  // namespace

// The lightweight mutex's work area: count, owner, attributes, waiters, id.
constexpr uint kLwMutexRecursive = 0x200;

int LockLwMutex(uint Work, int Count, uint Timeout, bool Try) {
    if (!Work || uRead32(Work + 16) == 0) return Err(kErrorLwMutexNotFound);
    if (Count <= 0) return Err(kErrorIllegalArgument);
    const int owner = static_cast<int>(uRead32(Work + 4));
    const int count = static_cast<int>(uRead32(Work));
    const int self = CurrentThreadId();
    // A count of 0 alone means free; the owner word is not consulted.
    if (count == 0) {
        uWrite32(Work, static_cast<uint>(Count));
        uWrite32(Work + 4, static_cast<uint>(self));
        return 0;
    }
    // The owner may lock again only if the mutex is recursive. The counts add up: locked once and
    // then with Count 2 makes 3, and the unlocks must total 3 before another thread gets it.
    if (owner == self) {
        if (!(uRead32(Work + 8) & kLwMutexRecursive)) return Err(kErrorLwMutexLocked);
        uWrite32(Work, static_cast<uint>(count + Count));
        return 0;
    }
    // The try form gives up only here, after the free and the recursive case, so it can still
    // succeed in both.
    if (Try) return Err(kErrorLwMutexLocked);
    BlockWithTimeout(WaitKind::LwMutex, static_cast<int>(uRead32(Work + 16)),
                     GuestAddress{Timeout});
    if (Thread* t = CurrentThread()) {
        // UnlockLwMutex finds the waiter by this address and gives it the count stored next to it.
        t->waitArgs[0] = Work;
        t->waitArgs[1] = static_cast<uint>(Count);
    }
    uWrite32(Work + 12, uRead32(Work + 12) + 1);
    return 0;
}

int UnlockLwMutex(uint Work, int Count) {
    if (!Work || uRead32(Work + 16) == 0) return Err(kErrorLwMutexNotFound);
    const int count = static_cast<int>(uRead32(Work));
    if (count == 0 || static_cast<int>(uRead32(Work + 4)) != CurrentThreadId())
        return Err(kErrorLwMutexUnlocked);
    // Unlocking more than is held changes nothing: with a count of 2, an unlock of 3 fails and
    // leaves 2.
    if (Count <= 0 || Count > count) return Err(kErrorLwMutexUnlockUnderflow);
    uWrite32(Work, static_cast<uint>(count - Count));
    if (count - Count > 0) return 0;
    uWrite32(Work + 4, 0);
    // The first waiter takes it.
    for (Thread* t : AllThreads()) {
        if (t->status != ThreadStatus::Waiting || t->wait != WaitKind::LwMutex ||
            t->waitArgs[0] != Work)
            continue;
        // Ownership is written for the waiter before it runs. The mutex is therefore never seen as
        // free in between, no other thread can slip in, and the woken thread does not have to lock
        // again.
        uWrite32(Work, t->waitArgs[1]);
        uWrite32(Work + 4, static_cast<uint>(t->id));
        uWrite32(Work + 12, uRead32(Work + 12) - 1);
        WakeThread(*t, 0);
        break;
    }
    return 0;
}

// Threads blocked on these objects are not woken here, so their waits have to be dealt with along
// with the threads themselves.
void ResetSync() {
    Semas.clear();
    Flags.clear();
    Pipes.clear();
}

// Writes three sections in a fixed order, semaphores, event flags and pipes, each as a count and
// its entries. The data has no field names, so any change of order or width must be made in
// LoadSync too. Semaphore and flag waits are not in it, as they are held in the threads.
std::vector<ubyte> SaveSync() {
    ByteWriter w;
    w.Put(static_cast<std::uint32_t>(Semas.size()));
    for (const auto& [id, s] : Semas) {
        w.Put(id);
        w.PutString(s.name);
        w.Put(s.attributes);
        w.Put(s.count);
        w.Put(s.max);
    }
    w.Put(static_cast<std::uint32_t>(Flags.size()));
    for (const auto& [id, f] : Flags) {
        w.Put(id);
        w.PutString(f.name);
        w.Put(f.attributes);
        w.Put(f.bits);
    }
    w.Put(static_cast<std::uint32_t>(Pipes.size()));
    for (const auto& [id, p] : Pipes) {
        w.Put(id);
        w.PutString(p.name);
        w.Put(p.size);
        // A deque is not one contiguous block, so its bytes are copied into a vector, oldest
        // first.
        w.PutBytes(std::vector<ubyte>(p.data.begin(), p.data.end()));
        for (const auto* q : {&p.senders, &p.receivers}) {
            w.Put(static_cast<std::uint32_t>(q->size()));
            for (const PipeWaiter& x : *q)
                for (uint v : {static_cast<uint>(x.thread), x.message, x.size, x.mode, x.result})
                    w.Put(v);
        }
    }
    return w.Take();
}

bool LoadSync(const std::vector<ubyte>& Bytes) {
    // Everything is read into local maps first. A failure at any point returns false and leaves
    // the live tables as they were.
    ByteReader r(Bytes);
    std::map<int, Sema> semas;
    std::map<int, EventFlag> flags;
    std::map<int, MsgPipe> pipes;
    std::uint32_t n = 0;
    // The shift binds tighter than the comparison, so up to 65536 entries are accepted. The limit
    // keeps a damaged count from driving a huge loop.
    if (!r.Get(n) || n > 1 << 16) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        int id;
        Sema s;
        if (!r.Get(id) || !r.GetString(s.name, 64) || !r.Get(s.attributes) || !r.Get(s.count) ||
            !r.Get(s.max))
            return false;
        semas[id] = s;
    }
    if (!r.Get(n) || n > 1 << 16) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        int id;
        EventFlag f;
        if (!r.Get(id) || !r.GetString(f.name, 64) || !r.Get(f.attributes) || !r.Get(f.bits))
            return false;
        flags[id] = f;
    }
    if (!r.Get(n) || n > 1 << 16) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        int id;
        MsgPipe p;
        std::vector<ubyte> data;
        // More data than the pipe's size is rejected, because the free room is an unsigned
        // difference: 6 bytes in a pipe of 4 would make it 4294967294.
        if (!r.Get(id) || !r.GetString(p.name, 64) || !r.Get(p.size) ||
            !r.GetBytes(data, 0x100000) || data.size() > p.size)
            return false;
        p.data.assign(data.begin(), data.end());
        for (auto* q : {&p.senders, &p.receivers}) {
            std::uint32_t waiters = 0;
            if (!r.Get(waiters) || waiters > kMaxThreads) return false;
            for (std::uint32_t k = 0; k < waiters; ++k) {
                PipeWaiter x;
                uint thread = 0;
                if (!r.Get(thread) || !r.Get(x.message) || !r.Get(x.size) || !r.Get(x.mode) ||
                    !r.Get(x.result))
                    return false;
                x.thread = static_cast<int>(thread);
                q->push_back(x);
            }
        }
        pipes[id] = std::move(p);
    }
    // Bytes left over mean the data does not have this layout, so it is refused although every
    // field was readable.
    if (!r.AtEnd()) return false;
    Semas = std::move(semas);
    Flags = std::move(flags);
    Pipes = std::move(pipes);
    return true;
}

}  // namespace hle

const ServiceLibrary Library_ThreadManForUser{"ThreadManForUser", hle::kEntries};
