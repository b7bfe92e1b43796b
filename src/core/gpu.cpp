// The display-list processor: walks a list's words, stores each command's word in
// the register file, and carries out the commands that act.
#include "core/gpu.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/gpu/render.h"
#include "core/gpu/state.h"
#include "core/memory.h"
#include "tools/log.h"

// Registers, matrices and derived addresses live in this one object, which GeRun changes as it
// walks a list and hands to the drawing calls. The position, call stack and pending SIGNAL and
// FINISH words stay in the GeList, so GeRun can return at a stall or signal and later go on with
// the same list. GeReset must run first, or the matrices are all zero rather than identities.
GeState geState;

namespace {

// Diagnostics, not engine state: kept out of saved states.
std::map<std::pair<uint, std::string>, std::uint64_t> unimplemented;
// Borrowed from the caller of GeSetDump, so the string must live until another pointer or null
// replaces it. Null means no trace.
std::string* dump = nullptr;
std::uint64_t executed = 0;

constexpr float kIdentity43[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
constexpr float kIdentity44[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void Error(const char* fmt, auto... args) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, args...);
    printerror(buf);
}

// BASE's upper address bits joined to a 24-bit argument, plus the offset: the
// address JUMP, CALL, VADDR and IADDR name.
uint Target(uint Argument) {
    // With BASE's argument 0x080000 the upper part is 0x08000000, so argument 0x123456 with offset
    // 0 gives 0x08123456 before GeAddress.
    const uint upper = (Arg(geState, GE_BASE) & 0x0F0000) << 8;
    return GeAddress((upper | Argument) + geState.offsetAddr);
}

// A matrix data word: stored where the matrix's index points, if inside it.
void MatrixData(float* m, uint n, uint& index, uint argument) {
    // The index stops at n instead of wrapping: a 13th word for a 12-float matrix is dropped, as
    // is each later one until the index is set again.
    if (index < n) m[index] = GeFloat(argument);
    index = std::min(index + 1, n);
}

// The offset and BASE are saved beside the return address, so what the called list does to them is
// undone by Pop. A full stack leaves the list unchanged.
bool Push(GeList& l, uint ret) {
    if (l.depth >= kGeCallDepth) {
        Error("graphics list: calls nest deeper than %u at 0x%08X; list stopped", kGeCallDepth,
              l.pc - 4);
        return false;
    }
    l.stack[l.depth++] = {ret, geState.offsetAddr, geState.regs[GE_BASE]};
    return true;
}

// Only the position, offset and BASE come back; other registers keep what the called list wrote.
bool Pop(GeList& l) {
    if (l.depth == 0) {
        Error("graphics list: RET without a call at 0x%08X; list stopped", l.pc - 4);
        return false;
    }
    const GeCallFrame& f = l.stack[--l.depth];
    l.pc = f.ret;
    geState.offsetAddr = f.offset;
    geState.regs[GE_BASE] = f.base;
    return true;
}

// Go makes GeRun fetch the next word at l.pc; Stop makes it return the outcome already filled in.
enum class Step { Go, Stop };

// The END after a SIGNAL: the signal's behaviour (bits 16-23) decides.
Step EndAfterSignal(GeList& l, uint end, GeOutcome& out) {
    const uint sig = l.signalWord & 0xFFFFFF;
    // Cleared before acting, so a later END is not taken as the answer to the same signal.
    l.signalWord = 0;
    const uint behaviour = sig >> 16;
    // SIGNAL argument 0x100880 and END argument 0x1234 give behaviour 0x10 and target 0x08801234
    // before GeAddress. BASE and the offset play no part here.
    const uint target = GeAddress(((sig & 0xFFFF) << 16) | (end & 0xFFFF)) & ~3u;
    switch (behaviour) {
        case 0x01:  // the handler runs, then the list goes on
        // l.pc is already past the END, so the next GeRun on this list resumes after it.
        case 0x02: out = {GeStop::Signal, sig & 0xFFFF}; return Step::Stop;
        case 0x03: out = {GeStop::Pause, sig & 0xFFFF}; return Step::Stop;
        case 0x10: l.pc = target; return Step::Go;
        case 0x11:
            // Signal calls share the stack with CALL, so they count towards the same depth limit
            // and a plain RET can end one.
            if (!Push(l, l.pc)) return out = {GeStop::Fault}, Step::Stop;
            l.pc = target;
            return Step::Go;
        case 0x12:
            if (!Pop(l)) return out = {GeStop::Fault}, Step::Stop;
            return Step::Go;
        default: NoteUnimplemented(GE_SIGNAL, "signal behaviour"); return Step::Go;
    }
}

}  // namespace

