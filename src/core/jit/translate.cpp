// The translator: decodes a block of guest code, emits x86-64 code for it through
// xbyak, and runs blocks out of a bounded cache, chained to one another.
//
// How translated code sees the guest:
//  - rbx holds the address of regs; HI, LO, PC, nPC, OpCode, StopNeeded and the map
//    of main-memory pages that hold translated code are reached at fixed
//    displacements from it, and so is main memory; r12 holds ExecutedInstructions
//    while translated code runs (written back wherever C++ code may look at it: around
//    every call out and at the way out), r15d a branch's destination across its
//    delay slot.
//  - Guest registers live in regs, but for nine (Fixed), held in host registers by
//    every block: loaded where the dispatcher enters a block, carried from block
//    to block by chained and looked-up jumps, and written back wherever translated
//    code is left and before a word runs through the interpreter (loaded again
//    after it). So the globals are the interpreter's at every instruction boundary
//    where a block can be left.
//  - Untranslated code runs in the interpreter's own loop (ExecuteStretch) up to a
//    block, or up to code arrived at often enough (kDefaultTranslateAt) that
//    translating it pays; arrivals are counted at each place a block may start.
//  - A block begins with its loads and its stop test and is left with PC and nPC
//    set. A block that ends in a known destination jumps to that block once it
//    exists (the jump is patched when it appears; forward, past its stop test);
//    JR and JALR look their destination up.
//  - Blocks are kept by the main-memory page they lie in. A guest store into a page
//    with code (the accessors tell the translator; translated stores test the page
//    themselves) forgets that page's blocks and the patched jumps into them, and
//    leaves the running block after the store; a page whose code keeps being
//    forgotten is left to the interpreter until stores into it have stopped for a
//    while. Writes from outside the guest forget the pages they touch.
//  - The words the translator does not emit itself run through InterpretWord, the
//    interpreter's own groups.
//  - No block begins at a stop address (SetTranslatedStops) or holds one: blocks end
//    before it, and before a branch whose delay slot it is, so runs reach it only
//    through the dispatcher, which pauses there.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#define XBYAK_NO_EXCEPTION
#if defined(_WIN32) && !defined(NOMINMAX)
#define NOMINMAX  // xbyak takes in windows.h there
#endif
#include <xbyak/xbyak.h>
#ifdef _WIN32
#undef ZeroMemory  // windows.h's macro, which would rename the core's function
#endif

#include "core/cpu.h"
#include "core/cpu/fields.h"
#include "core/cpu/groups.h"
#include "core/cpu/table.h"
#include "core/jit/abi.h"
#include "core/jit/code_memory.h"
#include "core/jit/jit.h"
#include "core/jit/perf.h"
#include "core/memory.h"

using namespace Xbyak::util;

namespace {

// The code memory's bound, with the lookup's and the arrival counts' memory, keeps
// the translator within a few tens of MiB beside guest memory on any guest.
constexpr std::size_t kCodeBytes = 16u << 20;
constexpr std::size_t kBlockBytes = 64u << 10;  // more than the longest block needs
constexpr uint kMaxBlockWords = 64;
constexpr uint kPageBits = 12;
constexpr uint kPageWords = 1u << (kPageBits - 2);
constexpr uint kPages = memory_detail::kMainPages;
constexpr uint kLookupSize = 1u << 18;
constexpr uint kNoBlock = 1;  // an odd address: no block starts there
static_assert(kPageBits == 12, "memory_detail::codePages counts pages of 4 KiB");

// A block's entry holds its address + 1: blocks start at word addresses, so no
// address asked for matches the zeros of an entry never set, and the table needs
// no filling before its first use.
struct LookupEntry {
    uint key;
    uint words;  // the most the block executes
    const void* code;
    uint Pc() const { return key - 1; }
};
constexpr uint KeyOf(uint Pc) { return Pc + 1; }

LookupEntry Lookup[kLookupSize];
// Arrivals at each word of main memory that had no block, saturating: a word of its
// own for every possible start, so no two starts are ever counted as one. The
// pages of it that code never reaches are never touched.
ubyte Arrivals[(mmem_mask + 1) / 4];

// What memory_detail::codePages says of a page.
constexpr ubyte kHoldsCode = 1;   // blocks were translated from it
constexpr ubyte kHotWritten = 2;  // stores keep changing its code: not translated until quiet

// A chaining exit patched to jump straight into a block: where its jump's 32-bit
// displacement is (in the written view) and the one it held, to its stub, so that
// it can be put back.
struct Link {
    ubyte* field;
    std::int32_t original;
};

// What the translator keeps of each main-memory page.
struct PageRecord {
    std::vector<uint> starts;  // the blocks translated from it since it was last forgotten
    std::vector<Link> links;   // exits of any block patched to jump into one of them
    uint forgets = 0;          // how often guest stores made it forget its code
    uint quietWanted = 0;      // arrivals without a store it needs before translating again
    uint quietLeft = 0;
};
// Never destroyed: at exit its destructor walked every page's record, faulting in
// half a MiB that a short run never touched.
union PageRecords {
    PageRecord of[kPages];
    constexpr PageRecords() : of() {}
    ~PageRecords() {}
} Kept;
PageRecord (&Pages)[kPages] = Kept.of;
// A page is hot-written once guest stores made it forget its code this often; it
// then waits for kFirstQuiet arrivals without a store, twice as many each time
// again, up to kLastQuiet.
constexpr uint kForgetsBeforeHot = 2;
constexpr uint kFirstQuiet = 256, kLastQuiet = 1u << 20;

CodeMemory Code;
std::size_t CodeUsed = 0;
// A block's stop test comes first and is this long; an exit chained forward (to a
// later block start) jumps past it, as every cycle of blocks holds an exit chained
// backward, which keeps it, or a block's loop onto itself, which tests on its own.
// Zero until the first block is made; recording code never skips it.
std::size_t StopTestBytes = 0;
uint ChainFrom = 0;  // the start of the block whose exit last came to the dispatcher

// The guest registers held in host registers across all blocks, chained from one to
// the next without a store or a load: chosen, when the first block after a flush is
// made, as the ones most named in the code around it. Loaded where the dispatcher
// enters a block, stored wherever translated code is left for it.
constexpr int kFixedCount = 9;  // the host registers kCached names
uint Fixed[kFixedCount];
bool FixedChosen = false;
// What a block's way in from the dispatcher (the loads) takes, before its stop test.
std::size_t LoadBytes = 0;
std::uint64_t Generation = 0;  // counts flushes, so a stale patch is recognised
bool CodeChanged = false;      // a store made translated code forgotten: leave the block
std::atomic<bool> Dirty{false};
// Writes from outside the guest into pages with code, forgotten by the thread that
// executes before the next block runs: main-memory offsets of first and last bytes.
std::mutex PendingLock;
std::vector<std::pair<uint, uint>> PendingWrites;
std::atomic<bool> Pending{false};
TranslatorStats Stats;
std::atomic<bool> TranslatorWanted{true};
std::atomic<std::uint64_t> Runs{0};
std::vector<uint> Stops;  // sorted; written only while no loop executes

// Recording code, made for counted runs and for runs with write tracking on:
// blocks stop before a SYSCALL, take their words from CountLeft at every exit and
// are entered only while it holds all of them, and their stores note a page's
// first write. The translations are of one kind at a time.
bool RecordingCode = false;
std::int64_t CountLeft = INT64_MAX;
// Whether the translations were made while the console's mirrors answer (PspMirrors):
// their accesses then reach main memory and video memory through any of the mirrors
// without a call. The translations are of one kind at a time here too.
bool MirrorsInCode = false;
// What clears an address's mirror bits, which select the same storage.
constexpr uint kMirrorMask = 0x3FFFFFFF;
// The window of addresses (by top byte) through which video memory and the scratchpad
// repeat, less one.
constexpr uint kWindow = 0x00FFFFFF;

using EnterFunction = ubyte* (*)(const void* Block);
EnterFunction Enter = nullptr;
const void* Leave = nullptr;

alignas(16) std::uint8_t Scratch[kBlockBytes];

std::int32_t Displacement(const void* Of) {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(Of) -
                                     reinterpret_cast<std::intptr_t>(&regs[0]));
}

bool NearRegs(const void* Of) {
    const std::intptr_t d =
        reinterpret_cast<std::intptr_t>(Of) - reinterpret_cast<std::intptr_t>(&regs[0]);
    return d >= INT32_MIN && d <= INT32_MAX;
}

std::size_t EntryBytes = 0;  // the way in and out, at the start of the code memory

// Where a translated store goes without further tests: for each 4 KiB page of the
// guest's addresses, kStoreFree where it is main memory (through a mirror too, while
// the translations are made for the mirrors) holding nothing the translator watches;
// the page after main memory's last, whose place the spare bytes take, counts as
// such. A store tests its page's entry and the next one's at once, so one that
// crosses into a page with code is caught; zero (no storage, the other regions,
// watched pages) sends it to its tested way. Only the thread that executes writes
// it; the pages of it away from main memory stay untouched zeros.
constexpr ubyte kStoreFree = 0x5A;
constexpr uint kAddressPages = 1u << (32 - kPageBits);
constexpr uint kMainFirstPage = mmem_base >> kPageBits;
constexpr uint kViewPages = (kMirrorMask + 1) >> kPageBits;  // from one mirror to the next
ubyte StoreMap[kAddressPages + 1];

// Page is main memory's (kPages: the spare bytes' stand-in).
void SetStoreMap(uint Page, bool Free) {
    const ubyte v = Free ? kStoreFree : 0;
    StoreMap[kMainFirstPage + Page] = v;
    for (uint view = 1; view < 4; ++view)
        StoreMap[view * kViewPages + kMainFirstPage + Page] = MirrorsInCode ? v : 0;
}

ubyte PageBits(uint Page) { return memory_detail::codePages[Page].load(std::memory_order_relaxed); }
// Only the thread that executes changes them.
void SetPageBits(uint Page, ubyte Bits) {
    memory_detail::codePages[Page].store(Bits, std::memory_order_relaxed);
    SetStoreMap(Page, Bits == 0);
}

// The whole of StoreMap from the pages' bits, for the mirrors as they are now.
void FillStoreMap() {
    for (uint page = 0; page < kPages; ++page) SetStoreMap(page, PageBits(page) == 0);
    SetStoreMap(kPages, true);
}

// Forgets every translation; the arrival counts stay, so hot code comes back soon.
void Flush() {
    ++Generation;
    if (CodeUsed == EntryBytes) return;  // nothing translated since the last
    std::memset(static_cast<void*>(Lookup), 0, sizeof Lookup);
    for (uint page = 0; page < kPages; ++page) {
        Pages[page].starts.clear();
        Pages[page].links.clear();
        SetPageBits(page, PageBits(page) & ~kHoldsCode);
    }
    CodeUsed = EntryBytes;
    FixedChosen = false;
    ++Stats.flushes;
}

// The blocks found by their guest address.
LookupEntry& EntryOf(uint Pc) { return Lookup[(Pc >> 2) & (kLookupSize - 1)]; }

const LookupEntry* Find(uint Pc) {
    const LookupEntry& e = EntryOf(Pc);
    return e.key == KeyOf(Pc) ? &e : nullptr;
}

// Puts a patched exit back to its way through the dispatcher.
void Unlink(const Link& L) { std::memcpy(L.field, &L.original, 4); }

// Forgets the blocks of one page: no lookup finds them and no exit jumps into them
// any more. Their code stays where it is until the next flush, so a block that is
// running (the store that hit was its own) can still leave.
void ForgetPage(uint Page) {
    PageRecord& p = Pages[Page];
    for (const uint pc : p.starts)
        if (LookupEntry& e = EntryOf(pc); e.key == KeyOf(pc)) e = {};
    for (const Link& l : p.links) Unlink(l);
    p.starts.clear();
    p.links.clear();
    std::memset(Arrivals + Page * kPageWords, 0, kPageWords);
    SetPageBits(Page, PageBits(Page) & ~kHoldsCode);
    CodeChanged = true;
}

// A guest store reached a watched page: its code is forgotten, and a page that
// keeps being written is left untranslated until it has been quiet.
void GuestStoreInto(uint Page) {
    const ubyte bits = PageBits(Page);
    PageRecord& p = Pages[Page];
    if (bits & kHoldsCode) {
        ForgetPage(Page);
        ++Stats.forgottenByStore;
        if (++p.forgets >= kForgetsBeforeHot) {
            p.quietWanted = p.quietWanted ? std::min(2 * p.quietWanted, kLastQuiet) : kFirstQuiet;
            if (!(bits & kHotWritten)) ++Stats.hotPages;
            SetPageBits(Page, kHotWritten);
        }
    }
    p.quietLeft = p.quietWanted;  // not quiet yet
}

// Forgets what writes from outside the guest reached; a page they wrote starts
// afresh, as new contents, hot-written or not.
void TakePendingWrites() {
    std::vector<std::pair<uint, uint>> writes;
    {
        std::lock_guard lock(PendingLock);
        writes.swap(PendingWrites);
        Pending.store(false, std::memory_order_relaxed);
    }
    for (const auto& [first, last] : writes)
        for (uint page = first >> kPageBits; page <= last >> kPageBits; ++page) {
            const ubyte bits = PageBits(page);
            if (bits & kHoldsCode) {
                ForgetPage(page);
                ++Stats.forgottenByOutside;
            }
            if (bits) {
                Pages[page].forgets = Pages[page].quietWanted = Pages[page].quietLeft = 0;
                SetPageBits(page, 0);
            }
        }
}

std::atomic<unsigned> ArrivalsBefore{kDefaultTranslateAt - 1};  // before it is translated

// How many arrivals at a page that stores keep changing a stretch counts at once,
// passing the later ones without asking: the asking cost that page's loops more
// than the interpreter's own work.
constexpr uint kQuietPasses = 64;
static_assert(kPageBits == kStretchPageBits, "a stretch passes through the pages kept here");

