// sceGe_user: the list queue over the graphics engine's processor, the callbacks,
// the engine's context and its memory.
//
// Decisions of this module:
//  - A list runs as soon as it is queued or its stall address moves, on the CPU
//    thread, until it stalls, pauses or ends; the lists behind a stalled one wait, as
//    they do on the console. So every sync call finds the work done, or a list
//    waiting for its program, and returns at once.
//  - A list that faults (an address outside memory, calls too deep, the frame's
//    command budget) is ended with its line; the queue goes on with the next.
#include "hle/ge.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/cpu.h"
#include "core/gpu.h"
#include "core/jit/jit.h"
#include "core/memory.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/partition.h"
#include "hle/libraries.h"
#include "tools/log.h"

namespace hle {
namespace {

enum class Slot : std::uint8_t { Free, Queued, Running, Stalled, Paused, Done };

struct QueuedList {
    Slot slot = Slot::Free;
    int callback = -1;
    uint arg = 0;
    std::int64_t order = 0;  // position in the queue: lower runs first
    bool started = false;
    GeList list;
};

struct Callbacks {
    bool used = false;
    uint signalFunc = 0, signalArg = 0, finishFunc = 0, finishArg = 0;
};

struct Queue {
    QueuedList lists[kGeMaxLists];
    Callbacks callbacks[kGeMaxCallbacks];
    std::int64_t nextOrder = 1, firstOrder = 0;  // EnQueueHead's lists take firstOrder, going down
    bool broken = false;                         // sceGeBreak: nothing runs until sceGeContinue
    uint edramTranslation = 0;
    uint handlerStack = 0;  // the top of the handlers' stack, 0 until the first handler
    std::uint64_t frame = 0;
};
static_assert(std::is_trivially_copyable_v<Queue>);

Queue queue;

// Handlers run like an interrupt's: the CPU's state put aside, the function run
// through the interpreter on a stack of its own until it returns to the sentinel
// address, and the state put back. A service the handler calls does its work, but
// no thread switch follows it until the call that triggered the handler is done.
constexpr uint kHandlerStackSize = 0x2000;
constexpr std::uint64_t kHandlerBudget = 5'000'000;

void NestedGuestCall(uint Function, uint A0, uint A1, uint A2) {
    if (!queue.handlerStack) {
        const AllocResult r = UserPartition().Allocate(
            {Place::High, kHandlerStackSize, 16, 0, "sceGe handler stack", 0});
        if (!r) {
            printerror(
                "graphics engine: no memory for the callbacks' stack; a callback was skipped");
            return;
        }
        queue.handlerStack = r.address + kHandlerStackSize - 16;
    }
    uint savedRegs[32];
    float savedFloats[32];
    std::memcpy(savedRegs, regs, sizeof regs);
    std::memcpy(savedFloats, regsf, sizeof regsf);
    const uint savedHI = HI, savedLO = LO, savedCC = CC, savedPC = PC, savedNPC = nPC,
               savedOp = OpCode;
    const ServiceObservers observers = CurrentServiceObservers();
    SetServiceObservers({observers.before, nullptr, observers.unbound});
    const uint sentinel = CallbackEndTrampoline();
    regs[4] = A0, regs[5] = A1, regs[6] = A2;
    regs[29] = queue.handlerStack;
    regs[31] = sentinel;
    PC = Function, nPC = Function + 4;
    std::uint64_t n = 0;
    const PauseRecord before = LastPause;
    for (; PC != sentinel && n < kHandlerBudget && LastPause.cause == before.cause; ++n) {
        if (!FitsMemoryRegion(PC, 4)) break;
        InterpretWord(uRead32(PC));
    }
    if (PC != sentinel) {
        char line[120];
        std::snprintf(line, sizeof line,
                      "graphics engine: the callback at 0x%08X did not return (stopped at 0x%08X)",
                      Function, PC);
        printerror(line);
    }
    SetServiceObservers(observers);
    std::memcpy(regs, savedRegs, sizeof regs);
    std::memcpy(regsf, savedFloats, sizeof regsf);
    HI = savedHI, LO = savedLO, CC = savedCC, PC = savedPC, nPC = savedNPC, OpCode = savedOp;
}

GuestHandlerRunner runner = &NestedGuestCall;

// The list dump: which frame, where to, and the text gathered so far.
struct Dump {
    bool armed = false;
    std::uint64_t frame = 0;
    std::string path, text;
};
Dump dump;

bool Capturing() { return dump.armed && queue.frame == dump.frame; }

bool ValidId(int Id) {
    return Id >= 0 && unsigned(Id) < kGeMaxLists && queue.lists[Id].slot != Slot::Free;
}

void RunHandler(uint Function, uint A0, uint A1, uint A2) {
    if (Function) runner(Function, A0, A1, A2);
}

// The first list in queue order that has not ended, or null.
QueuedList* Head() {
    QueuedList* best = nullptr;
    for (QueuedList& l : queue.lists)
        if (l.slot != Slot::Free && l.slot != Slot::Done && (!best || l.order < best->order))
            best = &l;
    return best;
}

// Runs the queue from its head while lists end: a stalled or paused list holds the
// lists behind it.
void Pump() {
    while (!queue.broken) {
        QueuedList* l = Head();
        if (!l || l->slot == Slot::Paused) return;
        l->slot = Slot::Running;
        l->started = true;
        if (Capturing() && GeAddress(l->list.pc) != GeAddress(l->list.stall)) {
            char head[80];
            std::snprintf(head, sizeof head, "list %d at 0x%08X, stall 0x%08X\n",
                          int(l - queue.lists), GeAddress(l->list.pc), GeAddress(l->list.stall));
            dump.text += head;
        }
        const GeOutcome o = GeRun(l->list);
        const Callbacks* cb = l->callback >= 0 && unsigned(l->callback) < kGeMaxCallbacks &&
                                      queue.callbacks[l->callback].used
                                  ? &queue.callbacks[l->callback]
                                  : nullptr;
        const uint id = uint(l - queue.lists);
        switch (o.stop) {
            case GeStop::Stall: l->slot = Slot::Stalled; return;
            case GeStop::Pause:
                l->slot = Slot::Paused;
                if (cb) RunHandler(cb->signalFunc, o.arg, cb->signalArg, id);
                return;
            case GeStop::Signal:
                // The handler runs; the list goes on from the END after the signal.
                if (cb) RunHandler(cb->signalFunc, o.arg, cb->signalArg, id);
                l->slot = Slot::Queued;
                break;
            case GeStop::Finish:
                l->slot = Slot::Done;
                if (cb) RunHandler(cb->finishFunc, o.arg, cb->finishArg, id);
                break;
            case GeStop::Done:
            case GeStop::Fault: l->slot = Slot::Done; break;
        }
    }
}

int Enqueue(uint List, uint Stall, int Callback, uint Arg, bool Head) {
    if (List & 3) return int(kGeErrorInvalidValue);
    // A free slot, or else the one that ended longest ago.
    QueuedList* slot = nullptr;
    for (QueuedList& l : queue.lists)
        if (l.slot == Slot::Free) {
            slot = &l;
            break;
        }
    if (!slot)
        for (QueuedList& l : queue.lists)
            if (l.slot == Slot::Done && (!slot || l.order < slot->order)) slot = &l;
    if (!slot) {
        printerror("graphics engine: more than 64 lists queued; the list is refused");
        return int(kGeErrorTooManyLists);
    }
    *slot = QueuedList{};
    slot->list.pc = List;
    slot->list.stall = Stall;
    slot->callback = Callback;
    slot->arg = Arg;
    // At the head: before every list that has not started, behind one that has.
    const QueuedList* h = ::hle::Head();
    if (Head && h && h->started) {
        for (QueuedList& l : queue.lists)
            if (l.slot != Slot::Free && l.order > h->order) ++l.order;
        slot->order = h->order + 1;
        ++queue.nextOrder;
    } else if (Head) {
        slot->order = queue.firstOrder--;
    } else {
        slot->order = queue.nextOrder++;
    }
    slot->slot = Slot::Queued;
    const int id = int(slot - queue.lists);
    Pump();
    return id;
}

int StateOf(const QueuedList& l) {
    switch (l.slot) {
        case Slot::Queued: return kGeListQueued;
        case Slot::Running: return kGeListDrawing;
        case Slot::Stalled: return kGeListStalled;
        case Slot::Paused: return kGeListPaused;
        default: return kGeListCompleted;
    }
}

}  // namespace

int GeListEnQueue(uint List, uint Stall, int Callback, uint Arg) {
    return Enqueue(List, Stall, Callback, Arg, false);
}
int GeListEnQueueHead(uint List, uint Stall, int Callback, uint Arg) {
    return Enqueue(List, Stall, Callback, Arg, true);
}

int GeListDeQueue(int Id) {
    if (!ValidId(Id)) return int(kGeErrorInvalidId);
    QueuedList& l = queue.lists[Id];
    if (l.slot == Slot::Done) return int(kGeErrorInvalidId);
    l.slot = Slot::Free;
    Pump();  // the lists behind it may go on
    return 0;
}

int GeListUpdateStallAddr(int Id, uint Stall) {
    if (!ValidId(Id)) return int(kGeErrorInvalidId);
    queue.lists[Id].list.stall = Stall;
    Pump();
    return 0;
}

int GeListSync(int Id, int Mode) {
    if (!ValidId(Id)) return int(kGeErrorInvalidId);
    if (Mode != 0 && Mode != 1) return int(kGeErrorInvalidValue);
    // Lists run when queued: waiting (mode 0) finds the list ended, or waiting for
    // its program to move the stall address, which no wait here could bring.
    return StateOf(queue.lists[Id]);
}

int GeDrawSync(int Mode) {
    if (Mode != 0 && Mode != 1) return int(kGeErrorInvalidValue);
    const QueuedList* h = Head();
    return h ? StateOf(*h) : kGeListCompleted;
}

int GeSetCallback(uint Data) {
    for (unsigned i = 0; i < kGeMaxCallbacks; ++i) {
        Callbacks& c = queue.callbacks[i];
        if (c.used) continue;
        c = {true, uRead32(Data), uRead32(Data + 4), uRead32(Data + 8), uRead32(Data + 12)};
        return int(i);
    }
    return int(kGeErrorTooManyLists);
}

int GeUnsetCallback(int Id) {
    if (Id < 0 || unsigned(Id) >= kGeMaxCallbacks || !queue.callbacks[Id].used)
        return int(kGeErrorInvalidId);
    queue.callbacks[Id] = {};
    return 0;
}

int GeBreak(int Mode, uint) {
    if (Mode != 0 && Mode != 1) return int(kGeErrorInvalidValue);
    queue.broken = true;
    if (Mode == 1)  // the whole queue is dropped
        for (QueuedList& l : queue.lists)
            if (l.slot != Slot::Done) l.slot = Slot::Free;
    return 0;
}

int GeContinue() {
    queue.broken = false;
    if (QueuedList* h = Head(); h && h->slot == Slot::Paused) h->slot = Slot::Queued;
    Pump();
    return 0;
}

int GeSaveContext(uint Context) {
    uint words[kGeContextWords];
    ::GeSaveContext(words);
    for (uint i = 0; i < kGeContextWords; ++i) uWrite32(Context + 4 * i, words[i]);
    return 0;
}

int GeRestoreContext(uint Context) {
    uint words[kGeContextWords];
    for (uint i = 0; i < kGeContextWords; ++i) words[i] = uRead32(Context + 4 * i);
    ::GeRestoreContext(words);
    return 0;
}

void SetGeHandlerRunner(GuestHandlerRunner Runner) { runner = Runner ? Runner : &NestedGuestCall; }

void ResetGe() {
    queue = Queue{};
    GeReset();
    GeSetDump(nullptr);
    dump.text.clear();
}

namespace {

bool WriteDump() {
    GeSetDump(nullptr);
    dump.armed = false;
    std::ofstream out(dump.path, std::ios::binary);
    out << dump.text;
    dump.text.clear();
    if (out) return true;
    printerror(("--dump-lists: cannot write " + dump.path).c_str());
    return false;
}

}  // namespace

void GeVblank() {
    ++queue.frame;
    GeNewFrame();
    if (!dump.armed) return;
    // The frame counted from 0 begins at the vertical blank numbered Frame.
    if (queue.frame == dump.frame) {
        dump.text.clear();
        GeSetDump(&dump.text);
    } else if (queue.frame == dump.frame + 1) {
        WriteDump();
    }
}

void SetGeListDump(std::uint64_t Frame, const std::string& Path) {
    dump = {true, Frame, Path, {}};
    if (Capturing()) GeSetDump(&dump.text);
}

bool FinishGeListDump() {
    if (!dump.armed) return true;
    if (queue.frame < dump.frame) {
        dump.armed = false;
        printerror(
            ("--dump-lists: the run ended before frame " + std::to_string(dump.frame)).c_str());
        return false;
    }
    return WriteDump();
}

namespace {
constexpr std::uint32_t kMagic = 0x51454748;  // "HGEQ"
}

std::vector<ubyte> SaveGe() {
    const std::vector<std::uint8_t> engine = GeSaveState();
    std::vector<ubyte> out(8 + sizeof queue + engine.size());
    const std::uint32_t head[2] = {kMagic, std::uint32_t(sizeof queue)};
    std::memcpy(out.data(), head, 8);
    std::memcpy(out.data() + 8, &queue, sizeof queue);
    std::memcpy(out.data() + 8 + sizeof queue, engine.data(), engine.size());
    return out;
}

bool LoadGe(const std::vector<ubyte>& Bytes) {
    std::uint32_t head[2];
    if (Bytes.size() < 8 + sizeof queue) return false;
    std::memcpy(head, Bytes.data(), 8);
    if (head[0] != kMagic || head[1] != sizeof queue) return false;
    if (!GeLoadState(Bytes.data() + 8 + sizeof queue, Bytes.size() - 8 - sizeof queue))
        return false;
    std::memcpy(&queue, Bytes.data() + 8, sizeof queue);
    return true;
}

}  // namespace hle