void NoteUnimplemented(uint Command, const char* What) {
    // A new key starts at zero, so only the first use of each command and text pair is logged,
    // while every use is counted.
    std::uint64_t& n = unimplemented[{Command, What}];
    if (n++ == 0) {
        const char* name = GeCommandName(Command);
        Error("graphics engine: %s (%s) is not implemented", What, name ? name : "?");
    }
}

void GeReset() {
    std::memset(&geState, 0, sizeof geState);
    for (auto& b : geState.bones) std::copy(kIdentity43, kIdentity43 + 12, b);
    std::copy(kIdentity43, kIdentity43 + 12, geState.world);
    std::copy(kIdentity43, kIdentity43 + 12, geState.view);
    std::copy(kIdentity43, kIdentity43 + 12, geState.tgen);
    std::copy(kIdentity44, kIdentity44 + 16, geState.proj);
    // Texture scale 1 and the whole depth range, so a list that sets neither draws.
    geState.regs[GE_TEX_SCALE_U] = GE_TEX_SCALE_U << 24 | 0x3F8000;
    // A register holds the whole word, command in the top byte. 0x3F8000 is the upper 24 bits of
    // 1.0f, 0x3F800000.
    geState.regs[GE_TEX_SCALE_V] = GE_TEX_SCALE_V << 24 | 0x3F8000;
    geState.regs[GE_MAX_Z] = GE_MAX_Z << 24 | 0xFFFF;
    geState.regs[GE_SCISSOR2] = GE_SCISSOR2 << 24 | 0xFFFFF;
    unimplemented.clear();
    executed = 0;
}

// The count runs across all lists of a frame; without this call GeRun would soon refuse every list
// as over budget.
void GeNewFrame() { geState.frameCommands = 0; }

uint GeGetCommand(uint Command) { return geState.regs[Command & 0xFF]; }

// Kinds 0 to 7 are bones. Out needs room for 16 floats for kind 10 and 12 for the others; an
// unknown kind returns 0 and leaves Out untouched.
uint GeGetMatrix(uint Kind, float* Out) {
    const float* m = Kind < 8     ? geState.bones[Kind]
                     : Kind == 8  ? geState.world
                     : Kind == 9  ? geState.view
                     : Kind == 10 ? geState.proj
                     : Kind == 11 ? geState.tgen
                                  : nullptr;
    if (!m) return 0;
    const uint n = Kind == 10 ? 16 : 12;
    std::copy(m, m + n, Out);
    return n;
}

void GeSetDump(std::string* Out) { dump = Out; }

std::uint64_t GeCommandsExecuted() { return executed; }

std::vector<GeUnimplemented> GeUnimplementedCommands() {
    std::vector<GeUnimplemented> out;
    for (const auto& [key, n] : unimplemented) out.push_back({key.first, key.second, n});
    return out;
}

