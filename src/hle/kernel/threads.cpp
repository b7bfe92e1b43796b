// The scheduler, the virtual clock, threads and callbacks.
#include <algorithm>
#include <map>
#include <memory>

#include "core/cpu.h"
#include "core/memory.h"
#include "hle/kernel/bytes.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/partition.h"
#include "hle/services.h"

namespace hle {

namespace {

// ---- State (saved whole by SaveKernel).
std::uint64_t Cycles = 0;
// The clock's rate may change: time is counted from the last change.
std::uint64_t BaseCycles = 0, BaseMicroseconds = 0;
// The clock divides by this, so SetCpuHz and LoadKernel both refuse zero.
uint Hz = kDefaultCpuHz;
std::uint64_t Vblanks = 0;  // vertical blanks so far

// Owns the threads. Each sits behind its own pointer, so a Thread* stays valid until that thread
// is deleted or the whole table is reset or loaded.
std::map<int, std::unique_ptr<Thread>> Threads;
std::map<int, Callback> Callbacks;
int Current = 0;  // 0: idle
// Threads and callbacks draw their ids from this one counter. It is raised before use, so the
// first id after a reset is 0x1001 and 0 stays free to mean none.
int NextId = 0x1000;
// Stamps threads as they become ready: among equal priorities, the lowest stamp runs first.
std::uint64_t ReadyCounter = 0;
// A request only. AfterService acts on it, so code in the middle of a service can ask for a switch
// without the registers changing under it.
bool SwitchWanted = false;
int ExitCallback = 0;
void (*SwitchObserver)(int, int) = nullptr;

// The kernel's own code, at the bottom of user memory, which the console keeps for itself.
constexpr uint kTrampolines = 0x08800000;

void SaveTo(CpuContext& c) {
    std::copy(std::begin(regs), std::end(regs), c.gpr);
    std::copy(std::begin(regsf), std::end(regsf), c.fpr);
    c.hi = HI;
    c.lo = LO;
    c.pc = PC;
    c.npc = nPC;
    c.cc = CC;
}

// The reverse of SaveTo. Register 0 is forced back to zero because MIPS code relies on it reading
// as zero, whatever the saved context holds.
void LoadFrom(const CpuContext& c) {
    std::copy(std::begin(c.gpr), std::end(c.gpr), regs);
    std::copy(std::begin(c.fpr), std::end(c.fpr), regsf);
    regs[0] = 0;
    HI = c.hi;
    LO = c.lo;
    PC = c.pc;
    nPC = c.npc;
    CC = c.cc;
}

// Puts the thread behind the others of its priority. A lower number is a higher priority, and an
// equal one does not ask for a switch: with 32 running, a woken 31 does and a woken 32 does not.
void MakeReady(Thread& t) {
    t.status = ThreadStatus::Ready;
    t.wait = WaitKind::None;
    t.readyOrder = ++ReadyCounter;
    if (const Thread* c = CurrentThread(); !c || t.priority < c->priority) SwitchWanted = true;
}

// Null when no thread is ready, which SwitchTo takes as going idle.
Thread* BestReady() {
    Thread* best = nullptr;
    for (auto& [id, t] : Threads)
        if (t->status == ThreadStatus::Ready &&
            (!best || t->priority < best->priority ||
             (t->priority == best->priority && t->readyOrder < best->readyOrder)))
            best = t.get();
    return best;
}

// The outgoing thread is still Current here, so the live registers go into its context. After
// EndThread, Current is already 0 and nothing is saved. The caller sets the outgoing thread's
// status beforehand.
void SwitchTo(Thread* Next) {
    const int from = Current;
    if (Thread* c = CurrentThread()) SaveTo(c->context);
    Current = Next ? Next->id : 0;
    if (Next) {
        Next->status = ThreadStatus::Running;
        LoadFrom(Next->context);
        // Woken for a callback: it runs it now and goes back to its wait after.
        if (Next->callbackWake) {
            Next->callbackWake = false;
            // Must come after LoadFrom: it saves the live registers as the interrupted state, and
            // before the load these would still be another thread's.
            RunPendingCallbacks();
        }
    }
    if (SwitchObserver && from != Current) SwitchObserver(from, Current);
}

// Reached when a thread's entry function returns: the trampoline has moved the result from v0 to
// a0, which is read here as the exit status.
void ThreadEndCall() {
    if (Thread* t = CurrentThread()) EndThread(*t, static_cast<int>(regs[4]), false);
}

void CallbackEndCall() { CallbackReturned(); }

// A count and not a flag, so handlers can nest. While it is above zero, BlockCurrent does nothing
// and AfterService leaves its switch pending.
int HandlerDepth = 0;
bool HandlerDone = false;
void HandlerEndCall() { HandlerDone = true; }

// Writes three small guest routines that serve as return addresses. The positions in the table
// matter: words 0, 4 and 8 lie at byte offsets 0, 16 and 32, which the three trampoline address
// functions return.
void WriteTrampolines() {
    const uint end = BindInternal("(thread end)", &ThreadEndCall);
    const uint cb = BindInternal("(callback return)", &CallbackEndCall);
    const uint handler = BindInternal("(handler return)", &HandlerEndCall);
    const uint words[] = {
        0x00402021,       // addu a0, v0, zero: the entry's result is the exit status
        end << 6 | 0x0C,  // syscall
        0x0000000D,       // break: never reached
        0,
        cb << 6 | 0x0C,  // syscall
        0x0000000D,
        0,
        0,
        handler << 6 | 0x0C,  // syscall
        0x0000000D,
    };
    for (std::size_t i = 0; i < std::size(words); ++i) {
        // Guest memory is little-endian, so the low byte goes first: 0x00402021 is stored as 21 20
        // 40 00.
        const ubyte b[4] = {ubyte(words[i]), ubyte(words[i] >> 8), ubyte(words[i] >> 16),
                            ubyte(words[i] >> 24)};
        PokeMemory(kTrampolines + 4 * static_cast<uint>(i), 4, b);
    }
}

// Waits with a timeout or a delay end at or before now.
void WakeExpired() {
    for (auto& [id, t] : Threads) {
        // A waitUntil of 0 means the wait has no deadline, so it must not count as long expired.
        if (t->status != ThreadStatus::Waiting || t->waitUntil == 0 || t->waitUntil > Cycles)
            continue;
        if (t->wait == WaitKind::Delay) {
            WakeThread(*t, 0);
        } else {
            // Tells the program that no time is left. This has to precede WakeThread, which clears
            // timeoutAddress.
            if (t->timeoutAddress) uWrite32(t->timeoutAddress, 0);
            WakeThread(*t, kErrorWaitTimeout);
        }
    }
}

}  // namespace

Partition& UserPartition() {
    // Built on first use, over the default user range, and then shared by stacks, the kernel's own
    // block and the saved state.
    static Partition user;
    return user;
}

// ---- The clock.

std::uint64_t NowCycles() { return Cycles; }
// For example, at 2,000,000 Hz, 3,000,000 cycles after the last rate change add 1,500,000
// microseconds to the base.
std::uint64_t NowMicroseconds() { return BaseMicroseconds + (Cycles - BaseCycles) * 1000000 / Hz; }
void AdvanceCycles(std::uint64_t N) { Cycles += N; }
uint CpuHz() { return Hz; }
void SetCpuHz(uint NewHz) {
    if (NewHz == 0) return;
    // The elapsed time must be taken at the old rate before the bases and Hz change. At 1 MHz,
    // 2,000,000 cycles make 2 s; after a change to 2 MHz, 2,000,000 more give 3 s, where dividing
    // the whole count by the new rate would give 2 s.
    BaseMicroseconds = NowMicroseconds();
    BaseCycles = Cycles;
    Hz = NewHz;
}
// Turns a time into a cycle, rounding up so the clock has really reached Us by then. At 1,500,000
// Hz, 1 microsecond past the base gives 2 cycles, since after 1 cycle NowMicroseconds would still
// round down to 0.
std::uint64_t CycleAt(std::uint64_t Us) {
    if (Us <= BaseMicroseconds) return BaseCycles;
    // The first cycle whose time is Us or later.
    const std::uint64_t c = BaseCycles + ((Us - BaseMicroseconds) * Hz + 999999) / 1000000;
    // A time already past gives the present cycle, so a comparison with Cycles finds it due.
    return std::max(c, Cycles);
}
std::uint64_t VblankCount() { return Vblanks; }
// Sixty blanks take 1,001,000 microseconds, about 59.94 a second. Computing from N each time keeps
// rounding from adding up: blank 1 falls at 16683 and blank 3 at exactly 50050.
std::uint64_t VblankMicroseconds(std::uint64_t N) { return N * 1001000 / 60; }

// ---- Threads.

void ResetKernel() {
    Cycles = BaseCycles = BaseMicroseconds = 0;
    Hz = kDefaultCpuHz;
    Vblanks = 0;
    Threads.clear();
    Callbacks.clear();
    Current = 0;
    NextId = 0x1000;
    ReadyCounter = 0;
    SwitchWanted = false;
    ExitCallback = 0;
    HandlerDepth = 0;
    HandlerDone = false;
    UserPartition().Clear();
    // Taken straight after the partition is emptied, before any other block can be placed, so that
    // stacks and program allocations stay off the kernel's 16 KiB.
    UserPartition().Allocate({Place::Address, 0x4000, 0, kUserMemoryBase, "kernel", 0});
    WriteTrampolines();
}

uint ThreadEndTrampoline() { return kTrampolines; }
uint CallbackEndTrampoline() { return kTrampolines + 16; }
uint HandlerEndTrampoline() { return kTrampolines + 32; }
// The rest of the kernel's 16 KiB.
uint HandlerStackTop() { return kTrampolines + 0x4000 - 16; }
void EnterHandler() { ++HandlerDepth; }
void LeaveHandler() { --HandlerDepth; }
bool InHandler() { return HandlerDepth > 0; }
bool HandlerReturned() { return HandlerDone; }
void ClearHandlerReturned() { HandlerDone = false; }

int NewObjectId() { return ++NextId; }

// Null when idle, as no thread has id 0.
Thread* CurrentThread() { return FindThread(Current); }
int CurrentThreadId() { return Current; }
Thread* FindThread(int Id) {
    const auto it = Threads.find(Id);
    return it == Threads.end() ? nullptr : it->second.get();
}
std::vector<Thread*> AllThreads() {
    std::vector<Thread*> all;
    for (auto& [id, t] : Threads) all.push_back(t.get());
    return all;
}

// Stacks are placed from the top of the partition downwards. On failure both the address and Block
// are 0, and FreeStack ignores a zero block.
uint AllocateStack(uint Size, int& Block) {
    const AllocResult r = UserPartition().Allocate({Place::High, Size, 0x100, 0, "stack", 0});
    Block = r ? r.id : 0;
    return r ? r.address : 0;
}
void FreeStack(int Block) {
    if (Block) UserPartition().Free(Block);
}

int CreateThread(const ThreadParams& P) {
    if (P.priority < 1 || P.priority > 126) return static_cast<int>(kErrorIllegalPriority);
    if (P.stackSize < 0x200) return static_cast<int>(kErrorIllegalStackSize);
    if (Threads.size() >= kMaxThreads) return static_cast<int>(kErrorNoMemory);
    auto t = std::make_unique<Thread>();
    // Rounds up to 256 bytes, so 0x201 becomes 0x300. The rounded size is also the one StartThread
    // uses to find the stack's top.
    const uint size = (P.stackSize + 0xFF) & ~0xFFu;
    t->stackBase = AllocateStack(size, t->stackBlock);
    // The stack is taken before the id and the table entry, so a failure here leaves nothing to
    // undo.
    if (!t->stackBase) return static_cast<int>(kErrorNoMemory);
    t->id = NewObjectId();
    t->name = P.name;
    t->entry = P.entry;
    t->priority = t->initialPriority = P.priority;
    t->stackSize = size;
    t->attributes = P.attributes;
    t->gp = P.gp;
    // The console fills a new stack with 0xFF, except for its top.
    ZeroMemory(t->stackBase, size);
    // Kept aside because the pointer is moved into the table on the next line.
    const int id = t->id;
    Threads.emplace(id, std::move(t));
    return id;
}

int StartThread(int Id, uint Length, uint Data) {
    Thread* t = FindThread(Id);
    if (!t) return static_cast<int>(kErrorUnknownThread);
    if (t->status != ThreadStatus::Dormant) return static_cast<int>(kErrorNotDormant);
    CpuContext& c = t->context;
    // A restarted thread begins with cleared registers and nothing left over from its last run.
    c = {};
    uint sp = t->stackBase + t->stackSize - 64;
    uint copy = 0;
    if (Data && Length) {
        // The argument block is copied to the top of the stack, at most half the stack's size.
        // With the stack's end at 0x0A000000 and 10 bytes, sp starts at 0x09FFFFC0, the copy lies
        // at 0x09FFFFB0 after aligning to 16, and the thread begins with sp at 0x09FFFF70.
        const uint n = std::min(Length, t->stackSize / 2);
        sp = (sp - n) & ~15u;
        copy = sp;
        for (uint i = 0; i < n; ++i) uWrite8(copy + i, uRead8(Data + i));
        sp -= 64;
    }
    // The entry function gets the length in a0 and the copy's address in a1; a1 is 0 if nothing
    // was copied.
    c.gpr[4] = Length;
    c.gpr[5] = copy;
    c.gpr[28] = t->gp;
    c.gpr[29] = sp;
    // Returning from the entry function lands in the trampoline, which ends the thread.
    c.gpr[31] = ThreadEndTrampoline();
    c.pc = t->entry;
    c.npc = t->entry + 4;
    t->wakeupCount = 0;
    // Undoes any ChangePriority from an earlier run.
    t->priority = t->initialPriority;
    MakeReady(*t);
    return 0;
}

int StartProgramThread(uint Entry, uint Gp, int Priority, uint StackSize, uint Attributes,
                       const std::string& Argument) {
    const int id = CreateThread({"user_main", Entry, Priority, StackSize, Attributes, Gp});
    if (id < 0) return id;
    // The argument goes onto the new stack from a scratch copy in the stack itself.
    Thread* t = FindThread(id);
    // The lowest address of the stack, away from the top where StartThread puts its copy.
    const uint scratch = t->stackBase;
    for (std::size_t i = 0; i <= Argument.size(); ++i)
        uWrite8(scratch + static_cast<uint>(i),
                i < Argument.size() ? static_cast<ubyte>(Argument[i]) : 0);
    const int r = StartThread(id, static_cast<uint>(Argument.size() + 1), scratch);
    if (r < 0) return r;
    // With no thread running, MakeReady has asked for a switch; this carries it out, so the
    // registers are the new thread's on return.
    AfterService();
    return id;
}

void BlockCurrent(WaitKind Kind, int Id, std::uint64_t UntilCycle, bool CallbacksOk) {
    Thread* t = CurrentThread();
    // A handler the kernel runs cannot wait: its call returns at once.
    if (!t || HandlerDepth > 0) return;
    // Only marks the thread. Its registers stay live until AfterService switches away, and an
    // UntilCycle of 0 waits without a deadline.
    t->status = ThreadStatus::Waiting;
    t->wait = Kind;
    t->waitId = Id;
    t->waitUntil = UntilCycle;
    t->callbacksAllowed = CallbacksOk;
    SwitchWanted = true;
}

void WakeThread(Thread& T, uint Result) {
    if (T.status != ThreadStatus::Waiting) return;
    // The woken thread sees Result as the return value of the call it waited in: v0 is loaded from
    // this context when it next runs.
    T.context.gpr[2] = Result;
    T.timeoutAddress = 0;
    MakeReady(T);
}

void EndThread(Thread& T, int Status, bool Delete) {
    T.exitStatus = Status;
    T.status = ThreadStatus::Dormant;
    T.wait = WaitKind::None;
    if (T.id == Current) {
        SaveTo(T.context);
        // Cleared before any switch, so SwitchTo does not take the ended thread for the outgoing
        // one. The observer hears of the change to idle here and of the next thread separately.
        Current = 0;
        if (SwitchObserver) SwitchObserver(T.id, 0);
        SwitchWanted = true;
    }
    // Whoever waits for its end goes on.
    for (auto& [id, w] : Threads)
        if (w->status == ThreadStatus::Waiting && w->wait == WaitKind::ThreadEnd &&
            w->waitId == T.id)
            WakeThread(*w, static_cast<uint>(Status));
    // Must stay last: it destroys the object T refers to. The Dormant status set above is what
    // lets DeleteThread accept it.
    if (Delete) DeleteThread(T.id);
}

int DeleteThread(int Id) {
    Thread* t = FindThread(Id);
    if (!t) return static_cast<int>(kErrorUnknownThread);
    if (t->status != ThreadStatus::Dormant && t->status != ThreadStatus::Dead)
        return static_cast<int>(kErrorNotDormant);
    FreeStack(t->stackBlock);
    // A callback runs only on the thread that created it, so its callbacks go with it.
    for (auto it = Callbacks.begin(); it != Callbacks.end();)
        it = it->second.thread == Id ? Callbacks.erase(it) : std::next(it);
    Threads.erase(Id);
    return 0;
}

void ChangePriority(Thread& T, int Priority) {
    T.priority = Priority;
    // A ready thread goes to the back of its new priority. A switch is asked for in every case,
    // since lowering the running thread or raising a ready one can both change who should run.
    if (T.status == ThreadStatus::Ready) T.readyOrder = ++ReadyCounter;
    SwitchWanted = true;
}

void RequestReschedule() { SwitchWanted = true; }

void AfterService() {
    // Inside a handler the request is kept, not dropped, and is served by the first call after the
    // handler has left.
    if (!SwitchWanted || HandlerDepth > 0) return;
    SwitchWanted = false;
    Thread* c = CurrentThread();
    // A thread that has just begun a wait allowing callbacks runs a pending one first. The thread
    // then stays current, with the registers already pointing at the callback.
    if (c && c->status == ThreadStatus::Waiting && c->callbacksAllowed && RunPendingCallbacks())
        return;
    if (c && c->checkingCallbacks && !c->inCallback && c->status == ThreadStatus::Running) {
        if (RunPendingCallbacks()) return;
        // Reached once no callback is pending, so the thread goes on from where it asked for the
        // check.
        c->checkingCallbacks = false;
    }
    Thread* best = BestReady();
    if (c && c->status == ThreadStatus::Running) {
        // An equal priority does not preempt: a running thread at 32 gives way to a ready 31, but
        // goes on beside another 32.
        if (!best || best->priority >= c->priority) return;
        // Preempted: first of its priority when it runs again.
        SaveTo(c->context);
        c->status = ThreadStatus::Ready;
        c->readyOrder = 0;
        for (auto& [id, t] : Threads)
            if (t->status == ThreadStatus::Ready && t.get() != c && t->priority == c->priority)
                c->readyOrder = std::min(c->readyOrder, t->readyOrder);
        c->readyOrder = c->readyOrder ? c->readyOrder - 1 : 0;
    }
    SwitchTo(best);
}

void WakeAll(WaitKind Kind) {
    for (auto& [id, t] : Threads)
        if (t->status == ThreadStatus::Waiting && t->wait == Kind) WakeThread(*t, 0);
}

std::uint64_t NextEventCycle() {
    // The next vertical blank is the latest candidate, so there is always an event to go to, even
    // with no thread waiting on time.
    std::uint64_t next = CycleAt(VblankMicroseconds(Vblanks + 1));
    for (auto& [id, t] : Threads)
        if (t->status == ThreadStatus::Waiting && t->waitUntil) next = std::min(next, t->waitUntil);
    return std::max(next, Cycles);
}

void RunDueEvents() {
    // A loop, because a large step of the clock can pass several blanks; each is counted and
    // reported on its own. The count goes up first, so OnVblank sees the new number.
    while (Cycles >= CycleAt(VblankMicroseconds(Vblanks + 1))) {
        ++Vblanks;
        OnVblank();
    }
    // Before AfterService, so that threads whose time has come take part in the choice of who
    // runs.
    WakeExpired();
    AfterService();
}

bool IdleToNextEvent() {
    // With nothing to run, the clock jumps straight to the next event instead of counting up to
    // it.
    Cycles = std::max(Cycles, NextEventCycle());
    RunDueEvents();
    return true;
}

// ---- Callbacks.

int CreateCallback(const std::string& Name, uint Function, uint Argument) {
    Callback c;
    c.id = NewObjectId();
    c.name = Name;
    // Belongs to the thread that creates it, and runs only there.
    c.thread = Current;
    c.function = Function;
    c.argument = Argument;
    Callbacks.emplace(c.id, c);
    return c.id;
}

Callback* FindCallback(int Id) {
    const auto it = Callbacks.find(Id);
    return it == Callbacks.end() ? nullptr : &it->second;
}

int DeleteCallback(int Id) {
    if (!Callbacks.erase(Id)) return static_cast<int>(kErrorUnknownCallback);
    // Keeps the exit callback from naming an id that is gone.
    if (ExitCallback == Id) ExitCallback = 0;
    return 0;
}

void NotifyCallback(Callback& C, uint Argument) {
    // Notifications add up until the callback runs, but only the last argument is kept: three in a
    // row give one run with a count of 3 and the third argument.
    ++C.notifyCount;
    C.notifyArgument = Argument;
    if (Thread* t = FindThread(C.thread);
        t && t->status == ThreadStatus::Waiting && t->callbacksAllowed) {
        // The thread runs it when it is scheduled, and goes back to its wait after.
        t->status = ThreadStatus::Ready;
        // The wait's kind, id and deadline are left alone, unlike in MakeReady, because the thread
        // returns to that same wait. SwitchTo reads this flag to start the callback.
        t->callbackWake = true;
        t->readyOrder = ++ReadyCounter;
        SwitchWanted = true;
    }
}

bool RunPendingCallbacks() {
    Thread* t = CurrentThread();
    // Callbacks do not nest: there is a single interrupted context, and a second save would
    // overwrite it.
    if (!t || t->inCallback) return false;
    for (auto& [id, c] : Callbacks) {
        if (c.thread != t->id || c.notifyCount == 0) continue;
        // Kept apart from the thread's context, which a switch during the callback overwrites with
        // the callback's own registers.
        SaveTo(t->interrupted);
        t->inCallback = true;
        t->callbackId = id;
        t->status = ThreadStatus::Running;
        // The callback gets the notification count, the last notification's argument and its own
        // fixed argument in a0 to a2.
        regs[4] = static_cast<uint>(c.notifyCount);
        regs[5] = c.notifyArgument;
        regs[6] = c.argument;
        regs[31] = CallbackEndTrampoline();
        regs[29] -= 64;
        PC = c.function;
        nPC = c.function + 4;
        // Cleared as the callback starts, so a notification that arrives while it runs counts
        // towards another run.
        c.notifyCount = 0;
        // One callback per call, lowest id first. CallbackReturned asks for a new pass, which
        // finds the next.
        return true;
    }
    return false;
}

void CallbackReturned() {
    Thread* t = CurrentThread();
    if (!t || !t->inCallback) return;
    // Read before LoadFrom, which overwrites v0. A result other than 0 asks for the callback to be
    // deleted.
    const uint result = regs[2];
    t->inCallback = false;
    if (result != 0) DeleteCallback(t->callbackId);
    LoadFrom(t->interrupted);
    // Back to the wait the callback interrupted, or on after sceKernelCheckCallback;
    // either way the next pending callback runs first.
    t->status = t->checkingCallbacks ? ThreadStatus::Running : ThreadStatus::Waiting;
    SwitchWanted = true;
}

bool CheckCallbacks() {
    Thread* t = CurrentThread();
    if (!t || t->inCallback) return false;
    for (const auto& [id, c] : Callbacks)
        if (c.thread == t->id && c.notifyCount > 0) {
            // Nothing runs yet: AfterService starts the callbacks one after another while this
            // flag is set, and clears it when none is left.
            t->checkingCallbacks = true;
            SwitchWanted = true;
            return true;
        }
    return false;
}

int ExitCallbackId() { return ExitCallback; }
void SetExitCallback(int Id) { ExitCallback = Id; }

void SetSwitchObserver(void (*Observer)(int, int)) { SwitchObserver = Observer; }

}  // namespace hle