// Counts up to Most arrivals at Page (in main memory) towards its quiet, if stores
// keep changing it: how many it counted, none once the page has been quiet enough
// to translate again (or never was hot-written).
uint CountQuiet(uint Page, uint Most) {
    if (!(PageBits(Page) & kHotWritten)) return 0;
    PageRecord& p = Pages[Page];
    if (const uint n = std::min(p.quietLeft, Most)) {
        p.quietLeft -= n;
        return n;
    }
    SetPageBits(Page, PageBits(Page) & ~kHotWritten);
    return 0;
}

// Whether code at Pc (in main memory) is to be translated now: after ArrivalsBefore
// arrivals that interpreted it, so that code run a few times costs no translation,
// and not in a page that stores keep changing until it has been quiet.
bool WarmEnough(uint Pc) {
    const uint offset = Pc - mmem_base;
    if (CountQuiet(offset >> kPageBits, 1)) return false;
    ubyte& a = Arrivals[offset >> 2];
    if (a >= ArrivalsBefore.load(std::memory_order_relaxed)) return true;
    ++a;
    return false;
}

// Whether to leave the running block because translated code was forgotten.
int TakeCodeChanged() {
    const bool changed = CodeChanged;
    CodeChanged = false;
    return changed ? 1 : 0;
}

bool IsStop(uint Pc) {
    return !Stops.empty() && std::binary_search(Stops.begin(), Stops.end(), Pc);
}

Access AccessOf(uint op) { return Decode(op) ? Decode(op)->access : Access::None; }

// Called by translated code. ------------------------------------------------------

uint ReadByte(uint Address) { return uRead8(Address); }
uint ReadHalf(uint Address) { return uRead16(Address); }
uint ReadWord(uint Address) { return uRead32(Address); }
// Outside main memory's own addresses; true where the store changed translated code
// (through another window onto main memory).
int WriteByte(uint Address, uint Value) {
    uWrite8(Address, static_cast<ubyte>(Value));
    return TakeCodeChanged();
}
int WriteHalf(uint Address, uint Value) {
    uWrite16(Address, static_cast<ushort>(Value));
    return TakeCodeChanged();
}
int WriteWord(uint Address, uint Value) {
    uWrite32(Address, Value);
    return TakeCodeChanged();
}

// A translated store of Size bytes at main-memory offset Offset reached a watched
// page; true where the block is to be left.
int StoreHit(uint Offset, uint Size) {
    memory_detail::CodeStored(Offset, Size);
    return TakeCodeChanged();
}

// A store of Size bytes at Address in main memory, while tracking is on.
void NoteStore(uint Address, uint Size) {
    const uint offset = Address - mmem_base;
    if (memory_detail::mainNotes[offset >> kPageBits] |
        memory_detail::mainNotes[(offset + Size - 1) >> kPageBits])
        memory_detail::NoteWrite(Address, Size);
}

// Runs one word through the interpreter; true when the block must be left, because
// the run is to end or translated code was changed.
// (An outside write made by a system service called here counts as well.)
int Interpret(uint Op) {
    InterpretWord(Op);
    if (Pending.load(std::memory_order_relaxed)) TakePendingWrites();
    if (TakeCodeChanged()) return 1;
    return StopNeeded.load(std::memory_order_relaxed) ? 1 : 0;
}

// The words of a block. -----------------------------------------------------------

// What a word is to a block, from the instruction table.
enum class Role {
    Native,       // emitted here
    Interpreted,  // through InterpretWord, and the block goes on
    Final,        // through InterpretWord, and the block ends after it (SYSCALL, BREAK)
    Transfer,     // a branch or jump: the delay slot follows, then the block ends
    Outside,      // not in a block (unrecognised): left to the dispatcher
};

// Which of the emitter's members below writes each row's code; None leaves the
// row to the interpreter (CFC1, CTC1, the rare ones), or to the block's own
// handling of transfers and of SYSCALL and BREAK. Every row is named, so a new one
// is placed here or the build fails, and the member it names has a case for it or
// translating it stops at once (Missing).
enum class Native { Special, Trap, Immediate, Load, Store, Unaligned, Cop1, BitField, None };

constexpr Native NativeOf(Instr r) {
    using I = Instr;
    switch (r) {
        case I::SLL:
        case I::SRL:
        case I::SRA:
        case I::SLLV:
        case I::SRLV:
        case I::SRAV:
        case I::MOVZ:
        case I::MOVN:
        case I::SYNC:
        case I::MFHI:
        case I::MTHI:
        case I::MFLO:
        case I::MTLO:
        case I::CLZ:
        case I::CLO:
        case I::MULT:
        case I::MULTU:
        case I::DIV:
        case I::DIVU:
        case I::ADD:
        case I::ADDU:
        case I::SUB:
        case I::SUBU:
        case I::AND:
        case I::OR:
        case I::XOR:
        case I::NOR:
        case I::SLT:
        case I::SLTU:
        case I::MAX:
        case I::MIN:
        case I::ROR:
        case I::RORV: return Native::Special;
        case I::TGE:
        case I::TGEU:
        case I::TLT:
        case I::TLTU:
        case I::TEQ:
        case I::TNE:
        case I::TGEI:
        case I::TGEIU:
        case I::TLTI:
        case I::TLTIU:
        case I::TEQI:
        case I::TNEI: return Native::Trap;
        case I::ADDI:
        case I::ADDIU:
        case I::SLTI:
        case I::SLTIU:
        case I::ANDI:
        case I::ORI:
        case I::XORI:
        case I::LUI: return Native::Immediate;
        case I::LB:
        case I::LH:
        case I::LW:
        case I::LBU:
        case I::LHU:
        case I::LWU:
        case I::LWC1: return Native::Load;
        case I::SB:
        case I::SH:
        case I::SW:
        case I::SWC1: return Native::Store;
        case I::LWL:
        case I::LWR:
        case I::SWL:
        case I::SWR: return Native::Unaligned;
        case I::MFC1:
        case I::MTC1:
        case I::ADD_S:
        case I::SUB_S:
        case I::MUL_S:
        case I::DIV_S:
        case I::SQRT_S:
        case I::ABS_S:
        case I::MOV_S:
        case I::NEG_S:
        case I::ROUND_W_S:
        case I::TRUNC_W_S:
        case I::CEIL_W_S:
        case I::FLOOR_W_S:
        case I::CVT_S_S:
        case I::CVT_W_S:
        case I::C_F_S:
        case I::C_UN_S:
        case I::C_EQ_S:
        case I::C_UEQ_S:
        case I::C_OLT_S:
        case I::C_ULT_S:
        case I::C_OLE_S:
        case I::C_ULE_S:
        case I::C_SF_S:
        case I::C_NGLE_S:
        case I::C_SEQ_S:
        case I::C_NGL_S:
        case I::C_LT_S:
        case I::C_NGE_S:
        case I::C_LE_S:
        case I::C_NGT_S:
        case I::CVT_S_W: return Native::Cop1;
        case I::EXT:
        case I::INS:
        case I::WSBH:
        case I::WSBW:
        case I::SEB:
        case I::SEH: return Native::BitField;
        case I::JR:
        case I::JALR:
        case I::SYSCALL:
        case I::BREAK:
        case I::MADD:
        case I::MADDU:
        case I::MSUB:
        case I::MSUBU:
        case I::BLTZ:
        case I::BGEZ:
        case I::BLTZL:
        case I::BGEZL:
        case I::BLTZAL:
        case I::BGEZAL:
        case I::BLTZALL:
        case I::BGEZALL:
        case I::J:
        case I::JAL:
        case I::BEQ:
        case I::BNE:
        case I::BLEZ:
        case I::BGTZ:
        case I::BEQL:
        case I::BNEL:
        case I::BLEZL:
        case I::BGTZL:
        case I::CACHE:
        case I::CFC1:
        case I::CTC1:
        case I::BC1F:
        case I::BC1T:
        case I::BC1FL:
        case I::BC1TL:
        case I::HALT:
        case I::MFIC:
        case I::MTIC:
        case I::BITREV: return Native::None;  // through the interpreter, or ends the block (Role)
    }
    return Native::None;
}

bool EmittedHere(const Instruction& i) { return NativeOf(RowOf(i)) != Native::None; }

// An emitter member reached for a word it has no case for: a row NativeOf places
// wrongly. Translating on would leave the word's effect out.
[[noreturn]] void Missing(uint Op) {
    std::fprintf(stderr, "translator: no code for the word 0x%08x\n", Op);
    std::abort();
}

Role RoleOf(uint op) {
    const Instruction* i = Decode(op);
    if (!i) return Role::Outside;
    // A counted run ends before a SYSCALL.
    if (RecordingCode && i->kind == Kind::Syscall) return Role::Outside;
    if (HasDelaySlot(i->kind)) return Role::Transfer;
    if (i->kind == Kind::Syscall || i->kind == Kind::Break) return Role::Final;
    return EmittedHere(*i) ? Role::Native : Role::Interpreted;
}

// What may stand in a delay slot of a translated branch: nothing that moves PC on
// its own terms.
bool FitsDelaySlot(uint op) {
    const Role k = RoleOf(op);
    return k == Role::Native || k == Role::Interpreted || k == Role::Final;
}

// The emitter. ---------------------------------------------------------------------

enum class Condition { Equal, NotEqual, LessOrEqual, Greater, Less, GreaterOrEqual, Always };

// A block's code is made in Scratch and copied to the code memory; the 8-byte
// immediates that name places in it are filled in once its place is known.
struct Fixup {
    std::size_t at;      // offset of the immediate in the block
    std::size_t target;  // offset of what it names
    bool executable;     // that place's executable address, or its written one
};

constexpr std::uint64_t kPlaceholder = 0x1234567887654321;

// The host registers that hold guest registers within a block. The first three are
// callee-saved; the others are saved around every call out of translated code (rsi
// and rdi are the callee's to keep on Windows only, and argument registers on Linux:
// a call's arguments are set after they are saved). Every write to them is a 32-bit
// one, which clears their upper halves: accesses to guest memory add them whole.
const Xbyak::Reg32 kCached[] = {ebp, r13d, r14d, r8d, r9d, r10d, r11d, esi, edi};
constexpr int kCachedCount = sizeof kCached / sizeof kCached[0];

static_assert(kCachedCount == kFixedCount);
const Xbyak::Reg64 kCallerSaved[] = {r8, r9, r10, r11, rsi, rdi};
constexpr int kCallerSavedCount = sizeof kCallerSaved / sizeof kCallerSaved[0];
static_assert(kCallerSavedCount % 2 == 0, "the pushes keep the stack 16-byte aligned");

// Which guest registers a word reads or writes, as far as the cache cares: every
// field that may name one, so a register is never missed.
void CountUses(uint Op, uint (&Uses)[32], bool (&Written)[32], uint Weight = 1) {
    const Instruction* i = Decode(Op);
    if (!i) return;
    Uses[rs(Op)] += Weight;
    Uses[rt(Op)] += Weight;
    if (opcode(Op) == 0) Uses[rd(Op)] += Weight;
    if (const int d = DestinationOf(*i, Op); d > 0) {
        Uses[d] += Weight;
        Written[d] = true;
    }
}

class Emitter : public Xbyak::CodeGenerator {
   public:
    Emitter() : Xbyak::CodeGenerator(kBlockBytes, Scratch) {}

    std::vector<Fixup> fixups;
    std::vector<std::pair<std::size_t, Xbyak::Label*>> labelFixups;  // immediate, label

    // Set while the delay slot of a branch is emitted: r15d then holds the branch's
    // destination, which is where the slot's instruction continues.
    bool inDelaySlot = false;
    // The guest register (not held in a host one) whose value r15d holds as well, or
    // -1: a comparison's result kept for the branch that tests it, so that the branch
    // does not wait on the value's way through memory. r15d is free until the block's
    // transfer.
    int alsoInR15 = -1;

    uint start = kNoBlock;  // the block's guest address
    uint words = 0;         // how many it executes at most
    Xbyak::Label body;      // its first word's code, after the registers' loads
    // Of the exits being emitted (BeforeExits): the word executed last, and whether
    // OpCode holds it already.
    uint lastWord = 0;
    bool opCodeStored = false;
    uint executedAtExits = 0;

    // Goes on within the block past a branch whose exits were just emitted, on the
    // path where it is not taken: the words up to its delay slot are charged, and
    // r15d holds nothing of the later words.
    void GoOn() {
        charged = executedAtExits;
        alsoInR15 = -1;
    }

    // Goes on within the block at To, the destination of a jump whose delay slot was
    // just emitted, that Executed words of the block ran through.
    void Follow(uint To, uint Executed) {
        partFrom = To;
        partBase = Executed;
        alsoInR15 = -1;
    }

    // The words executed when the block is left after the word at Pc: a block runs
    // its words in order, going on past a branch not taken (GoOn), from its start
    // or from the destination of the last jump it followed (Follow).
    uint Through(uint Pc) const { return partBase + (Pc - partFrom) / 4 + 1; }
    uint partFrom = kNoBlock, partBase = 0;
    // Where the words of the part being emitted end: those that fuse with the next
    // (or the one before) look no further, the words beyond running elsewhere.
    uint partEnd = kNoBlock;
    // Of them, how many the code emitted now has already added to the count: those
    // up to the last branch it went on past, added before that branch's comparison.
    uint charged = 0;
    // Every block adds its words (Through, of which the ones not charged yet) to the
    // process's count where it is left, and recording code takes them from its
    // count. In a register, so that chained blocks do not wait on one another's
    // counts in memory.
    void Charge(uint Executed) {
        const uint Words = Executed - charged;
        if (!Words) return;
        add(r12, Words);
        if (RecordingCode) sub(qword[rbx + Displacement(&CountLeft)], Words);
    }
    // Recording code: to Out unless the count holds the whole block.
    void NeedCount(const Xbyak::Label& Out) {
        if (!RecordingCode) return;
        cmp(qword[rbx + Displacement(&CountLeft)], words);
        jl(Out, T_NEAR);
    }