namespace {

uint32_t sceGeEdramGetAddr() { return vidm_base; }
uint32_t sceGeEdramGetSize() { return vidm_mask + 1; }
int32_t sceGeEdramSetAddrTranslation(int32_t Width) {
    const int32_t old = int32_t(hle::queue.edramTranslation);
    hle::queue.edramTranslation = uint(Width);
    return old;
}
int32_t sceGeListEnQueue(GuestAddress List, GuestAddress Stall, int32_t Cb, GuestAddress Arg) {
    return hle::GeListEnQueue(List.value, Stall.value, Cb, Arg.value);
}
int32_t sceGeListEnQueueHead(GuestAddress List, GuestAddress Stall, int32_t Cb, GuestAddress Arg) {
    return hle::GeListEnQueueHead(List.value, Stall.value, Cb, Arg.value);
}
int32_t sceGeListDeQueue(int32_t Id) { return hle::GeListDeQueue(Id); }
int32_t sceGeListUpdateStallAddr(int32_t Id, GuestAddress Stall) {
    return hle::GeListUpdateStallAddr(Id, Stall.value);
}
int32_t sceGeListSync(int32_t Id, int32_t Mode) { return hle::GeListSync(Id, Mode); }
int32_t sceGeDrawSync(int32_t Mode) { return hle::GeDrawSync(Mode); }
int32_t sceGeSetCallback(GuestAddress Data) { return hle::GeSetCallback(Data.value); }
int32_t sceGeUnsetCallback(int32_t Id) { return hle::GeUnsetCallback(Id); }
uint32_t sceGeGetCmd(int32_t Command) {
    return Command >= 0 && Command < 256 ? GeGetCommand(uint(Command)) : hle::kGeErrorInvalidValue;
}
int32_t sceGeGetMtx(int32_t Kind, GuestAddress Out) {
    float m[16];
    const uint n = Kind >= 0 ? GeGetMatrix(uint(Kind), m) : 0;
    if (!n) return int32_t(hle::kGeErrorInvalidValue);
    for (uint i = 0; i < n; ++i) uWrite32(Out.value + 4 * i, std::bit_cast<uint>(m[i]));
    return 0;
}
int32_t sceGeSaveContext(GuestAddress Context) { return hle::GeSaveContext(Context.value); }
int32_t sceGeRestoreContext(GuestAddress Context) { return hle::GeRestoreContext(Context.value); }
int32_t sceGeBreak(int32_t Mode, GuestAddress Param) { return hle::GeBreak(Mode, Param.value); }
int32_t sceGeContinue() { return hle::GeContinue(); }

constexpr ServiceEntry kEntries[] = {
    Service<&sceGeBreak>("sceGeBreak"),
    Service<&sceGeContinue>("sceGeContinue"),
    Service<&sceGeDrawSync>("sceGeDrawSync"),
    Service<&sceGeEdramGetAddr>("sceGeEdramGetAddr"),
    Service<&sceGeEdramGetSize>("sceGeEdramGetSize"),
    Service<&sceGeEdramSetAddrTranslation>("sceGeEdramSetAddrTranslation"),
    Service<&sceGeGetCmd>("sceGeGetCmd"),
    Service<&sceGeGetMtx>("sceGeGetMtx"),
    Service<&sceGeListDeQueue>("sceGeListDeQueue"),
    Service<&sceGeListEnQueue>("sceGeListEnQueue"),
    Service<&sceGeListEnQueueHead>("sceGeListEnQueueHead"),
    Service<&sceGeListSync>("sceGeListSync"),
    Service<&sceGeListUpdateStallAddr>("sceGeListUpdateStallAddr"),
    Service<&sceGeRestoreContext>("sceGeRestoreContext"),
    Service<&sceGeSaveContext>("sceGeSaveContext"),
    Service<&sceGeSetCallback>("sceGeSetCallback"),
    Service<&sceGeUnsetCallback>("sceGeUnsetCallback"),
};

}  // namespace

const ServiceLibrary Library_sceGe_user{"sceGe_user", kEntries};