// ---- Saved states.

namespace hle {

namespace {

constexpr std::uint32_t kKernelStateVersion = 1;

// The order and width of the fields are the format: GetThread reads them in the same order, so a
// change in one needs the same change in the other and a new state version.
void PutThread(ByteWriter& w, const Thread& t) {
    w.Put(t.id);
    w.PutString(t.name);
    for (uint v : {t.entry, t.attributes, t.gp, t.stackBase, t.stackSize, t.timeoutAddress})
        w.Put(v);
    for (int v : {t.priority, t.initialPriority, t.stackBlock, t.waitId, t.wakeupCount,
                  t.exitStatus, t.callbackId})
        w.Put(v);
    w.Put(static_cast<std::uint8_t>(t.status));
    w.Put(static_cast<std::uint8_t>(t.wait));
    w.Put(t.context);
    w.Put(t.interrupted);
    for (uint a : t.waitArgs) w.Put(a);
    w.Put(t.waitUntil);
    w.Put(t.readyOrder);
    // Four flags in one byte, from bit 0 up: a thread whose wait allows callbacks and that was
    // woken for one gives 1 + 4 = 5.
    w.Put(static_cast<std::uint8_t>(t.callbacksAllowed | t.inCallback << 1 | t.callbackWake << 2 |
                                    t.checkingCallbacks << 3));
}

bool GetThread(ByteReader& r, Thread& t) {
    std::uint8_t status = 0, wait = 0, flags = 0;
    // Once one read fails, ok stays false and the reads after it are skipped.
    bool ok = r.Get(t.id) && r.GetString(t.name, 64);
    for (uint* v : {&t.entry, &t.attributes, &t.gp, &t.stackBase, &t.stackSize, &t.timeoutAddress})
        ok = ok && r.Get(*v);
    for (int* v : {&t.priority, &t.initialPriority, &t.stackBlock, &t.waitId, &t.wakeupCount,
                   &t.exitStatus, &t.callbackId})
        ok = ok && r.Get(*v);
    ok = ok && r.Get(status) && r.Get(wait) && r.Get(t.context) && r.Get(t.interrupted);
    for (uint& a : t.waitArgs) ok = ok && r.Get(a);
    ok = ok && r.Get(t.waitUntil) && r.Get(t.readyOrder) && r.Get(flags);
    if (!ok || status > static_cast<int>(ThreadStatus::Dead) ||
        wait > static_cast<int>(WaitKind::Forever))
        return false;
    // Cast only after the range check above, so a damaged byte cannot become a status or wait kind
    // outside the known ones.
    t.status = static_cast<ThreadStatus>(status);
    t.wait = static_cast<WaitKind>(wait);
    t.callbacksAllowed = flags & 1;
    t.inCallback = (flags & 2) != 0;
    t.callbackWake = (flags & 4) != 0;
    t.checkingCallbacks = (flags & 8) != 0;
    return true;
}

}  // namespace

std::vector<ubyte> SaveKernel() {
    ByteWriter w;
    w.Put(kKernelStateVersion);
    for (std::uint64_t v : {Cycles, BaseCycles, BaseMicroseconds, Vblanks, ReadyCounter}) w.Put(v);
    w.Put(Hz);
    for (int v : {Current, NextId, ExitCallback}) w.Put(v);
    w.Put(static_cast<std::uint8_t>(SwitchWanted));
    // The running thread's registers are the CPU's, saved with them.
    w.Put(static_cast<std::uint32_t>(Threads.size()));
    for (const auto& [id, t] : Threads) PutThread(w, *t);
    w.Put(static_cast<std::uint32_t>(Callbacks.size()));
    for (const auto& [id, c] : Callbacks) {
        w.Put(c.id);
        w.PutString(c.name);
        w.Put(c.thread);
        w.Put(c.function);
        w.Put(c.argument);
        w.Put(c.notifyCount);
        w.Put(c.notifyArgument);
    }
    w.PutBytes(UserPartition().Save());
    return w.Take();
}

// Everything is read into locals and checked first, and the live state is replaced only at the
// end, so a refused state leaves the kernel as it was.
bool LoadKernel(const std::vector<ubyte>& Bytes) {
    ByteReader r(Bytes);
    std::uint32_t version = 0, threads = 0, callbacks = 0;
    std::uint64_t cycles, baseCycles, baseUs, vblanks, ready;
    uint hz;
    int current, nextId, exitCallback;
    std::uint8_t switchWanted;
    if (!r.Get(version) || version != kKernelStateVersion || !r.Get(cycles) || !r.Get(baseCycles) ||
        !r.Get(baseUs) || !r.Get(vblanks) || !r.Get(ready) || !r.Get(hz) || hz == 0 ||
        !r.Get(current) || !r.Get(nextId) || !r.Get(exitCallback) || !r.Get(switchWanted) ||
        !r.Get(threads) || threads > kMaxThreads)
        return false;
    std::map<int, std::unique_ptr<Thread>> loaded;
    for (std::uint32_t i = 0; i < threads; ++i) {
        auto t = std::make_unique<Thread>();
        if (!GetThread(r, *t)) return false;
        const int id = t->id;
        loaded.emplace(id, std::move(t));
    }
    if (!r.Get(callbacks) || callbacks > 4096) return false;
    std::map<int, Callback> cbs;
    for (std::uint32_t i = 0; i < callbacks; ++i) {
        Callback c;
        if (!r.Get(c.id) || !r.GetString(c.name, 64) || !r.Get(c.thread) || !r.Get(c.function) ||
            !r.Get(c.argument) || !r.Get(c.notifyCount) || !r.Get(c.notifyArgument))
            return false;
        cbs.emplace(c.id, c);
    }
    std::vector<ubyte> partition;
    // Leftover bytes are refused, and a current thread other than 0 has to be among those loaded,
    // or CurrentThread would find nothing for it.
    if (!r.GetBytes(partition) || !r.AtEnd() || (current && !loaded.count(current))) return false;
    // Loaded into a partition of its own, so that the shared one changes only when these bytes
    // have passed too.
    Partition p;
    if (!p.Load(partition)) return false;
    UserPartition() = p;
    Cycles = cycles;
    BaseCycles = baseCycles;
    BaseMicroseconds = baseUs;
    Vblanks = vblanks;
    ReadyCounter = ready;
    Hz = hz;
    Current = current;
    NextId = nextId;
    ExitCallback = exitCallback;
    SwitchWanted = switchWanted != 0;
    Threads = std::move(loaded);
    Callbacks = std::move(cbs);
    return true;
}

}  // namespace hle