    // Holds the guest registers that every block holds (Fixed) in their host
    // registers, written back wherever translated code is left.
    void CacheRegisters() {
        for (int slot = 0; slot < kCachedCount; ++slot) {
            host[Fixed[slot]] = slot;
            written[Fixed[slot]] = true;
            cached.push_back(Fixed[slot]);
        }
    }

    bool InHost(uint r) const { return host[r] >= 0; }

    // The guest register r: its host register, or its place in regs.
    const Xbyak::Operand& Reg(uint r) {
        if (host[r] >= 0) return kCached[host[r]];
        places.push_back(dword[rbx + 4 * static_cast<int>(r)]);
        return places.back();
    }
    Xbyak::Address Global(const void* g) { return dword[rbx + Displacement(g)]; }
    Xbyak::Address Memory(uint r) { return dword[rbx + 4 * static_cast<int>(r)]; }
    // The byte at a main-memory offset (a 64-bit register that holds a 32-bit value).
    Xbyak::RegExp Main(const Xbyak::Reg64& Offset) const {
        return rbx + Offset + Displacement(mmem);
    }

    void LoadCached() {
        for (uint r : cached) mov(kCached[host[r]], Memory(r));
    }
    void StoreCached() {
        for (uint r : cached)
            if (written[r]) mov(Memory(r), kCached[host[r]]);
    }

    Xbyak::Label* NewLabel() {
        owned.emplace_back(std::make_unique<Xbyak::Label>());
        return owned.back().get();
    }

    void Far(const void* To) {
        mov(rcx, reinterpret_cast<std::uint64_t>(To));
        jmp(rcx);
    }

    // Calls Fn, with the caller-saved host registers that hold guest ones kept (an
    // even number of pushes keeps the stack aligned) and the callee's shadow space
    // where the host convention has one. Arguments sets the arguments once those are
    // saved, reading guest registers from their host registers still; it sets an
    // argument register only after every argument that reads it.
    void CallHelper(const void* Fn, const std::function<void()>& Arguments = {}) {
        mov(qword[rbx + Displacement(&ExecutedInstructions)], r12);
        for (const auto& r : kCallerSaved) push(r);
        if (abi::kShadowBytes) sub(rsp, abi::kShadowBytes);
        if (Arguments) Arguments();
        mov(rax, reinterpret_cast<std::uint64_t>(Fn));
        call(rax);
        if (abi::kShadowBytes) add(rsp, abi::kShadowBytes);
        for (int i = kCallerSavedCount - 1; i >= 0; --i) pop(kCallerSaved[i]);
        mov(r12, qword[rbx + Displacement(&ExecutedInstructions)]);
    }

    // Leaves with PC and nPC as the globals hold them; WriteBack false where the
    // cached registers are not loaded yet, or the globals are already theirs.
    void LeaveAsIs(bool WriteBack = true) {
        if (WriteBack) StoreCached();
        xor_(eax, eax);
        Far(Leave);
    }

    // A block's ends, on a transfer that Executed words of it (the last LastWord)
    // ran: added to the count here, before the comparison whose flags choose among
    // the exits (ExitTo) that follow. OpCode is stored here only where an exit may
    // reach a stop test that leaves without storing it: a patched exit reaches a
    // block before it at its stop test and a later one past it, and recording code
    // always at its stop test.
    void BeforeExits(uint LastWord, uint Executed, uint To, uint Other = kNoBlock) {
        Charge(Executed);
        executedAtExits = Executed;
        lastWord = LastWord;
        const auto atTest = [this](uint Pc) {
            return Pc != kNoBlock && (Pc < start || RecordingCode);
        };
        opCodeStored = atTest(To) || atTest(Other);
        if (opCodeStored) mov(Global(&OpCode), LastWord);
    }

    // Goes on at Pc where C holds of the flags (always for Condition::Always),
    // through a jump whose displacement first reaches a stub out of line, which
    // leaves with PC and nPC at Pc and Pc + 4 and hands the dispatcher the
    // displacement's place, to patch it to reach the block at Pc once that exists.
    // A loop onto the block's own start tests the stop request and stays in it.
    void ExitTo(Condition C, uint Pc) {
        Xbyak::Label* stub = NewLabel();
        if (Pc == start) {
            Xbyak::Label* skip = NewLabel();
            if (C != Condition::Always) JumpIf(Negated(C), *skip);
            cmp(byte[rbx + Displacement(&StopNeeded)], 0);
            if (RecordingCode) {
                jne(*stub, T_NEAR);
                NeedCount(*stub);
                jmp(body, T_NEAR);
            } else {
                je(body, T_NEAR);  // one jump back per iteration
                jmp(*stub, T_NEAR);
            }
            L(*skip);
            Later([this, stub, Pc, op = lastWord] {
                L(*stub);
                StoreCached();
                mov(Global(&OpCode), op);
                mov(Global(&PC), Pc);
                mov(Global(&nPC), Pc + 4);
                LeaveAsIs(false);
            });
            return;
        }
        JumpIf(C, *stub);
        const std::size_t field = getSize() - 4;  // the jump's 32-bit displacement
        Later([this, stub, Pc, field, op = lastWord, stored = opCodeStored] {
            L(*stub);
            if (!stored) mov(Global(&OpCode), op);
            StoreCached();
            mov(Global(&PC), Pc);
            mov(Global(&nPC), Pc + 4);
            mov(Global(&ChainFrom), start);
            mov(rax, kPlaceholder);
            fixups.push_back({getSize() - 8, field, false});
            Far(Leave);
        });
    }

    // A jump to To, near whatever the distance, where C holds.
    void JumpIf(Condition C, const Xbyak::Label& To) {
        using Co = Condition;
        switch (C) {
            case Co::Equal: je(To, T_NEAR); break;
            case Co::NotEqual: jne(To, T_NEAR); break;
            case Co::LessOrEqual: jle(To, T_NEAR); break;
            case Co::Greater: jg(To, T_NEAR); break;
            case Co::Less: jl(To, T_NEAR); break;
            case Co::GreaterOrEqual: jge(To, T_NEAR); break;
            case Co::Always: jmp(To, T_NEAR); break;
        }
    }
    static Condition Negated(Condition C) {
        using Co = Condition;
        switch (C) {
            case Co::Equal: return Co::NotEqual;
            case Co::NotEqual: return Co::Equal;
            case Co::LessOrEqual: return Co::Greater;
            case Co::Greater: return Co::LessOrEqual;
            case Co::Less: return Co::GreaterOrEqual;
            case Co::GreaterOrEqual: return Co::Less;
            case Co::Always: break;
        }
        return Co::Always;  // not reached: nothing negates an unconditional jump
    }

    // Leaves with PC and nPC at Pc and Pc + 4, chained as ExitTo does.
    void Chain(uint Pc, uint LastWord, uint Executed) {
        BeforeExits(LastWord, Executed, Pc);
        ExitTo(Condition::Always, Pc);
    }

    // Goes on at the destination in r15d, found in the lookup if it is translated;
    // PC and nPC are set only when the block is left.
    void Indirect(uint LastWord, uint Executed) {
        Charge(Executed);
        mov(Global(&OpCode), LastWord);
        // EntryOf: the word index's low bits, scaled by the entry's 16 bytes as the
        // address's bits (a 4-byte word's) scaled by 4.
        mov(eax, r15d);
        and_(eax, (kLookupSize - 1) << 2);
        lea(rcx, ptr[rbx + rax * 4 + Displacement(Lookup)]);
        Xbyak::Label* miss = NewLabel();
        lea(edx, ptr[r15 + 1]);  // KeyOf
        cmp(dword[rcx], edx);
        jne(*miss, T_NEAR);
        jmp(qword[rcx + 8]);
        Later([this, miss] {
            L(*miss);
            mov(Global(&PC), r15d);
            lea(eax, ptr[r15 + 4]);
            mov(Global(&nPC), eax);
            LeaveAsIs();
        });
    }

    // PC and nPC for what follows the instruction at Pc.
    void SetNext(uint Pc, bool DelaySlot) {
        if (DelaySlot) {
            mov(Global(&PC), r15d);
            lea(eax, ptr[r15 + 4]);
            mov(Global(&nPC), eax);
        } else {
            mov(Global(&PC), Pc + 4);
            mov(Global(&nPC), Pc + 8);
        }
    }

    void Interpreted(uint Pc, uint Op, bool Final) {
        mov(Global(&PC), Pc);
        if (inDelaySlot)
            mov(Global(&nPC), r15d);
        else
            mov(Global(&nPC), Pc + 4);
        StoreCached();
        CallHelper(reinterpret_cast<const void*>(&Interpret), [&] { mov(abi::kArg0, Op); });
        if (Final) {
            Charge(Through(Pc));
            LeaveAsIs(false);
            return;
        }
        Xbyak::Label* on = NewLabel();
        test(eax, eax);
        jz(*on, T_NEAR);
        Charge(Through(Pc));
        LeaveAsIs(false);
        L(*on);
        LoadCached();
    }

    // d = Op(s, Other), with Op(r, Other) applying the operation to r, which holds s:
    // in d's host register where it has one and Other (the guest register read beside
    // s, or -1) is not d, else through eax; register 0 reads as the constant.
    // Commutes: s and Other may trade places.
    template <class Operation>
    void Into(uint d, uint s, int Other, bool Commutes, Operation Op) {
        if (d == 0) return;  // register 0 reads zero whatever was computed
        if (Commutes && Other >= 0 && uint(Other) == d) {
            Other = int(s);
            s = d;
        }
        if (InHost(d) && (Other < 0 || uint(Other) != d || s == d)) {
            const Xbyak::Reg32& r = kCached[host[d]];
            if (s == 0)
                mov(r, 0);
            else if (s != d)
                mov(r, Reg(s));
            Op(r, uint(Other));
            return;
        }
        if (s == 0)
            xor_(eax, eax);
        else
            mov(eax, Reg(s));
        Op(eax, uint(Other));
        mov(Reg(d), eax);
    }

    // A comparison's result in eax, about to be written to d, kept in r15d too where
    // d lives in memory (and no branch's destination is in r15d).
    void KeepForBranch(uint d) {
        if (d == 0 || InHost(d) || inDelaySlot) return;
        mov(r15d, eax);
        alsoInR15 = int(d);
    }
    // Before the word Op is emitted: r15d's copy goes where Op may write its register.
    void MayOverwrite(uint Op) {
        const Instruction* i = Decode(Op);
        if (!i || RoleOf(Op) != Role::Native || DestinationOf(*i, Op) == alsoInR15) alsoInR15 = -1;
    }
    // Compares guest register r with zero.
    void CompareZero(uint r) {
        if (r != 0 && int(r) == alsoInR15)
            test(r15d, r15d);
        else
            cmp(Reg(r), 0);
    }

    // Every word reaches the switch, so a row placed here without a case is met
    // there (Missing); register 0 as the destination only skips the final store.
    void Special(uint op) {
        const uint d = rd(op), s = rs(op), t = rt(op), f = funct(op);
        using I = Instr;
        if (op == 0) return;                     // NOP
        const bool rotates = op & RotateBit(f);  // ROR, RORV beside SRL, SRLV
        // clang-format off
        switch (f) {
            case FunctOf(I::MULT): case FunctOf(I::MULTU):
                mov(eax, Reg(s));
                if (f == FunctOf(I::MULT)) imul(Reg(t)); else mul(Reg(t));
                mov(Global(&LO), eax);
                mov(Global(&HI), edx);
                return;
            case FunctOf(I::DIV): case FunctOf(I::DIVU): Divide(op); return;
            case FunctOf(I::MTHI): case FunctOf(I::MTLO):
                mov(eax, Reg(s));
                mov(Global(f == FunctOf(I::MTHI) ? &HI : &LO), eax);
                return;
            case FunctOf(I::SYNC): return;
            case FunctOf(I::SLL): Into(d, t, -1, false, [&](auto& r, uint) { if (sa(op)) shl(r, sa(op)); }); return;
            case FunctOf(I::SRL):
                Into(d, t, -1, false, [&](auto& r, uint) {
                    if (!sa(op)) return;
                    if (rotates) ror(r, sa(op)); else shr(r, sa(op));
                });
                return;
            case FunctOf(I::SRA): Into(d, t, -1, false, [&](auto& r, uint) { if (sa(op)) sar(r, sa(op)); }); return;
            case FunctOf(I::SLLV): mov(ecx, Reg(s)); mov(eax, Reg(t)); shl(eax, cl); break;
            case FunctOf(I::SRLV):
                mov(ecx, Reg(s));
                mov(eax, Reg(t));
                if (rotates) ror(eax, cl); else shr(eax, cl);
                break;
            case FunctOf(I::SRAV): mov(ecx, Reg(s)); mov(eax, Reg(t)); sar(eax, cl); break;
            case FunctOf(I::MOVZ): case FunctOf(I::MOVN):
                mov(eax, Reg(d));
                mov(ecx, Reg(s));
                cmp(Reg(t), 0);
                if (f == FunctOf(I::MOVZ)) cmove(eax, ecx); else cmovne(eax, ecx);
                break;
            case FunctOf(I::MFHI): case FunctOf(I::MFLO): {
                const auto from = Global(f == FunctOf(I::MFHI) ? &HI : &LO);
                if (d == 0) return;
                if (InHost(d)) {
                    mov(kCached[host[d]], from);
                    return;
                }
                mov(eax, from);
                break;
            }
            case FunctOf(I::CLZ): case FunctOf(I::CLO):  // the highest set bit's distance from 31
                mov(eax, Reg(s));
                if (f == FunctOf(I::CLO)) not_(eax);
                bsr(eax, eax);
                mov(ecx, 63);
                cmovz(eax, ecx);  // no bit set: 63 ^ 31 = 32
                xor_(eax, 31);
                break;
            case FunctOf(I::ADD): case FunctOf(I::ADDU): case FunctOf(I::OR): case FunctOf(I::XOR):
                if (s == 0 || t == 0) {  // a move
                    Into(d, s | t, -1, false, [](auto&, uint) {});
                    return;
                }
                Into(d, s, int(t), true, [&](auto& r, uint o) {
                    if (f == FunctOf(I::OR)) or_(r, Reg(o));
                    else if (f == FunctOf(I::XOR)) xor_(r, Reg(o));
                    else add(r, Reg(o));
                });
                return;
            case FunctOf(I::SUB): case FunctOf(I::SUBU): Into(d, s, int(t), false, [&](auto& r, uint o) { sub(r, Reg(o)); }); return;
            case FunctOf(I::AND): Into(d, s, int(t), true, [&](auto& r, uint o) { and_(r, Reg(o)); }); return;
            case FunctOf(I::NOR): Into(d, s, int(t), true, [&](auto& r, uint o) { or_(r, Reg(o)); not_(r); }); return;
            case FunctOf(I::SLT): case FunctOf(I::SLTU):
                if (InHost(s)) {
                    xor_(eax, eax);
                    cmp(kCached[host[s]], Reg(t));
                } else {
                    mov(ecx, Reg(s));
                    xor_(eax, eax);
                    cmp(ecx, Reg(t));
                }
                if (f == FunctOf(I::SLT)) setl(al); else setb(al);
                KeepForBranch(d);
                break;
            case FunctOf(I::MAX): case FunctOf(I::MIN):  // signed
                mov(eax, Reg(s));
                mov(ecx, Reg(t));
                cmp(eax, ecx);
                if (f == FunctOf(I::MAX)) cmovl(eax, ecx); else cmovg(eax, ecx);
                break;
            default: Missing(op);
        }
        // clang-format on
        if (d != 0) mov(Reg(d), eax);  // register 0 reads zero whatever was computed
    }