namespace {
// The context's words: the register file, then the matrices, their indices and the
// list addresses, in GeState's order.
struct ContextPart {
    void* at;
    std::size_t words;
};
std::array<ContextPart, 4> ContextParts() {
    // The matrices are copied as one block from bones up to boneIndex, which holds only while proj
    // is the last of them and no gap follows it.
    static_assert(offsetof(GeState, proj) + sizeof geState.proj == offsetof(GeState, boneIndex));
    return {{{geState.regs, 256},
             {geState.bones, (offsetof(GeState, boneIndex) - offsetof(GeState, bones)) / 4},
             {&geState.boneIndex, 5},
             {&geState.vertexAddr, 3}}};
}
}  // namespace

void GeSaveContext(uint* Words) {
    std::size_t n = 0;
    for (const ContextPart& p : ContextParts()) {
        std::memcpy(Words + n, p.at, p.words * 4);
        n += p.words;
    }
    // Zeroing the tail keeps the caller's old contents out of the saved context.
    std::fill(Words + n, Words + kGeContextWords, 0u);
}

// Expects the order GeSaveContext wrote, since both walk ContextParts; the zeroed tail is not
// read.
void GeRestoreContext(const uint* Words) {
    std::size_t n = 0;
    for (const ContextPart& p : ContextParts()) {
        std::memcpy(p.at, Words + n, p.words * 4);
        n += p.words;
    }
}

namespace {
constexpr std::uint32_t kStateMagic = 0x54534547;  // "GEST"
constexpr std::uint32_t kStateVersion = 1;
}  // namespace

// A 12-byte header, then geState's raw bytes. The image therefore depends on the struct's layout,
// and a layout change that keeps the size needs a new kStateVersion to be noticed.
std::vector<std::uint8_t> GeSaveState() {
    std::vector<std::uint8_t> out(12 + sizeof geState);
    const std::uint32_t head[3] = {kStateMagic, kStateVersion, std::uint32_t(sizeof geState)};
    std::memcpy(out.data(), head, 12);
    std::memcpy(out.data() + 12, &geState, sizeof geState);
    return out;
}

bool GeLoadState(const std::uint8_t* Bytes, std::size_t Length) {
    std::uint32_t head[3];
    // Checked before the header is read, so a short buffer is never overrun. All tests come before
    // the copy, so a refused image leaves geState as it was.
    if (Length != 12 + sizeof geState) return false;
    std::memcpy(head, Bytes, 12);
    if (head[0] != kStateMagic || head[1] != kStateVersion || head[2] != sizeof geState)
        return false;
    std::memcpy(&geState, Bytes + 12, sizeof geState);
    return true;
}