    // EXT, INS and the byte shuffles, as the interpreter's ExtractField and
    // InsertField define them at the edges: an EXT field past bit 31 reads zeros
    // there, an INS with its highest bit below its lowest changes nothing.
    void BitField(uint op) {
        const uint s = rs(op), t = rt(op), d = rd(op), pos = sa(op);
        if (funct(op) == In(Group::Special3, Instr::EXT)) {
            if (t == 0) return;
            mov(eax, Reg(s));
            if (pos) shr(eax, pos);
            if (pos + d + 1 < 32) and_(eax, (1u << (d + 1)) - 1);
            mov(Reg(t), eax);
            return;
        }
        if (funct(op) == In(Group::Special3, Instr::INS)) {
            if (t == 0 || d < pos) return;
            const uint size = d - pos + 1;
            const uint mask = size == 32 ? 0xFFFFFFFFu : ((1u << size) - 1) << pos;
            mov(eax, Reg(s));
            if (pos) shl(eax, pos);
            and_(eax, mask);
            mov(ecx, Reg(t));
            and_(ecx, ~mask);
            or_(eax, ecx);
            mov(Reg(t), eax);
            return;
        }
        if (funct(op) != kBshflFunct) Missing(op);
        mov(eax, Reg(t));
        // clang-format off
        switch (sa(op)) {
            case In(Group::Bshfl, Instr::WSBH): bswap(eax); ror(eax, 16); break;
            case In(Group::Bshfl, Instr::WSBW): bswap(eax); break;
            case In(Group::Bshfl, Instr::SEB): movsx(eax, al); break;
            case In(Group::Bshfl, Instr::SEH): movsx(eax, ax); break;
            default: Missing(op);
        }
        // clang-format on
        if (d != 0) mov(Reg(d), eax);
    }

    // Compares as the trap does and goes on when it does not fire; a trap that fires
    // runs through the interpreter, which pauses, and leaves the block.
    void Trap(uint Pc, uint op) {
        Xbyak::Label* fire = NewLabel();
        mov(eax, Reg(rs(op)));
        if (opcode(op) == 0)
            cmp(eax, Reg(rt(op)));
        else
            cmp(eax, sgn(simm(op)));
        // clang-format off
        switch ((opcode(op) == 0 ? funct(op) - 48 : rt(op) - 8)) {
            case 0: jge(*fire, T_NEAR); break;  // TGE, TGEI
            case 1: jae(*fire, T_NEAR); break;  // TGEU, TGEIU: unsigned, immediate sign-extended
            case 2: jl(*fire, T_NEAR); break;   // TLT, TLTI
            case 3: jb(*fire, T_NEAR); break;   // TLTU, TLTIU
            case 4: je(*fire, T_NEAR); break;   // TEQ, TEQI
            case 6: jne(*fire, T_NEAR); break;   // TNE, TNEI
            default: Missing(op);
        }
        // clang-format on
        InterpretedOutOfLine(Pc, op, *fire);
    }

    Xbyak::Address Float(uint f) { return dword[rbx + Displacement(&regsf[f])]; }

    // The single-precision operations in SSE, as the interpreter's compiled code does
    // them: the first operand's NaN comes out of two, as the interpreter's rule says;
    // ABS.S clears the sign only of a value below zero. CEIL.W.S and FLOOR.W.S call
    // the interpreter's own conversions; the others convert in SSE, whose invalid
    // result is mended to the interpreter's.
    void Cop1(uint op) {
        const uint s = ::fs(op), t = ::ft(op), d = ::fd(op);
        using I = Instr;
        // clang-format off
        switch (op & 0xFFE0003Fu) {
            case Match(I::MFC1):
                if (rt(op) == 0) return;
                mov(eax, Float(s));
                mov(Reg(rt(op)), eax);
                return;
            case Match(I::MTC1): mov(eax, Reg(rt(op))); mov(Float(s), eax); return;
            case Match(I::ADD_S): movss(xmm0, Float(s)); addss(xmm0, Float(t)); break;
            case Match(I::SUB_S): movss(xmm0, Float(s)); subss(xmm0, Float(t)); break;
            case Match(I::MUL_S): movss(xmm0, Float(s)); mulss(xmm0, Float(t)); break;
            case Match(I::DIV_S): movss(xmm0, Float(s)); divss(xmm0, Float(t)); break;
            case Match(I::SQRT_S):  // in double precision
                cvtss2sd(xmm0, Float(s));
                sqrtsd(xmm0, xmm0);
                cvtsd2ss(xmm0, xmm0);
                break;
            case Match(I::ABS_S):
                mov(eax, Float(s));
                movd(xmm0, eax);
                xorps(xmm1, xmm1);
                mov(ecx, eax);
                and_(ecx, 0x7FFFFFFF);
                comiss(xmm1, xmm0);  // 0 > s; unordered is not
                cmova(eax, ecx);
                mov(Float(d), eax);
                return;
            case Match(I::MOV_S): case Match(I::CVT_S_S): mov(eax, Float(s)); mov(Float(d), eax); return;
            case Match(I::NEG_S): mov(eax, Float(s)); xor_(eax, 0x80000000); mov(Float(d), eax); return;
            case Match(I::CEIL_W_S): case Match(I::FLOOR_W_S):
                movss(xmm0, Float(s));
                CallHelper(reinterpret_cast<const void*>(
                    funct(op) == funct(Match(I::CEIL_W_S)) ? &CeilWord : &FloorWord));
                mov(Float(d), eax);
                return;
            case Match(I::ROUND_W_S): case Match(I::CVT_W_S): case Match(I::TRUNC_W_S): {
                // SSE rounds to nearest even (the host's mode, never changed) or truncates.
                if (funct(op) == funct(Match(I::TRUNC_W_S))) cvttss2si(eax, Float(s)); else cvtss2si(eax, Float(s));
                // SSE's invalid result, 0x80000000, is a valid one only for -2^31 itself.
                Xbyak::Label* valid = NewLabel();
                cmp(eax, 0x80000000);
                jne(*valid, T_NEAR);
                cmp(Float(s), 0xCF000000);
                je(*valid, T_NEAR);
                mov(eax, 0x7FFFFFFF);
                L(*valid);
                mov(Float(d), eax);
                return;
            }
            case Match(I::CVT_S_W): cvtsi2ss(xmm0, Float(s)); break;
            case Match(I::C_F_S): case Match(I::C_UN_S): case Match(I::C_EQ_S): case Match(I::C_UEQ_S):
            case Match(I::C_OLT_S): case Match(I::C_ULT_S): case Match(I::C_OLE_S): case Match(I::C_ULE_S):
            case Match(I::C_SF_S): case Match(I::C_NGLE_S): case Match(I::C_SEQ_S): case Match(I::C_NGL_S):
            case Match(I::C_LT_S): case Match(I::C_NGE_S): case Match(I::C_LE_S): case Match(I::C_NGT_S):
                Compare1(op);
                return;
            default: Missing(op);
        }
        // clang-format on
        movss(Float(d), xmm0);
    }

    // C.cond.S into CC. The low three bits of the condition (the fourth asks for
    // signalling, which nothing here does) choose the outcomes that set it:
    // unordered 1, equal 2, less 4. ucomiss sets ZF, PF and CF all for unordered,
    // ZF for equal and CF for below; the ordered "less" forms compare ft with fs,
    // whose "above" is false when unordered.
    void Compare1(uint op) {
        const uint c = funct(op) & 7;
        const bool reversed = c == 4 || c == 6;
        movss(xmm0, Float(reversed ? ::ft(op) : ::fs(op)));
        ucomiss(xmm0, Float(reversed ? ::fs(op) : ::ft(op)));
        // clang-format off
        switch (c) {
            case 0: xor_(eax, eax); break;                        // never
            case 1: setp(al); break;                              // unordered
            case 2: sete(al); setnp(cl); and_(al, cl); break;     // equal and ordered
            case 3: sete(al); break;                              // equal or unordered
            case 4: seta(al); break;                              // ft above fs: ordered less
            case 5: setb(al); break;                              // less or unordered
            case 6: setae(al); break;                             // ordered less or equal
            default: setbe(al); break;                            // 7: less, equal or unordered
        }
        // clang-format on
        movzx(eax, al);
        mov(Global(&CC), eax);
    }

    // As the interpreter divides: a zero divisor leaves HI and LO, and INT_MIN / -1
    // (which would fault on the host) gives LO = INT_MIN, HI = 0.
    void Divide(uint op) {
        Xbyak::Label* done = NewLabel();
        Xbyak::Label* divide = NewLabel();
        mov(ecx, Reg(rt(op)));
        test(ecx, ecx);
        jz(*done, T_NEAR);
        mov(eax, Reg(rs(op)));
        if (funct(op) == 26) {
            cmp(ecx, -1);
            jne(*divide, T_NEAR);
            cmp(eax, 0x80000000);
            jne(*divide, T_NEAR);
            mov(Global(&LO), eax);
            mov(Global(&HI), 0);
            jmp(*done, T_NEAR);
            L(*divide);
            cdq();
            idiv(ecx);
        } else {
            L(*divide);
            xor_(edx, edx);
            div(ecx);
        }
        mov(Global(&LO), eax);
        mov(Global(&HI), edx);
        L(*done);
    }

    void Immediate(uint op) {
        const uint s = rs(op), t = rt(op);
        const std::int32_t si = sgn(simm(op));
        const std::uint32_t ui = uimm(op);
        // clang-format off
        switch (opcode(op)) {
            case 8: case 9:  // ADDI, ADDIU
                if (s == 0) {
                    if (t != 0) mov(Reg(t), si);
                    return;
                }
                Into(t, s, -1, false, [&](auto& r, uint) { if (si) add(r, si); });
                return;
            case 10: case 11:  // SLTI, SLTIU: both compare with the sign-extended immediate
                xor_(eax, eax);
                cmp(Reg(s), si);
                if (opcode(op) == 10) setl(al); else setb(al);
                KeepForBranch(t);
                break;
            case 12: Into(t, s, -1, false, [&](auto& r, uint) { and_(r, ui); }); return;  // ANDI
            case 13: case 14:  // ORI, XORI: from register 0, the immediate itself
                if (s == 0) {
                    if (t != 0) mov(Reg(t), ui);
                    return;
                }
                Into(t, s, -1, false, [&](auto& r, uint) { if (opcode(op) == 13) or_(r, ui); else xor_(r, ui); });
                return;
            case 15: if (t != 0) mov(Reg(t), ui << 16); return;  // LUI
            default: Missing(op);
        }
        // clang-format on
        if (t != 0) mov(Reg(t), eax);
    }

    // ecx: the effective address's offset in main memory, computed from the base
    // register's host register where it has one, its mirror bits left out where the
    // mirrors answer (after the subtraction, as OffsetIn). Goes to Slow when the
    // address lies outside main memory and its mirrors (AddressOf gives it back there).
    void EffectiveAddress(uint op, Xbyak::Label& Slow, uint Highest = mmem_mask) {
        const int displacement = sgn(simm(op)) - static_cast<int>(mmem_base);
        if (InHost(rs(op))) {
            lea(ecx, ptr[kCached[host[rs(op)]].cvt64() + displacement]);
        } else {
            mov(ecx, Reg(rs(op)));
            add(ecx, displacement);
        }
        if (MirrorsInCode) and_(ecx, kMirrorMask);
        cmp(ecx, Highest);
        ja(Slow, T_NEAR);
    }
    // Where the access of op lies in main memory once EffectiveAddress let it
    // through: straight from the base's host register where it has one (whose upper
    // half is zero, as every write to it is a 32-bit one), so that the access need
    // not wait for the test's arithmetic; from ecx otherwise, and where the mirrors
    // answer. (A base and offset that the test lets through never wrap.)
    Xbyak::RegExp MainOf(uint op) const {
        if (!FromBase(op)) return Main(rcx);
        return rbx + kCached[host[rs(op)]].cvt64() + static_cast<int>(FromBaseDisplacement(op));
    }
    static std::int64_t FromBaseDisplacement(uint op) {
        return std::int64_t{Displacement(mmem)} - std::int64_t{mmem_base} + sgn(simm(op));
    }
    static bool FitsDisplacement(uint op) {
        const std::int64_t at = FromBaseDisplacement(op);
        return at >= INT32_MIN && at <= INT32_MAX;
    }
    bool FromBase(uint op) const {
        return InHost(rs(op)) && !MirrorsInCode && FitsDisplacement(op);
    }

    // eax: the effective address, from the base register (which the access has not
    // changed yet).
    void AddressOf(uint op) {
        if (InHost(rs(op))) {
            lea(eax, ptr[kCached[host[rs(op)]].cvt64() + sgn(simm(op))]);
        } else {
            mov(eax, Reg(rs(op)));
            if (simm(op)) add(eax, sgn(simm(op)));
        }
    }

    // ecx: the address in eax less Base, its mirror bits left out where the mirrors
    // answer. The bits go after the subtraction: Base lies below the first mirror, so
    // an address below Base in its own view still comes out beyond every region.
    void OffsetIn(uint Base) {
        lea(ecx, ptr[rax - static_cast<int>(Base)]);
        if (MirrorsInCode) and_(ecx, kMirrorMask);
    }

    // A load or store outside main memory, address in eax, from its slow path: video
    // memory (where the screen is drawn) and the scratchpad are reached inline, each
    // through its window of addresses, and go on at Done, a store's first write to a
    // tracked page excepted; anything else falls through to the helper's call.
    void InlineRegions(uint op, const Xbyak::Label& Done) {
        struct Region {
            uint base, mask;
            const ubyte* storage;
        };
        for (const Region& r : {Region{vidm_base, vidm_mask, vidm}, Region{0, scrp_mask, scrp}}) {
            Xbyak::Label* other = NewLabel();
            OffsetIn(r.base);
            cmp(ecx, kWindow);
            ja(*other, T_NEAR);
            and_(ecx, r.mask);
            RegionAccess(op, Displacement(r.storage), *other);
            jmp(Done, T_NEAR);
            L(*other);
        }
    }

    // The access of op at the byte rbx + rcx + At; a store goes to Tracked instead
    // while writes are tracked.
    void RegionAccess(uint op, std::int32_t At, const Xbyak::Label& Tracked) {
        const auto at = [&](const Xbyak::AddressFrame& Width) { return Width[rbx + rcx + At]; };
        switch (AccessOf(op)) {
            case Access::Load8: movsx(eax, at(byte)); break;
            case Access::Load16: movsx(eax, at(word)); break;
            case Access::Load8U: movzx(eax, at(byte)); break;
            case Access::Load16U: movzx(eax, at(word)); break;
            case Access::Load32: mov(eax, at(dword)); break;
            case Access::Store8:
            case Access::Store16:
            case Access::Store32:
                if (RecordingCode) {
                    cmp(byte[rbx + Displacement(&memory_detail::tracking)], 0);
                    jne(Tracked, T_NEAR);
                }
                StoredValue(edx, op);
                if (AccessOf(op) == Access::Store8)
                    mov(at(byte), dl);
                else if (AccessOf(op) == Access::Store16)
                    mov(at(word), dx);
                else
                    mov(at(dword), edx);
                break;
            default: Missing(op);
        }
    }

    // A table lookup, ANDI y, z, m; SLL x, y, k; ADDU x, b, x; a load from x: from
    // the SLL at Pc, the index y (at most m) goes to edx as well, so that the load can
    // add it scaled to b itself and need not wait for the shift and the addition.
    // With the index below main memory's base, a b + index that wraps past 2^32
    // leaves an address below it, which the load's range test turns away, so the
    // sum without the wrap is the address wherever the test lets it through. The
    // ANDI must have run just before: not in a delay slot, nor before the part of the
    // block the SLL is in (a followed jump lands there).
    void NoteIndex(uint Pc, uint Op) {
        const uint x = rd(Op), y = rt(Op), k = sa(Op), end = partEnd;
        const Instruction* i = Decode(Op);
        if (inDelaySlot || MirrorsInCode || !i || RowOf(*i) != Instr::SLL || k < 1 || k > 3) return;
        if (x == 0 || y == 0 || Pc < partFrom + 4 || Pc + 8 >= end) return;
        if (Pc >= partFrom + 8 && RoleOf(uRead32(Pc - 8)) == Role::Transfer) return;
        const uint andi = uRead32(Pc - 4), add = uRead32(Pc + 4), load = uRead32(Pc + 8);
        if (opcode(andi) != OpcodeOf(Instr::ANDI) || rt(andi) != y) return;
        const Instruction* a = Decode(add);
        if (!a || RowOf(*a) != Instr::ADDU || rd(add) != x || (rs(add) == x) == (rt(add) == x))
            return;
        const uint b = rs(add) == x ? rt(add) : rs(add);
        const Instruction* l = Decode(load);
        if (b == 0 || !l || NativeOf(RowOf(*l)) != Native::Load || rs(load) != x) return;
        if (opcode(load) == OpcodeOf(Instr::LWC1) || !FitsDisplacement(load)) return;
        static_assert((0xFFFFu << 3) < mmem_base,
                      "a masked and scaled index lies below main memory");
        mov(edx, Reg(y));
        indexed = {Pc + 8, 1u << k, b};
    }

    void Load(uint Pc, uint op) {
        Xbyak::Label* slow = NewLabel();
        Xbyak::Label* done = NewLabel();
        const bool fromIndex = indexed.load == Pc;
        indexed.load = kNoBlock;
        EffectiveAddress(op, *slow);
        Xbyak::RegExp at = MainOf(op);
        if (fromIndex) {  // NoteIndex: rcx the table's place in host terms, off the index's way
            if (InHost(indexed.base)) {
                lea(rcx, ptr[rbx + kCached[host[indexed.base]].cvt64()]);
            } else {
                mov(ecx, Reg(indexed.base));
                add(rcx, rbx);
            }
            at = rcx + rdx * int(indexed.scale) + static_cast<int>(FromBaseDisplacement(op));
        }
        // Straight into the destination's host register where it has one.
        const bool toHost = opcode(op) != OpcodeOf(Instr::LWC1) && rt(op) != 0 && InHost(rt(op));
        const Xbyak::Reg32 to = toHost ? kCached[host[rt(op)]] : eax;
        const auto deliver = [this, op, toHost, to] {  // eax to the destination
            if (toHost)
                mov(to, eax);
            else if (opcode(op) == OpcodeOf(Instr::LWC1))
                mov(Float(::ft(op)), eax);
            else if (rt(op) != 0)
                mov(Reg(rt(op)), eax);
        };
        switch (AccessOf(op)) {
            case Access::Load8: movsx(to, byte[at]); break;
            case Access::Load16: movsx(to, word[at]); break;
            case Access::Load8U: movzx(to, byte[at]); break;
            case Access::Load16U: movzx(to, word[at]); break;
            case Access::Load32: mov(to, dword[at]); break;  // LW, LWU, LWC1
            default: Missing(op);
        }
        if (!toHost) deliver();
        L(*done);
        Later([this, op, slow, done, deliver] {
            L(*slow);
            AddressOf(op);
            Xbyak::Label* got = NewLabel();
            InlineRegions(op, *got);
            const Access a = AccessOf(op);
            const auto address = [&] { mov(abi::kArg0, eax); };
            switch (WidthOf(a)) {
                case 1: CallHelper(reinterpret_cast<const void*>(&ReadByte), address); break;
                case 2: CallHelper(reinterpret_cast<const void*>(&ReadHalf), address); break;
                default: CallHelper(reinterpret_cast<const void*>(&ReadWord), address); break;
            }
            if (a == Access::Load8) movsx(eax, al);
            if (a == Access::Load16) movsx(eax, ax);
            L(*got);
            deliver();
            jmp(*done, T_NEAR);
        });
    }

    // Runs the word at Pc through the interpreter, out of line from Slow, and comes
    // back to where this is called.
    void InterpretedOutOfLine(uint Pc, uint op, Xbyak::Label& Slow) {
        Xbyak::Label* back = NewLabel();
        L(*back);
        const bool slot = inDelaySlot;
        Later([this, Pc, op, slot, &Slow, back] {
            L(Slow);
            const bool outer = inDelaySlot;
            inDelaySlot = slot;
            Interpreted(Pc, op, false);
            inDelaySlot = outer;
            jmp(*back, T_NEAR);
        });
    }

    // LWL, LWR, SWL, SWR in main memory, on the aligned word that holds the address,
    // with k its byte's place: LWL merges the word shifted up by 24 - 8k into the
    // register's low 3 - k bytes, LWR the word shifted down by 8k into its high k
    // bytes; SWL and SWR merge the register into the word the same way. Elsewhere
    // they run through the interpreter.
    // Whether the word at Pc was emitted with an earlier one (a pair's second half),
    // marking where that one's slow path comes back.
    bool EmittedBefore(uint Pc) {
        if (Pc != pairedPc) return false;
        if (pairedBack) L(*pairedBack);
        pairedPc = kNoBlock;
        pairedBack = nullptr;
        return true;
    }

    // SLL d, s, 24 (or 16) followed by SRA d, d, the same: the low byte (or
    // halfword) of s sign-extended into d, as one instruction; true where Op at Pc
    // begins that pair and it was emitted.
    bool SignExtension(uint Pc, uint Op) {
        const Instruction* i = Decode(Op);
        const uint d = rd(Op), s = rt(Op), shift = sa(Op);
        if (inDelaySlot || !i || RowOf(*i) != Instr::SLL || (shift != 24 && shift != 16))
            return false;
        if (d == 0 || s == 0 || Pc + 4 >= partEnd) return false;
        if (pairedPc != kNoBlock) return false;  // between an unaligned pair's halves
        const uint sra = d << 16 | d << 11 | shift << 6 | FunctOf(Instr::SRA);
        if (uRead32(Pc + 4) != sra) return false;
        const Xbyak::Reg32 to = InHost(d) ? kCached[host[d]] : eax;
        if (InHost(s)) {
            const Xbyak::Reg32& from = kCached[host[s]];
            if (shift == 24)
                movsx(to, from.cvt8());
            else
                movsx(to, from.cvt16());
        } else {
            if (shift == 24)
                movsx(to, byte[rbx + 4 * static_cast<int>(s)]);
            else
                movsx(to, word[rbx + 4 * static_cast<int>(s)]);
        }
        if (!InHost(d)) mov(Reg(d), eax);
        pairedPc = Pc + 4;
        return true;
    }

    void Unaligned(uint Pc, uint op) {
        if (const uint partner = PartnerOf(Pc, op)) {
            UnalignedPair(Pc, op, partner);
            return;
        }
        Xbyak::Label* slow = NewLabel();
        EffectiveAddress(op, *slow);
        mov(edx, ecx);
        and_(edx, ~3u);
        if (RecordingCode && (opcode(op) == 42 || opcode(op) == 46)) {
            // The first write to a tracked page goes through the interpreter, which
            // notes it.
            Xbyak::Label* note = NewLabel();
            Xbyak::Label* back = NewLabel();
            cmp(byte[rbx + Displacement(&memory_detail::tracking)], 0);
            jne(*note, T_NEAR);
            L(*back);
            Later([this, slow, note, back] {
                L(*note);
                mov(eax, edx);
                shr(eax, kPageBits);
                cmp(byte[rbx + rax + Displacement(memory_detail::mainNotes)], 0);
                jne(*slow, T_NEAR);
                jmp(*back, T_NEAR);
            });
        }
        and_(ecx, 3);
        shl(ecx, 3);  // 8k
        const uint o = opcode(op);
        if (o == 34 || o == 42) {  // LWL, SWL: the shift is 24 - 8k
            neg(ecx);
            add(ecx, 24);
        }
        mov(eax, dword[Main(rdx)]);  // the aligned word
        push(rdx);                   // its offset, while edx holds the mask
        // The bytes that stay: those of the register beside the word's (loads), or of
        // the word beside the register's (stores); LWL and SWR shift up, LWR and SWL
        // down.
        const bool up = o == 34 || o == 46;
        const auto shift = [&](const Xbyak::Reg32& r) {
            if (up)
                shl(r, cl);
            else
                shr(r, cl);
        };
        mov(edx, 0xFFFFFFFFu);
        shift(edx);
        not_(edx);
        if (o == 34 || o == 38) {
            and_(edx, Reg(rt(op)));
            shift(eax);
        } else {
            and_(eax, edx);
            mov(edx, Reg(rt(op)));
            shift(edx);
        }
        or_(eax, edx);
        pop(rdx);
        if (o == 34 || o == 38) {
            if (rt(op) != 0) mov(Reg(rt(op)), eax);
            InterpretedOutOfLine(Pc, op, *slow);
            return;
        }
        mov(dword[Main(rdx)], eax);
        Xbyak::Label* hit = NewLabel();
        Xbyak::Label* on = NewLabel();
        mov(eax, edx);
        shr(eax, kPageBits);
        cmp(byte[rbx + rax + Displacement(memory_detail::codePages)], 0);
        jne(*hit, T_NEAR);
        L(*on);
        InterpretedOutOfLine(Pc, op, *slow);
        const bool slot = inDelaySlot;
        Later([this, Pc, op, slot, hit, on] {
            L(*hit);
            LeaveIfCodeChanged(Pc, op, slot, edx, 4, *on);
        });
    }

    // The most words that may stand between the two halves of an unaligned pair.
    static constexpr uint kPairGap = 4;