GeOutcome GeRun(GeList& l) {
    GeState& s = geState;
    for (;;) {
        // Normalised on every pass, so the stall test and the read see the same form whichever
        // command set the address.
        l.pc = GeAddress(l.pc) & ~3u;
        // Tested before the fetch, so the word at the stall address is not run yet. A stall of 0
        // means none.
        if (l.stall && l.pc == (GeAddress(l.stall) & ~3u)) return {GeStop::Stall};
        // Bounds a list that jumps back to itself, which would otherwise never return.
        if (s.frameCommands >= kGeFrameBudget) {
            Error("graphics list at 0x%08X: more than %llu commands in one frame; list stopped",
                  l.pc, static_cast<unsigned long long>(kGeFrameBudget));
            return {GeStop::Fault};
        }
        if (!FitsMemoryRegion(l.pc, 4)) {
            Error("graphics list: address 0x%08X is outside memory; list stopped", l.pc);
            return {GeStop::Fault};
        }
        const uint word = uRead32(l.pc);
        const uint here = l.pc;
        // Advanced before the command runs: CALL pushes the following word's address, and a jump
        // simply overwrites it. ORIGIN needs the command's own address, hence the copy in here.
        l.pc += 4;
        ++s.frameCommands, ++executed;
        if (dump) {
            char head[32];
            std::snprintf(head, sizeof head, "0x%08X %08X ", here, word);
            *dump += head + GeDescribe(word) + "\n";
        }
        const uint cmd = word >> 24, arg = word & 0xFFFFFF;
        // Stored before the switch, so a drawing sees its own word too, and commands without a
        // case, such as BASE, still take effect through the register file.
        s.regs[cmd] = word;
        switch (cmd) {
            case GE_VADDR: s.vertexAddr = Target(arg); break;
            case GE_IADDR: s.indexAddr = Target(arg); break;
            case GE_PRIM: DrawPrimitive(s, (arg >> 16) & 7, arg & 0xFFFF); break;
            case GE_BEZIER: DrawPatch(s, false, arg); break;
            case GE_SPLINE: DrawPatch(s, true, arg); break;
            case GE_BBOX: s.boxOutside = BoundingBoxOutside(s, arg & 0xFFFF); break;
            case GE_BJUMP:
                // The last BBOX result stays in force, so several BJUMPs can use one test.
                if (s.boxOutside) l.pc = Target(arg) & ~3u;
                break;
            case GE_JUMP: l.pc = Target(arg) & ~3u; break;
            case GE_CALL:
                if (!Push(l, l.pc)) return {GeStop::Fault};
                l.pc = Target(arg) & ~3u;
                break;
            case GE_RET:
                if (!Pop(l)) return {GeStop::Fault};
                break;
            case GE_SIGNAL: l.signalWord = word; break;
            case GE_FINISH: l.finishWord = word; break;
            case GE_END: {
                // A pending signal goes first and leaves any FINISH word waiting for a later END.
                if (l.signalWord) {
                    GeOutcome out{GeStop::Done};
                    if (EndAfterSignal(l, arg, out) == Step::Stop) return out;
                    break;
                }
                const uint finish = l.finishWord;
                l.finishWord = 0;
                if (finish) return {GeStop::Finish, finish & 0xFFFF};
                return {GeStop::Done};
            }
            case GE_OFFSET_ADDR: s.offsetAddr = arg << 8; break;
            case GE_ORIGIN: s.offsetAddr = here; break;
            case GE_BONE_NUMBER: s.boneIndex = std::min(arg, 96u); break;
            case GE_BONE_DATA:
                // Eight bones of 12 floats share one index: 29 is bone 2, element 5. 96 means past
                // the end, where data is dropped.
                if (s.boneIndex < 96) s.bones[s.boneIndex / 12][s.boneIndex % 12] = GeFloat(arg);
                s.boneIndex = std::min(s.boneIndex + 1, 96u);
                break;
            case GE_WORLD_NUMBER: s.worldIndex = std::min(arg, 12u); break;
            case GE_WORLD_DATA: MatrixData(s.world, 12, s.worldIndex, arg); break;
            case GE_VIEW_NUMBER: s.viewIndex = std::min(arg, 12u); break;
            case GE_VIEW_DATA: MatrixData(s.view, 12, s.viewIndex, arg); break;
            case GE_PROJ_NUMBER: s.projIndex = std::min(arg, 16u); break;
            case GE_PROJ_DATA: MatrixData(s.proj, 16, s.projIndex, arg); break;
            case GE_TGEN_NUMBER: s.tgenIndex = std::min(arg, 12u); break;
            case GE_TGEN_DATA: MatrixData(s.tgen, 12, s.tgenIndex, arg); break;
            case GE_LOAD_CLUT: {
                // Joined as in Target, but without adding the offset.
                const uint from = GeAddress(((Arg(s, GE_CLUT_ADDR_UPPER) & 0x0F0000) << 8) |
                                            Arg(s, GE_CLUT_ADDR));
                // The count is in units of 32 bytes, so 2 loads 64; the cap keeps the largest
                // count inside the table.
                const uint n = std::min<uint>((arg & 0x3F) * 32, sizeof s.clut);
                for (uint i = 0; i < n; ++i) s.clut[i] = uRead8(from + i);
                break;
            }
            case GE_TRANSFER_START: BlockTransfer(s); break;
            default: break;  // stored above; read when a drawing needs it
        }
    }
}