    // Where the other half of an unaligned word access at Pc stands, or 0: LWL rt,
    // d+3(b) and LWR rt, d(b) (SWL and SWR alike) in either order, later in this
    // block, with only words between them that neither the pair nor the block's way
    // out can tell from the pair's place: register arithmetic (no comparison, whose
    // result may be kept for a branch) that writes neither rt nor b and, between the
    // halves of a load, reads no rt either. Together the two move the four bytes at
    // b + d whatever rt held.
    uint PartnerOf(uint Pc, uint op) const {
        const Access a = AccessOf(op);
        if (inDelaySlot || RecordingCode || !IsUnaligned(a)) return 0;
        const uint t = rt(op), b = rs(op),
                   other = opcode(op) ^ 4;  // LWL 34, LWR 38; SWL 42, SWR 46
        const bool load = a == Access::LoadLeft || a == Access::LoadRight;
        const bool left = a == Access::LoadLeft || a == Access::StoreLeft;
        if (t == 0 || t == b) return 0;
        const uint end = partEnd;
        for (uint pc = Pc + 4, gap = 0; pc < end && gap <= kPairGap; pc += 4, ++gap) {
            const uint w = uRead32(pc);
            if (opcode(w) == other && rt(w) == t && rs(w) == b) {
                const int mine = sgn(simm(op)), theirs = sgn(simm(w));
                return (left ? mine == theirs + 3 : theirs == mine + 3) ? pc : 0;
            }
            const Instruction* i = Decode(w);
            if (!i || RoleOf(w) != Role::Native) return 0;
            const Native n = NativeOf(RowOf(*i));
            if (n != Native::Special && n != Native::Immediate) return 0;
            const Instr r = RowOf(*i);
            if (r == Instr::SLT || r == Instr::SLTU || r == Instr::SLTI || r == Instr::SLTIU)
                return 0;
            const int d = DestinationOf(*i, w);
            if (d == int(t) || d == int(b)) return 0;
            if (load && (rs(w) == t || rt(w) == t || (opcode(w) == 0 && rd(w) == t))) return 0;
        }
        return 0;
    }

    // An unaligned pair (PartnerOf) as one host access where the four bytes lie in
    // main memory and a store's pages hold no code; otherwise each word as it stands,
    // through the interpreter, and the words between them, out of line.
    void UnalignedPair(uint Pc, uint op, uint PartnerPc) {
        const uint partner = uRead32(PartnerPc);
        const Access a = AccessOf(op);
        const bool left = a == Access::LoadLeft || a == Access::StoreLeft;
        const uint right = left ? partner : op;  // its offset is the first byte's
        Xbyak::Label* slow = NewLabel();
        Xbyak::Label* back = NewLabel();
        EffectiveAddress(right, *slow, mmem_mask - 3);
        const uint t = rt(op);
        const Xbyak::Reg32 r = InHost(t) ? kCached[host[t]] : edx;
        if (a == Access::LoadLeft || a == Access::LoadRight) {
            mov(r, dword[MainOf(right)]);
            if (!InHost(t)) mov(Reg(t), edx);
        } else {
            WatchedPageTest(4, *slow);
            if (!InHost(t)) mov(edx, Reg(t));
            mov(dword[MainOf(right)], r);
        }
        pairedPc = PartnerPc;
        pairedBack = back;
        Later([this, Pc, op, PartnerPc, partner, slow, back] {
            L(*slow);
            Interpreted(Pc, op, false);
            for (uint pc = Pc + 4; pc != PartnerPc; pc += 4) {
                const uint w = uRead32(pc);
                if (NativeOf(RowOf(*Decode(w))) == Native::Special)
                    Special(w);
                else
                    Immediate(w);
            }
            Interpreted(PartnerPc, partner, false);
            jmp(*back, T_NEAR);
        });
    }

    // A store of Size bytes at the main-memory offset in Offset reached a watched
    // page: the translator is told, and the block is left after the store where code
    // was forgotten, or goes on at On.
    void LeaveIfCodeChanged(uint Pc, uint op, bool Slot, const Xbyak::Reg32& Offset, uint Size,
                            const Xbyak::Label& On) {
        CallHelper(reinterpret_cast<const void*>(&StoreHit), [&] {
            mov(abi::kArg0, Offset);  // first: on Windows Offset may be the second argument's
            mov(abi::kArg1, Size);
        });
        test(eax, eax);
        jz(On, T_NEAR);
        LeaveAfter(Pc, op, Slot);
    }

    void LeaveAfter(uint Pc, uint op, bool Slot) {
        SetNext(Pc, Slot);
        mov(Global(&OpCode), op);
        Charge(Through(Pc));
        LeaveAsIs();
    }

    // What a store writes: rt, or for SWC1 the pattern of ft.
    void StoredValue(const Xbyak::Reg32& To, uint op) {
        if (opcode(op) == OpcodeOf(Instr::SWC1))
            mov(To, Float(::ft(op)));
        else
            mov(To, Reg(rt(op)));
    }

    // To Hit when a store of Size bytes at the main-memory offset in ecx may reach a
    // page with code, eax holding its first byte's page: a store of more than a byte
    // tests that page and the next at once, so Hit tells a store that stays in its
    // page from one that crosses (codePages has an entry past the last page).
    void WatchedPageTest(uint Size, const Xbyak::Label& Hit) {
        mov(eax, ecx);
        shr(eax, kPageBits);
        if (Size > 1)
            cmp(word[rbx + rax + Displacement(memory_detail::codePages)], 0);
        else
            cmp(byte[rbx + rax + Displacement(memory_detail::codePages)], 0);
        jne(Hit, T_NEAR);
    }

    // A store whose page and the next are free in StoreMap goes straight to main
    // memory; any other takes the tested way (StoreTested), out of line.
    void Store(uint Pc, uint op) {
        if (RecordingCode) {
            StoreTested(Pc, op, nullptr);
            return;
        }
        Xbyak::Label* tested = NewLabel();
        Xbyak::Label* done = NewLabel();
        const uint size = WidthOf(AccessOf(op));
        AddressOf(op);
        if (!FromBase(op)) {
            lea(ecx, ptr[rax - static_cast<int>(mmem_base)]);
            if (MirrorsInCode) and_(ecx, kMirrorMask);
        }
        shr(eax, kPageBits);
        cmp(word[rbx + rax + Displacement(StoreMap)], kStoreFree * 0x101);
        jne(*tested, T_NEAR);
        StoreToMain(op, size);
        L(*done);
        const bool slot = inDelaySlot;
        Later([this, Pc, op, slot, tested, done] {
            L(*tested);
            const bool outer = inDelaySlot;
            inDelaySlot = slot;
            StoreTested(Pc, op, done);
            inDelaySlot = outer;
        });
    }

    // The store's value to main memory at its address (MainOf), straight from the
    // value's host register where it has one.
    void StoreToMain(uint op, uint size) {
        const bool fromHost = opcode(op) != OpcodeOf(Instr::SWC1) && InHost(rt(op));
        const Xbyak::Reg32 value = fromHost ? kCached[host[rt(op)]] : edx;
        if (!fromHost) StoredValue(edx, op);
        switch (size) {
            case 1: mov(byte[MainOf(op)], value.cvt8()); break;   // SB
            case 2: mov(word[MainOf(op)], value.cvt16()); break;  // SH
            default: mov(dword[MainOf(op)], value); break;        // SW
        }
    }

    // A store tested as it goes: to main memory where the address lies there, the
    // translator told where its page (or the next) is watched; elsewhere through the
    // regions inline or the helpers. With Back, it is out of line already: it goes
    // on at Back, its own slow paths following at once.
    void StoreTested(uint Pc, uint op, const Xbyak::Label* Back) {
        Xbyak::Label* slow = NewLabel();
        Xbyak::Label* done = NewLabel();
        Xbyak::Label* hit = NewLabel();
        Xbyak::Label* note = NewLabel();
        Xbyak::Label* noted = NewLabel();
        Xbyak::Label* stopped = NewLabel();
        EffectiveAddress(op, *slow);
        const uint size = WidthOf(AccessOf(op));
        if (RecordingCode) {
            cmp(byte[rbx + Displacement(&memory_detail::tracking)], 0);
            jne(*note, T_NEAR);
        }
        L(*noted);
        StoreToMain(op, size);
        WatchedPageTest(size, *hit);
        L(*done);
        // The write hook may have asked for the end of the run.
        if (RecordingCode) {
            cmp(byte[rbx + Displacement(&StopNeeded)], 0);
            jne(*stopped, T_NEAR);
        }
        const bool slot = inDelaySlot;
        const auto rest = [this, op, Pc, slot, size, slow, done, hit, note, noted, stopped] {
            if (RecordingCode) {
                // A page's first write is told before the store, as the accessors do.
                L(*note);
                Xbyak::Label* call = NewLabel();
                for (const uint end : {0u, size - 1}) {  // both ends, as the plain store
                    lea(edx, ptr[rcx + static_cast<int>(end)]);
                    shr(edx, kPageBits);
                    cmp(byte[rbx + rdx + Displacement(memory_detail::mainNotes)], 0);
                    jne(*call, T_NEAR);
                }
                jmp(*noted, T_NEAR);
                L(*call);
                AddressOf(op);
                CallHelper(reinterpret_cast<const void*>(&NoteStore), [&] {
                    mov(abi::kArg0, eax);
                    mov(abi::kArg1, size);
                });
                EffectiveAddress(op, *slow);  // ecx again; still in main memory
                jmp(*noted, T_NEAR);
                L(*stopped);
                LeaveAfter(Pc, op, slot);
            }
            L(*slow);
            AddressOf(op);
            InlineRegions(op, *done);
            // The value first: on Linux it may be read from the first argument's
            // register.
            const auto arguments = [&] {
                StoredValue(abi::kArg1, op);
                mov(abi::kArg0, eax);
            };
            switch (size) {
                case 1: CallHelper(reinterpret_cast<const void*>(&WriteByte), arguments); break;
                case 2: CallHelper(reinterpret_cast<const void*>(&WriteHalf), arguments); break;
                default: CallHelper(reinterpret_cast<const void*>(&WriteWord), arguments); break;
            }
            Xbyak::Label* changed = NewLabel();
            test(eax, eax);
            jz(*done, T_NEAR);
            jmp(*changed, T_NEAR);
            L(*hit);
            Xbyak::Label* watched = NewLabel();
            if (size > 1) {  // the page after it may be the one watched
                cmp(byte[rbx + rax + Displacement(memory_detail::codePages)], 0);
                jne(*watched, T_NEAR);
                lea(eax, ptr[rcx + static_cast<int>(size - 1)]);
                shr(eax, kPageBits);
                cmp(byte[rbx + rax + Displacement(memory_detail::codePages)], 0);
                jz(*done, T_NEAR);
            }
            L(*watched);
            CallHelper(reinterpret_cast<const void*>(&StoreHit), [&] {
                mov(abi::kArg0, ecx);
                mov(abi::kArg1, size);
            });
            test(eax, eax);
            jz(*done, T_NEAR);
            L(*changed);
            LeaveAfter(Pc, op, slot);
        };
        if (!Back) {
            Later(rest);
            return;
        }
        jmp(*Back, T_NEAR);
        rest();
    }

    // Code out of line, emitted after the block's own (EmitLater) as if where this
    // is called: with the words charged there.
    void Later(std::function<void()> Code) {
        later.push_back({charged, partFrom, partBase, std::move(Code)});
    }
    // Out-of-line code may put more out of line, after it.
    void EmitLater() {
        for (std::size_t i = 0; i < later.size(); ++i) {
            OutOfLine l = std::move(later[i]);
            charged = l.charged;
            partFrom = l.partFrom;
            partBase = l.partBase;
            l.code();
        }
        later.clear();
    }

   private:
    // The load of a table lookup (NoteIndex), its index's scale and its table's
    // register.
    struct {
        uint load = kNoBlock, scale = 1, base = 0;
    } indexed;
    // The second word of an unaligned pair emitted at its first, and where the
    // pair's slow path comes back.
    uint pairedPc = kNoBlock;
    Xbyak::Label* pairedBack = nullptr;
    int host[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool written[32] = {};
    std::vector<uint> cached;           // the guest registers held in host ones
    std::deque<Xbyak::Address> places;  // operands handed out by Reg, kept alive
    struct OutOfLine {
        uint charged, partFrom, partBase;  // as where it belongs
        std::function<void()> code;
    };
    std::vector<OutOfLine> later;  // slow paths
    std::vector<std::unique_ptr<Xbyak::Label>> owned;
};

}  // namespace

namespace {

// Emits the branch or jump Op at Pc and its delay slot Slot, which end the block, or
// where GoesOn, go on within it: a branch GoesOnPast allows on its path where it is
// not taken, at the word after; a jump FollowedTo gives, at its destination.
void EmitTransfer(Emitter& e, uint Pc, uint Op, uint Slot, bool GoesOn = false);

void EmitWord(Emitter& e, uint Pc, uint Op) {
    e.MayOverwrite(Op);
    if (e.EmittedBefore(Pc) || e.SignExtension(Pc, Op)) return;
    e.NoteIndex(Pc, Op);
    switch (RoleOf(Op)) {
        case Role::Native:
            switch (NativeOf(RowOf(*Decode(Op)))) {
                case Native::Special: e.Special(Op); break;
                case Native::Trap: e.Trap(Pc, Op); break;
                case Native::Immediate: e.Immediate(Op); break;
                case Native::Load: e.Load(Pc, Op); break;
                case Native::Store: e.Store(Pc, Op); break;
                case Native::Unaligned: e.Unaligned(Pc, Op); break;
                case Native::Cop1: e.Cop1(Op); break;
                case Native::BitField: e.BitField(Op); break;
                case Native::None: Missing(Op);
            }
            break;
        case Role::Interpreted: e.Interpreted(Pc, Op, false); break;
        case Role::Final: e.Interpreted(Pc, Op, true); break;
        case Role::Transfer:
        case Role::Outside: break;  // the block's end, emitted by EmitTransfer and Translate
    }
}

// The flags of a branch's comparison, and which condition on them takes it.
Condition Compare(Emitter& e, uint op) {
    using C = Condition;
    const auto zero = [&](C c) {
        e.CompareZero(rs(op));
        return c;
    };
    // clang-format off
    switch (opcode(op)) {
        case 1: return zero((rt(op) & 1) ? C::GreaterOrEqual : C::Less);  // BLTZ, BGEZ and kin
        case 4: case 5: case 20: case 21:  // BEQ, BNE, BEQL, BNEL
            if (rt(op) == 0) {
                e.CompareZero(rs(op));
            } else if (rs(op) == 0) {
                e.CompareZero(rt(op));
            } else if (e.InHost(rs(op))) {
                e.cmp(e.Reg(rs(op)), e.Reg(rt(op)));
            } else {
                e.mov(eax, e.Reg(rs(op)));
                e.cmp(eax, e.Reg(rt(op)));
            }
            return (opcode(op) & 1) ? C::NotEqual : C::Equal;
        case 6: case 22: return zero(C::LessOrEqual);  // BLEZ, BLEZL
        case 7: case 23: return zero(C::Greater);  // BGTZ, BGTZL
        case 17:  // BC1F, BC1T and their likely forms
            e.cmp(e.Global(&CC), 0);
            return (rt(op) & 1) ? C::NotEqual : C::Equal;
        default: return C::Always;
    }
    // clang-format on
}

void JumpIfNot(Emitter& e, Condition c, const Xbyak::Label& To) {
    using C = Condition;
    switch (c) {
        case C::Equal: e.jne(To, Emitter::T_NEAR); break;
        case C::NotEqual: e.je(To, Emitter::T_NEAR); break;
        case C::LessOrEqual: e.jg(To, Emitter::T_NEAR); break;
        case C::Greater: e.jle(To, Emitter::T_NEAR); break;
        case C::Less: e.jge(To, Emitter::T_NEAR); break;
        case C::GreaterOrEqual: e.jl(To, Emitter::T_NEAR); break;
        case C::Always: break;
    }
}

void MoveIf(Emitter& e, Condition c, const Xbyak::Reg32& To, const Xbyak::Reg32& From) {
    using C = Condition;
    switch (c) {
        case C::Equal: e.cmove(To, From); break;
        case C::NotEqual: e.cmovne(To, From); break;
        case C::LessOrEqual: e.cmovle(To, From); break;
        case C::Greater: e.cmovg(To, From); break;
        case C::Less: e.cmovl(To, From); break;
        case C::GreaterOrEqual: e.cmovge(To, From); break;
        case C::Always: e.mov(To, From); break;
    }
}

void DelaySlot(Emitter& e, uint Pc, uint Slot) {
    e.inDelaySlot = true;
    EmitWord(e, Pc + 4, Slot);
    e.inDelaySlot = false;
}

// Whether a conditional branch's delay slot may run before its comparison, so that
// the comparison's flags take the branch at once: an instruction emitted here that
// never leaves the block on its own and writes neither register compared (nor the
// condition flag a BC1 branch reads).
bool SlotRunsFirst(uint Op, uint Slot) {
    const Instruction* i = Decode(Slot);
    if (!i || RoleOf(Slot) != Role::Native || i->kind == Kind::Trap) return false;
    if (IsStore(i->access) || IsUnaligned(i->access)) return false;
    if (opcode(Op) == 17 && opcode(Slot) == 17) return false;
    const int d = DestinationOf(*i, Slot);
    return d <= 0 || (uint(d) != rs(Op) && uint(d) != rt(Op));
}

// A conditional branch whose condition holds whatever the registers hold: BEQ r, r,
// and BGEZ, BGEZAL, BLEZ of register 0, with their likely forms.
bool AlwaysTaken(uint Op) {
    switch (opcode(Op)) {
        case 4:
        case 20: return rs(Op) == rt(Op);  // BEQ, BEQL
        case 6:
        case 22: return rs(Op) == 0;  // BLEZ, BLEZL
        case 1:
            return rs(Op) == 0 && (rt(Op) & 1) &&
                   (rt(Op) & 0x0E) <= 2;  // BGEZ, BGEZL, BGEZAL, BGEZALL
        default: return false;
    }
}

// A jump to To that always happens (Links: ra gets the address after the slot): the
// block follows it where it goes on, or chains to it.
void EmitJump(Emitter& e, uint Pc, uint Slot, uint To, bool Links, bool GoesOn) {
    if (Links) e.mov(e.Reg(31), Pc + 8);
    e.mov(r15d, To);
    DelaySlot(e, Pc, Slot);
    if (GoesOn)
        e.Follow(To, e.Through(Pc + 4));
    else
        e.Chain(To, Slot, e.Through(Pc + 4));
}

void EmitTransfer(Emitter& e, uint Pc, uint Op, uint Slot, bool GoesOn) {
    const uint o = opcode(Op), next = Pc + 4, after = Pc + 8;
    if (o == 0) {  // JR, JALR: the destination is read before the link is written
        e.mov(r15d, e.Reg(rs(Op)));
        if (funct(Op) == 9 && rd(Op) != 0) e.mov(e.Reg(rd(Op)), after);
        DelaySlot(e, Pc, Slot);
        e.Indirect(Slot, e.Through(next));
        return;
    }
    if (o == 2 || o == 3)  // J, JAL
        return EmitJump(e, Pc, Slot, (next & 0xF0000000u) | (target(Op) << 2), o == 3, GoesOn);
    const uint to = next + (simm(Op) << 2);
    const bool links = o == 1 && rt(Op) >= 16;
    // B, BAL and kin: a jump, whose delay slot always runs
    if (AlwaysTaken(Op)) return EmitJump(e, Pc, Slot, to, links, GoesOn);
    const uint other = GoesOn ? kNoBlock : after;
    if (!IsKind(Op, Kind::Likely) && !links && SlotRunsFirst(Op, Slot)) {
        DelaySlot(e, Pc, Slot);
        if (to == after) {
            if (!GoesOn) e.Chain(to, Slot, e.Through(next));
            return;
        }
        e.BeforeExits(Slot, e.Through(next), to, other);
        e.ExitTo(Compare(e, Op), to);
        if (GoesOn)
            e.GoOn();
        else
            e.ExitTo(Condition::Always, after);
        return;
    }
    const Condition c = Compare(e, Op);
    // REGIMM's link forms write ra whether or not they branch, after the comparison.
    if (o == 1 && rt(Op) >= 16) e.mov(e.Reg(31), after);
    if (IsKind(Op, Kind::Likely)) {
        Xbyak::Label* skip = e.NewLabel();
        JumpIfNot(e, c, *skip);
        e.mov(r15d, to);
        DelaySlot(e, Pc, Slot);
        e.Chain(to, Slot, e.Through(next));
        e.L(*skip);
        e.Chain(after, Op, e.Through(Pc));  // not taken: the delay slot is skipped
        return;
    }
    e.mov(r15d, after);
    e.mov(ecx, to);
    MoveIf(e, c, r15d, ecx);
    DelaySlot(e, Pc, Slot);
    if (to == after) {
        if (GoesOn)
            e.GoOn();
        else
            e.Chain(to, Slot, e.Through(next));
        return;
    }
    e.BeforeExits(Slot, e.Through(next), to, other);
    e.cmp(r15d, to);
    e.ExitTo(Condition::Equal, to);
    if (GoesOn)
        e.GoOn();
    else
        e.ExitTo(Condition::Always, after);
}

// Whether a block may go on past the branch Op, on the path where it is not taken:
// a conditional branch whose delay slot runs on both paths, so that the block's
// words still run in order.
bool GoesOnPast(uint Op) {
    const Instruction* i = Decode(Op);
    const bool links = opcode(Op) == 1 && rt(Op) >= 16;
    return i && i->kind == Kind::Branch && !links && !AlwaysTaken(Op);
}

// The destination of a jump that a block may follow, going on there: J, B and the
// like, which write no link; kNoBlock for anything else.
uint FollowedTo(uint Pc, uint Op) {
    if (opcode(Op) == 2) return ((Pc + 4) & 0xF0000000u) | (target(Op) << 2);
    const bool links = opcode(Op) == 1 && rt(Op) >= 16;
    return AlwaysTaken(Op) && !links ? Pc + 4 + (simm(Op) << 2) : kNoBlock;
}

bool Translatable(uint Pc) { return (Pc & 3) == 0 && Pc - mmem_base <= mmem_mask; }

// Copies the block made in e to the code memory and records it; null if it does not
// fit or could not be made.
const LookupEntry* Place(Emitter& e, uint Pc) {
    if (Xbyak::GetError()) {
        Xbyak::ClearError();
        ++Stats.unmade;
        return nullptr;
    }
    const std::size_t size = e.getSize();
    if (CodeUsed + size > Code.size) {
        Flush();
        FixedChosen = true;  // the block is made for the registers chosen before
    }
    if (CodeUsed + size > Code.size) return nullptr;
    std::uint8_t* const w = Code.write + CodeUsed;
    const std::uint8_t* const x = Code.execute + CodeUsed;
    std::memcpy(w, Scratch, size);
    const auto put = [&](std::size_t At, std::uint64_t Value) { std::memcpy(w + At, &Value, 8); };
    for (const Fixup& f : e.fixups)
        put(f.at, reinterpret_cast<std::uint64_t>(f.executable ? x + f.target : w + f.target));
    for (const auto& [at, label] : e.labelFixups)
        put(at, reinterpret_cast<std::uint64_t>(x + (label->getAddress() - Scratch)));
    CodeUsed = (CodeUsed + size + 15) & ~std::size_t{15};
    const uint page = (Pc - mmem_base) >> kPageBits;
    SetPageBits(page, PageBits(page) | kHoldsCode);
    Pages[page].starts.push_back(Pc);
    ++Stats.translations;
    Stats.translatedWords += e.words;
    EntryOf(Pc) = {KeyOf(Pc), e.words, x + LoadBytes};
    if (PerfDumpOn()) PerfBlockMade(Pc, x, size);
    return &EntryOf(Pc);
}

// The words a block takes, in parts of consecutive words (a jump it follows ends one
// and begins the next at its destination), how many in all (a final branch's delay
// slot included), and whether the block goes on at the word after its last part.
struct Part {
    uint from = 0, words = 0;
    bool Holds(uint Pc) const { return Pc - from < 4 * words; }
};
struct Extent {
    std::vector<Part> parts;
    uint words = 0;
    bool chains = false;
};

// A block lies in one page (the page's code is forgotten as one), so a jump is
// followed only within it; and not to code the block holds already, nor to more
// than kLongestFollowed words: a jump to a short stretch that ends in a JR (a
// dispatch) gives each place that jumps there a JR of its own, which the host
// predicts apart, where copies of long code share the host's predictions of their
// branches between more places.
constexpr uint kLongestFollowed = 12;
Extent Scan(uint Pc) {
    const uint pageStart = Pc & ~((1u << kPageBits) - 1), pageEnd = pageStart + (1u << kPageBits);
    Extent x;
    x.parts.push_back({Pc, 0});
    // The block as it stood right after the last transfer it went on past, if any.
    // Code after that which is cut short is left to a block of its own, whole, the
    // transfer's own exits ending this one; code cut where it would go on at the next
    // word chains to it (Natural).
    std::optional<Extent> before;
    std::optional<Extent> followed;  // and right after the last jump it followed
    const auto cut = [&](bool Natural) {
        if (before && (!Natural || x.words == before->words)) return *before;
        x.chains = true;
        return x;
    };
    const auto holds = [&](uint At) {
        return std::any_of(x.parts.begin(), x.parts.end(),
                           [At](const Part& p) { return p.Holds(At); });
    };
    for (uint pc = Pc;;) {
        if (pc == pageEnd || x.words >= kMaxBlockWords) return cut(false);
        const uint op = uRead32(pc);
        const Role k = RoleOf(op);
        const bool slotFits = k == Role::Transfer && pc + 4 != pageEnd &&
                              FitsDelaySlot(uRead32(pc + 4)) && !IsStop(pc + 4);
        if (k == Role::Outside || (k == Role::Transfer && !slotFits) || (pc != Pc && IsStop(pc)))
            return cut(true);
        const uint n = k == Role::Transfer ? 2 : 1;
        x.words += n;
        x.parts.back().words += n;
        if (followed && x.parts.back().words > kLongestFollowed) return *followed;
        if (k == Role::Final) return x;
        if (k != Role::Transfer) {
            pc += 4;
            continue;
        }
        if (GoesOnPast(op)) {
            before = x;
            pc += 8;
            continue;
        }
        const uint to = FollowedTo(pc, op);
        if (to == kNoBlock || to - pageStart >= pageEnd - pageStart || to == Pc || holds(to))
            return x;
        before = followed = x;
        x.parts.push_back({to, 0});
        pc = to;
    }
}

// How much more a register named inside a loop counts than one named outside,
// for each loop around it (up to kDeepestLoop): what runs most is what loops.
constexpr uint kLoopWeight = 4, kDeepestLoop = 4;
constexpr uint kLongestLoopWords = 256;

// How many backward branches (loops) of the Words words at From enclose each word.
std::vector<ubyte> LoopDepths(uint From, uint Words) {
    std::vector<ubyte> depth(Words, 0);
    for (uint w = 0; w < Words; ++w) {
        const uint op = uRead32(From + 4 * w);
        const Instruction* i = Decode(op);
        if (!i || (i->kind != Kind::Branch && i->kind != Kind::Likely)) continue;
        const std::int32_t back = -static_cast<std::int32_t>(sgn(simm(op))) - 1;  // words
        if (back < 0 || uint(back) > std::min(w, kLongestLoopWords)) continue;
        for (uint in = w - uint(back); in <= w + 1 && in < Words; ++in)
            if (depth[in] < kDeepestLoop) ++depth[in];
    }
    return depth;
}

// Fixed: the guest registers most named in the 16 KiB of code around Pc, a name
// inside loops counting more.
void ChooseFixed(uint Pc) {
    uint uses[32] = {};
    bool written[32] = {};
    constexpr uint kWords = 0x4000 / 4;
    const uint from = std::max(Pc & ~0xFFFu, mmem_base + 0x1000) - 0x1000;
    const std::vector<ubyte> depth = LoopDepths(from, kWords);
    for (uint w = 0; w < kWords; ++w) {
        uint weight = 1;
        for (uint d = 0; d < depth[w]; ++d) weight *= kLoopWeight;
        CountUses(uRead32(from + 4 * w), uses, written, weight);
    }
    uses[0] = 0;
    bool taken[32] = {true};
    for (uint& f : Fixed) {
        f = 1;
        while (taken[f]) ++f;
        for (uint r = 1; r < 32; ++r)
            if (!taken[r] && uses[r] > uses[f]) f = r;
        taken[f] = true;
    }
    FixedChosen = true;
    LoadBytes = StopTestBytes = 0;
}

const LookupEntry* Translate(uint Pc) {
    if (!Translatable(Pc)) return nullptr;
    const Extent x = Scan(Pc);
    if (x.words == 0) return nullptr;  // the dispatcher executes the word
    if (!FixedChosen) ChooseFixed(Pc);
    Emitter e;
    e.CacheRegisters();
    e.LoadCached();
    if (!LoadBytes) LoadBytes = e.getSize();
    if (LoadBytes != e.getSize()) return nullptr;  // not reached: the loads are the same
    Xbyak::Label* stop = e.NewLabel();
    e.cmp(e.byte[rbx + Displacement(&StopNeeded)], 0);
    e.jne(*stop, Emitter::T_NEAR);
    if (!StopTestBytes) StopTestBytes = e.getSize() - LoadBytes;
    if (StopTestBytes != e.getSize() - LoadBytes) return nullptr;  // not reached: sizes are fixed
    e.words = x.words;
    e.NeedCount(*stop);
    e.start = e.partFrom = Pc;
    e.L(e.body);
    uint pc = Pc, last = 0;
    for (std::size_t p = 0; p < x.parts.size(); ++p) {
        const bool lastPart = p + 1 == x.parts.size();
        const uint end = x.parts[p].from + 4 * x.parts[p].words;
        e.partEnd = end;
        for (pc = x.parts[p].from; pc != end;) {
            const uint op = uRead32(pc);
            if (RoleOf(op) == Role::Transfer) {
                const bool goesOn = !lastPart || pc + 8 != end;
                EmitTransfer(e, pc, op, uRead32(pc + 4), goesOn);
                last = uRead32(pc + 4);
                pc += 8;
                continue;
            }
            EmitWord(e, pc, op);
            last = op;
            pc += 4;
        }
    }
    if (x.chains) e.Chain(pc, last, e.Through(pc - 4));
    e.L(*stop);
    e.mov(e.Global(&PC), Pc);
    e.mov(e.Global(&nPC), Pc + 4);
    e.LeaveAsIs();
    e.EmitLater();
    return Place(e, Pc);
}

// The way in from C++ and the way back out, made once.
bool MakeEntry() {
    Emitter e;
    for (const auto& r : abi::kSaved) e.push(r);
    e.sub(rsp, abi::kEntryFrame);  // the stack stays 16-byte aligned for the helpers' calls
    for (int i = 0; i < abi::kSavedXmm; ++i)
        e.movaps(e.ptr[rsp + 16 * i], Xbyak::Xmm(16 - abi::kSavedXmm + i));
    e.mov(rbx, reinterpret_cast<std::uint64_t>(&regs[0]));
    e.mov(r12, e.qword[rbx + Displacement(&ExecutedInstructions)]);
    e.jmp(abi::kArg0Wide);
    const std::size_t leave = e.getSize();
    e.mov(e.qword[rbx + Displacement(&ExecutedInstructions)], r12);
    for (int i = 0; i < abi::kSavedXmm; ++i)
        e.movaps(Xbyak::Xmm(16 - abi::kSavedXmm + i), e.ptr[rsp + 16 * i]);
    e.add(rsp, abi::kEntryFrame);
    for (int i = abi::kSavedCount - 1; i >= 0; --i) e.pop(abi::kSaved[i]);
    e.ret();
    if (Xbyak::GetError()) return false;
    std::memcpy(Code.write, Scratch, e.getSize());
    Enter = reinterpret_cast<EnterFunction>(reinterpret_cast<std::uintptr_t>(Code.execute));
    Leave = Code.execute + leave;
    EntryBytes = (e.getSize() + 15) & ~std::size_t{15};
    return true;
}

bool SetUp() {
    const bool inReach =
        NearRegs(&PC) && NearRegs(&nPC) && NearRegs(&HI) && NearRegs(&LO) && NearRegs(&CC) &&
        NearRegs(&OpCode) && NearRegs(&StopNeeded) && NearRegs(memory_detail::codePages) &&
        NearRegs(StoreMap) && NearRegs(StoreMap + sizeof StoreMap) &&
        NearRegs(memory_detail::codePages + kPages + 1) && NearRegs(&ExecutedInstructions) &&
        NearRegs(mmem) && NearRegs(mmem + sizeof mmem) && NearRegs(&ChainFrom) && NearRegs(regsf) &&
        NearRegs(regsf + 32) && NearRegs(Lookup) && NearRegs(Lookup + kLookupSize) &&
        NearRegs(&CountLeft) && NearRegs(&memory_detail::tracking) &&
        NearRegs(memory_detail::mainNotes) &&
        NearRegs(memory_detail::mainNotes + sizeof memory_detail::mainNotes) && NearRegs(vidm) &&
        NearRegs(vidm + sizeof vidm) && NearRegs(scrp) && NearRegs(scrp + sizeof scrp);
    if (!inReach || !MapCodeMemory(Code, kCodeBytes) || !MakeEntry()) return false;
    CodeUsed = EntryBytes;
    FillStoreMap();
    return true;
}

static_assert(sizeof(LookupEntry) == 16, "the translated lookup scales its index by 16");

// The code memory and the way in, made once by whichever thread asks first.
[[maybe_unused]] bool Ready() {
    static const bool ready = SetUp();
    return ready;
}

// Field is the 32-bit displacement of a chaining exit's jump (jmp or jcc), which
// reaches the exit's stub until it is patched here to reach the successor (the code
// memory is small enough for a 32-bit displacement to reach anywhere in it). Only
// the executing loop patches, between blocks; the successor's page keeps the exit,
// so that forgetting it puts the exit back.
void Patch(ubyte* Field, const LookupEntry& To) {
    Link link{Field, 0};
    std::memcpy(&link.original, Field, 4);
    Pages[(To.Pc() - mmem_base) >> kPageBits].links.push_back(link);
    const bool forward = To.Pc() > ChainFrom && !RecordingCode;
    const ubyte* const to = static_cast<const ubyte*>(To.code) + (forward ? StopTestBytes : 0);
    const std::int64_t rel = reinterpret_cast<std::intptr_t>(to) -
                             reinterpret_cast<std::intptr_t>(Code.ExecutableOf(Field) + 4);
    const auto rel32 = static_cast<std::int32_t>(rel);
    std::memcpy(Field, &rel32, 4);
}

}  // namespace

void memory_detail::CodeStored(uint Offset, uint Length) {
    const uint first = Offset >> kPageBits, last = (Offset + Length - 1) >> kPageBits;
    if (first < kPages && PageBits(first)) GuestStoreInto(first);
    if (last != first && last < kPages && PageBits(last)) GuestStoreInto(last);
}

bool TranslatorAvailable() {
#if defined(__x86_64__) && (defined(__linux__) || defined(_WIN32))
    return Ready();
#else
    return false;
#endif
}

void UseTranslator(bool On) { TranslatorWanted.store(On); }

void TranslateAtArrival(unsigned Arrival) {
    ArrivalsBefore.store(std::min(Arrival > 1 ? Arrival - 1 : 0u, 255u));
}

bool TranslatorInUse() { return TranslatorWanted.load() && TranslatorAvailable(); }

// Only main memory holds translated code; the pages the translator does not watch
// need nothing.
void InvalidateTranslations(uint Address, uint Length) {
    const uint offset = Address - mmem_base;
    if (Length == 0 || offset > mmem_mask) return;
    const uint last = std::min<std::uint64_t>(std::uint64_t{offset} + Length - 1, mmem_mask);
    bool watched = false;
    for (uint page = offset >> kPageBits; page <= last >> kPageBits && !watched; ++page)
        watched = PageBits(page) != 0;
    if (!watched) return;
    std::lock_guard lock(PendingLock);
    if (PendingWrites.empty() || PendingWrites.back().second + 1 != offset)
        PendingWrites.push_back({offset, last});
    else
        PendingWrites.back().second = last;  // a longer write, byte by byte
    Pending.store(true, std::memory_order_relaxed);
}

std::uint64_t TranslatedRuns() { return Runs.load(); }

bool TranslatedStopsSet() { return !Stops.empty(); }
bool IsTranslatedStop(uint Address) { return IsStop(Address); }

TranslatorStats GetTranslatorStats() {
    TranslatorStats s = Stats;
    s.codeUsed = CodeUsed;
    s.codeSize = Code.size;
    return s;
}

void SetTranslatedStops(const uint* Addresses, std::size_t Count) {
    std::vector<uint> stops(Addresses, Addresses + Count);
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    if (stops == Stops) return;
    Stops = std::move(stops);
    Dirty.store(true);
}

namespace {

// The translations for this run: recording code for a counted run or while writes
// are tracked, plain code otherwise; made for the mirrors while they answer.
void BeginRun(bool Counted) {
    Runs.fetch_add(1);
    const bool recording = Counted || memory_detail::tracking;
    if (Dirty.exchange(false) || recording != RecordingCode || PspMirrors != MirrorsInCode) {
        RecordingCode = recording;
        MirrorsInCode = PspMirrors;
        Flush();
        FillStoreMap();
    }
    TakePendingWrites();
    CodeChanged = false;
}

// One word through the interpreter, from the dispatcher.
void InterpretOne(uint Op) {
    Interpret(Op);
    ++ExecutedInstructions;
    ++Stats.interpretedWords;
}

// Where a stretch of interpreted code ends: at a block, or one just translated,
// because it has been arrived at often enough. A page that stores keep changing
// holds no block; the arrivals there are counted towards its quiet in runs of
// kQuietPasses, the stretch passing all but the first without asking. (A store into
// it during the run makes it wait afresh, so counting them early never translates
// it sooner than a store allows; it counts a few arrivals too many at most where
// the stretch leaves the page before the run's end.)
StretchAnswer StretchAsk(uint Pc) {
    if (Pending.load(std::memory_order_relaxed)) TakePendingWrites();
    if (Find(Pc)) return {true, 0};
    if (!Translatable(Pc)) return {false, 0};
    if (const uint counted = CountQuiet((Pc - mmem_base) >> kPageBits, kQuietPasses))
        return {false, counted - 1};
    return {WarmEnough(Pc) && Translate(Pc), 0};
}

// The block to run at PC, translated now if it has been arrived at often enough.
const LookupEntry* Arrive() {
    if (nPC != PC + 4) return nullptr;  // in a delay slot: no block starts there
    if (const LookupEntry* e = Find(PC)) return e;
    return Translatable(PC) && WarmEnough(PC) ? Translate(PC) : nullptr;
}

}  // namespace

void TranslatedLoop(bool ChecksFirst) {
    if (!TranslatorAvailable()) {
        CPULoop();
        return;
    }
    BeginRun(false);
    CountLeft = INT64_MAX;
    // A run executes its first instruction whatever the stop request says. Words
    // outside blocks are fetched as the interpreter fetches them, so that a fetch
    // StopOnFault refuses pauses here too.
    if (!ChecksFirst || !IsStop(PC)) InterpretOne(Fetch(PC));
    // Untranslated code runs in the interpreter's own loop up to the next place a
    // block may start, unless a stop address might lie on the way.
    const bool stretches = Stops.empty();
    ubyte* slot = nullptr;
    std::uint64_t slotGeneration = 0;
    while (!StopNeeded.load(std::memory_order_relaxed)) {
        if (Pending.load(std::memory_order_relaxed)) TakePendingWrites();
        if (IsStop(PC)) {
            PauseFor(PauseCause::Stop, PC, 0);
            break;
        }
        const LookupEntry* block = Arrive();
        if (!block) {
            if (stretches)
                Stats.interpretedWords += ExecuteStretch(&StretchAsk);
            else
                InterpretOne(Fetch(PC));
            slot = nullptr;
            continue;
        }
        if (slot && slotGeneration == Generation) Patch(slot, *block);
        CodeChanged = false;
        slot = Enter(static_cast<const ubyte*>(block->code) - LoadBytes);
        slotGeneration = Generation;
    }
}

std::uint64_t TranslatedCounted(std::uint64_t Budget, bool AtStops) {
    if (Budget == 0) return 0;
    if (!TranslatorAvailable()) {
        if (!AtStops) return ExecuteCounted(Budget);
        if (IsStop(PC)) {
            LastPause = {PauseCause::Stop, PC, 0};
            return 0;
        }
        return ExecuteCounted(1);
    }
    StopNeeded.store(false);
    BeginRun(true);
    CountLeft = static_cast<std::int64_t>(std::min<std::uint64_t>(Budget, INT64_MAX));
    const std::int64_t budget = CountLeft;
    ubyte* slot = nullptr;
    std::uint64_t slotGeneration = 0;
    // As the interpreter's counted loop: its first word runs whatever the stop
    // request says, and the stop request is looked at after every word.
    do {
        if (Pending.load(std::memory_order_relaxed)) TakePendingWrites();
        // No block begins at a stop address or holds one, whether this run stops
        // there or not (a later one may), so every arrival at one comes through here.
        const bool stop = IsStop(PC);
        if (stop && AtStops) {
            LastPause = {PauseCause::Stop, PC, 0};
            break;
        }
        const LookupEntry* block = stop ? nullptr : Arrive();
        // A block the count cannot hold whole leaves its words to the interpreter.
        if (!block || block->words > CountLeft) {
            const uint op = Fetch(PC);
            if (IsKind(op, Kind::Syscall)) {
                OpCode = op;
                break;
            }
            InterpretOne(op);
            --CountLeft;
            slot = nullptr;
            continue;
        }
        if (slot && slotGeneration == Generation) Patch(slot, *block);
        CodeChanged = false;
        slot = Enter(static_cast<const ubyte*>(block->code) - LoadBytes);
        slotGeneration = Generation;
    } while (CountLeft > 0 && !StopNeeded.load(std::memory_order_relaxed));
    StopNeeded.store(true);
    return static_cast<std::uint64_t>(budget - CountLeft);
}
