// The GDB stub in-process: the packet reader and its helpers, and the debug
// target driving the core (delay slots, breakpoints, watchpoints, SYSCALL, a free
// run and its interrupt), and varnek-run's bound on waiting for the debugger. The
// stub over a socket and with gdb-multiarch is tested by gdb/gdb_test.py.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "asm.h"
#include "core/jit/jit.h"
#include "cpu_fixture.h"
#include "runner/gdb/decode.h"
#include "runner/gdb/packet.h"
#include "runner/gdb/session.h"
#include "runner/gdb/target.h"
#include "runner/options.h"
#include "runner_support.h"
#include "tools/thread.h"

using namespace asm_;

namespace {

std::string Frame(const std::string& Payload) {
    unsigned sum = 0;
    for (char c : Payload) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + Payload + tail;
}

// The events of a byte stream, each packet as "P:payload".
std::vector<std::string> Events(const std::string& Stream) {
    PacketReader r;
    std::vector<std::string> out;
    for (char c : Stream) {
        switch (r.Feed(c)) {
            case PacketEvent::None: break;
            case PacketEvent::Packet: out.push_back("P:" + r.Payload()); break;
            case PacketEvent::BadChecksum: out.push_back("bad"); break;
            case PacketEvent::Oversized: out.push_back("big"); break;
            case PacketEvent::Interrupt: out.push_back("^C"); break;
            case PacketEvent::Ack: out.push_back("+"); break;
            case PacketEvent::Nak: out.push_back("-"); break;
        }
    }
    return out;
}

using Ev = std::vector<std::string>;

}  // namespace

TEST(GdbPacket, ReaderTurnsStreamsIntoEvents) {
    const std::string huge(kMaxPacketPayload + 1, 'a');
    const struct {
        const char* name;
        std::string stream;
        Ev events;
    } rows[] = {
        {"one packet", Frame("qSupported"), {"P:qSupported"}},
        {"acks, interrupt, noise between",
         "+-\x03xyz" + Frame("g") + "+",
         {"+", "-", "^C", "P:g", "+"}},
        {"0x03 and '-' inside a packet are data", Frame("X0,2:\x03-"), {"P:X0,2:\x03-"}},
        {"wrong checksum", "$g#00" + Frame("?"), {"bad", "P:?"}},
        {"broken trailer", "$g#x1" + Frame("?"), {"bad", "P:?"}},
        {"a '$' restarts the packet", "$mxx$" + Frame("m0,4").substr(1), {"P:m0,4"}},
        {"empty packet", "$#00", {"P:"}},
        {"largest packet", Frame(huge.substr(1)), {"P:" + huge.substr(1)}},
        {"oversized packet, then the next", Frame(huge) + Frame("?"), {"big", "P:?"}},
        {"oversized with a bad checksum", "$" + huge + "#00", {"bad"}},
    };
    for (const auto& row : rows) EXPECT_EQ(Events(row.stream), row.events) << row.name;
}

TEST(GdbPacket, FramingAndHexRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string framed = FramePacket(all);
    const auto events = Events(framed);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Unescape(events[0].substr(2)), all);
    for (char c : framed.substr(1, framed.size() - 4))
        EXPECT_TRUE(c != '#' && c != '$' && c != '*');
    EXPECT_EQ(Unescape("ab}"), std::nullopt);

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(all.data());
    EXPECT_EQ(BytesOfHex(HexBytes(bytes, all.size())), all);
    EXPECT_EQ(BytesOfHex("abc"), std::nullopt);
    EXPECT_EQ(BytesOfHex("zz"), std::nullopt);

    const struct {
        const char* hex;
        std::optional<std::uint32_t> value;
    } numbers[] = {
        {"0", 0u},
        {"8000000", 0x08000000u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"", std::nullopt},
        {"100000000", std::nullopt},
        {"ffffffff80000000", 0x80000000u},
        {"g", std::nullopt},
        {"00000000000000001", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& n : numbers) EXPECT_EQ(ParseHex(n.hex), n.value) << n.hex;
}

TEST(GdbDecode, AccessesOfLoadsAndStores) {
    uint regs[32] = {};
    regs[8] = 0x08001003;
    const struct {
        const char* name;
        uint op;
        std::optional<MemoryAccess> access;
    } rows[] = {
        {"lb", lb(1, 1, 8), MemoryAccess{0x08001004, 1, false}},
        {"lhu", lhu(1, -3, 8), MemoryAccess{0x08001000, 2, false}},
        {"lw", lw(1, 1, 8), MemoryAccess{0x08001004, 4, false}},
        {"lwl", lwl(1, 0, 8), MemoryAccess{0x08001000, 4, false}},
        {"lwc1", lwc1(1, 1, 8), MemoryAccess{0x08001004, 4, false}},
        {"sb", sb(1, 0, 8), MemoryAccess{0x08001003, 1, true}},
        {"sh", sh(1, -1, 8), MemoryAccess{0x08001002, 2, true}},
        {"sw", sw(1, -3, 8), MemoryAccess{0x08001000, 4, true}},
        {"swl at byte 3: the whole word", swl(1, 0, 8), MemoryAccess{0x08001000, 4, true}},
        {"swl at byte 1", swl(1, -2, 8), MemoryAccess{0x08001000, 2, true}},
        {"swr at byte 3: that byte", swr(1, 0, 8), MemoryAccess{0x08001003, 1, true}},
        {"swr at byte 0: the whole word", swr(1, -3, 8), MemoryAccess{0x08001000, 4, true}},
        {"addiu", addiu(1, 8, 4), std::nullopt},
        {"jr", jr(8), std::nullopt},
    };
    for (const auto& row : rows) {
        const auto a = AccessOf(row.op, regs);
        ASSERT_EQ(a.has_value(), row.access.has_value()) << row.name;
        if (!a) continue;
        EXPECT_EQ(a->address, row.access->address) << row.name;
        EXPECT_EQ(a->length, row.access->length) << row.name;
        EXPECT_EQ(a->write, row.access->write) << row.name;
    }
}

namespace {

PollResult Quiet(int) { return PollResult::Nothing; }

class GdbTarget : public CpuTest {
   protected:
    void SetUp() override {
        CpuTest::SetUp();
        PauseCPU();  // as the stub leaves the guest before its first request
    }
    DebugTarget target;
    Stop Step() { return target.Resume(true, Quiet); }
    Stop Continue() { return target.Resume(false, Quiet); }
    Stop ResumeBack() { return target.ResumeBackward(false, Quiet); }
};

constexpr uint kData = 0x08002000;

}  // namespace

// 0: jal 0x20; 4: addiu sp,sp,-8 (delay slot); 8: break; 0x20: jr ra; 0x24: addiu v0,zero,7
TEST_F(GdbTarget, StepsThroughDelaySlotsAndStopsOnThem) {
    Place(kProgramBase, {jal(kProgramBase + 0x20), addiu(29, 29, -8), break_()});
    Place(kProgramBase + 0x20, {jr(31), addiu(2, 0, 7)});
    const struct {
        uint pc, sp, v0;
    } afterStep[] = {
        {kProgramBase + 4, 0x100, 0},    // the jump: pc in its delay slot
        {kProgramBase + 0x20, 0xF8, 0},  // the slot ran; on at the target
        {kProgramBase + 0x24, 0xF8, 0},  // jr: its slot
        {kProgramBase + 8, 0xF8, 7},     // back after the call
    };
    StartAt(kProgramBase);
    regs[29] = 0x100;
    for (const auto& s : afterStep) {
        EXPECT_EQ(Step().kind, StopKind::Step);
        EXPECT_EQ(ReadGdbRegister(kGdbPc), s.pc);
        EXPECT_EQ(regs[29], s.sp);
        EXPECT_EQ(regs[2], s.v0);
    }
    EXPECT_EQ(Step().kind, StopKind::GuestBreak);

    // A breakpoint on a delay slot fires before the slot runs; the resume goes on
    // to the branch target, which nPC still holds.
    StartAt(kProgramBase);
    regs[29] = 0x100;
    ASSERT_TRUE(target.AddBreakpoint(kProgramBase + 4));
    const Stop s = Continue();
    EXPECT_EQ(s.kind, StopKind::Breakpoint);
    EXPECT_EQ(PC, kProgramBase + 4);
    EXPECT_EQ(regs[29], 0x100u);
    WriteGdbRegister(kGdbPc, PC);  // GDB writing pc back unchanged keeps the pair
    target.RemoveBreakpoint(kProgramBase + 4);
    EXPECT_EQ(Step().kind, StopKind::Step);
    EXPECT_EQ(PC, kProgramBase + 0x20);
    EXPECT_FALSE(target.AddBreakpoint(0x07FFFFFC));
}

TEST_F(GdbTarget, BreakpointsAndWatchpointsAreBounded) {
    for (uint i = 0; i < kMaxBreakpoints; ++i)
        ASSERT_TRUE(target.AddBreakpoint(kProgramBase + 4 * i));
    EXPECT_TRUE(target.AddBreakpoint(kProgramBase));  // already set
    EXPECT_FALSE(target.AddBreakpoint(kProgramBase + 4 * kMaxBreakpoints));
    for (uint i = 0; i < kMaxWatchpoints; ++i)
        ASSERT_TRUE(target.AddWatch(WatchKind::Read, kData + i, 1));
    EXPECT_FALSE(target.AddWatch(WatchKind::Read, kData + kMaxWatchpoints, 1));
    target.RemoveWatch(WatchKind::Read, kData, 1);
    EXPECT_TRUE(target.AddWatch(WatchKind::Read, kData + kMaxWatchpoints, 1));
}

TEST_F(GdbTarget, WatchpointsStopBeforeTheAccess) {
    // t0 = kData; then sb to byte 1, lw of word 0, swr to bytes 2-3, sw to word 8.
    Place(kProgramBase, {lui(8, kData >> 16), ori(8, 8, kData & 0xFFFF), addiu(9, 0, 0x55),
                         sb(9, 1, 8), lw(10, 0, 8), swr(9, 2, 8), sw(9, 8, 8), break_()});
    const uint sbAt = kProgramBase + 12, lwAt = sbAt + 4, swrAt = lwAt + 4, swAt = swrAt + 4;
    const struct {
        const char* name;
        WatchKind kind;
        uint address, length;
        uint stopPc, stopAddress;
    } rows[] = {
        {"write: the sb's byte", WatchKind::Write, kData + 1, 1, sbAt, kData + 1},
        {"write: a word holding it", WatchKind::Write, kData, 4, sbAt, kData + 1},
        {"read: a byte of the lw's word", WatchKind::Read, kData + 3, 1, lwAt, kData + 3},
        {"write: the swr's last byte", WatchKind::Write, kData + 3, 1, swrAt, kData + 3},
        {"write: the sw, after the others", WatchKind::Write, kData + 8, 4, swAt, kData + 8},
        {"access: the sb", WatchKind::Access, kData, 2, sbAt, kData + 1},
    };
    for (const auto& row : rows) {
        StartAt(kProgramBase);
        target.ClearAll();
        ASSERT_TRUE(target.AddWatch(row.kind, row.address, row.length)) << row.name;
        const Stop s = Continue();
        EXPECT_EQ(s.kind, StopKind::Watch) << row.name;
        EXPECT_EQ(s.watch, row.kind) << row.name;
        EXPECT_EQ(PC, row.stopPc) << row.name;
        EXPECT_EQ(s.address, row.stopAddress) << row.name;
    }
    // With the watch removed the run goes on to the BREAK; the sb has run once.
    target.ClearAll();
    EXPECT_EQ(Continue().kind, StopKind::GuestBreak);
    EXPECT_EQ(uRead8(kData + 1), 0x55);
    EXPECT_TRUE(target.AddWatch(WatchKind::Write, 0x09FFFFFE, 4));  // a word the guest can store
    EXPECT_FALSE(target.AddWatch(WatchKind::Write, 0x09FFFFFE, 5));
    EXPECT_FALSE(target.AddWatch(WatchKind::Write, 0x00000010, 4));  // a mirror
    EXPECT_FALSE(target.AddWatch(WatchKind::Write, kData, 0));
}

// Watched and stored bytes meet where the guest's accessors put them: through the
// scratchpad's mirrors, and into a region's spare bytes, never round to its start.
TEST_F(GdbTarget, WatchesMeetStoresWhereTheyAreStored) {
    const struct {
        const char* name;
        uint store, watch, length;
        std::optional<uint> stopAddress;  // none: the run goes on to the BREAK
    } rows[] = {
        {"a mirror of the watched word", 0x00000010, 0x00010010, 4, 0x00010010},
        {"the scratchpad's last bytes, watched at its start", 0x00013FFE, 0x00010000, 4, {}},
        {"the scratchpad's last bytes, watched there", 0x00013FFE, 0x00013FFF, 4, 0x00013FFF},
        {"main memory's last bytes, watched at its start", 0x09FFFFFE, 0x08000000, 2, {}},
        {"main memory's first word, watched at its end", 0x08000000, 0x09FFFFFE, 4, {}},
    };
    for (const auto& row : rows) {
        ClearGuestMemory();
        Place(0x08001000, {lui(8, row.store >> 16), ori(8, 8, row.store & 0xFFFF), sw(9, 0, 8),
                           lw(10, 0, 8), break_()});
        target.ClearAll();
        ASSERT_TRUE(target.AddWatch(WatchKind::Write, row.watch, row.length)) << row.name;
        StartAt(0x08001000);
        regs[9] = 0x44332211;
        const Stop s = Continue();
        if (row.stopAddress) {
            EXPECT_EQ(s.kind, StopKind::Watch) << row.name;
            EXPECT_EQ(s.address, *row.stopAddress) << row.name;
            continue;
        }
        EXPECT_EQ(s.kind, StopKind::GuestBreak) << row.name;
        EXPECT_EQ(regs[10], 0x44332211u) << row.name << ": the guest reads its word back";
        EXPECT_EQ(uRead16(row.watch), 0) << row.name << ": the watched bytes are unchanged";
    }
}

// m and M take memory as the guest reads and writes it.
TEST_F(GdbTarget, MemoryPacketsSeeWhatTheGuestSees) {
    uWrite32(0x00013FFE, 0x44332211);  // two bytes in the scratchpad, two spare
    Session session;
    const struct {
        const char* request;
        const char* reply;
    } rows[] = {
        {"m13ffe,4", "11223344"},
        {"m13ffc,8", "00001122"},  // a long read ends at the region's end
        {"m10000,2", "0000"},
        {"M9fffffe,4:aabbccdd", "OK"},
        {"M9fffffc,8:0000000000000000", "E01"},
        {"m0,4", "E01"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(session.Handle(row.request).reply, row.reply) << row.request;
    EXPECT_EQ(uRead32(0x09FFFFFE), 0xDDCCBBAAu);
    EXPECT_EQ(uRead32(0x09FFFFFC), 0xBBAA0000u);
    EXPECT_EQ(uRead16(0x08000000), 0);
}

// The offered executable: its name by qXfer, its bytes by host I/O, read-only, the one
// file there is.
TEST(GdbSession, OffersTheExecutableByHostIo) {
    Session session;
    EXPECT_EQ(session.Handle("qXfer:exec-file:read::0,100").reply, "E01") << "none offered";
    EXPECT_EQ(session.Handle("qSupported:swbreak+").reply.find("exec-file"), std::string::npos);
    std::vector<std::uint8_t> bytes(40000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    OfferExecFile("/varnek/GAME.elf", bytes);
    EXPECT_NE(session.Handle("qSupported:swbreak+").reply.find("qXfer:exec-file:read+"),
              std::string::npos);
    const std::string hexName =
        HexBytes(reinterpret_cast<const std::uint8_t*>("/varnek/GAME.elf"), 16);
    const struct {
        std::string request, reply;
    } rows[] = {
        {"qXfer:exec-file:read::0,100", "l/varnek/GAME.elf"},
        {"qXfer:exec-file:read:a410:8,4", "mGAME"},
        {"qXfer:exec-file:read::10,100", "l"},
        {"qXfer:exec-file:read::zz", "E00"},
        {"vFile:setfs:0", "F0"},
        {"vFile:open:" + hexName + ",0,0", "F7"},
        {"vFile:open:" + hexName + ",1,1a4", "F-1,d"},
        {"vFile:open:" + HexBytes(reinterpret_cast<const std::uint8_t*>("/etc/passwd"), 11) +
             ",0,0",
         "F-1,2"},
        {"vFile:open:zz,0,0", "F-1,16"},
        {"vFile:pread:7,4,9c40", "F0;"},
        {"vFile:pread:7,4,ffffffff", "F0;"},
        {"vFile:pread:3,4,0", "F-1,9"},
        {"vFile:pread:7", "F-1,16"},
        {"vFile:close:3", "F-1,9"},
        {"vFile:close:7", "F0"},
        {"vFile:unlink:" + hexName, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(session.Handle(row.request).reply, row.reply) << row.request;
    // Read whole in the pieces GDB asks for, each at most what a packet holds.
    std::string read;
    while (read.size() < bytes.size()) {
        char request[48];
        std::snprintf(request, sizeof request, "vFile:pread:7,3fff,%zx", read.size());
        const std::string reply = session.Handle(request).reply;
        const auto semicolon = reply.find(';');
        ASSERT_NE(semicolon, std::string::npos) << reply.substr(0, 20);
        const std::size_t count = std::stoul(reply.substr(1, semicolon - 1), nullptr, 16);
        ASSERT_GT(count, 0u);
        ASSERT_LE(count, kMaxPacketPayload / 2);
        ASSERT_EQ(reply.size() - semicolon - 1, count);
        read += reply.substr(semicolon + 1);
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin(), [](std::uint8_t b, char c) {
        return b == static_cast<std::uint8_t>(c);
    }));
    const std::string stat = session.Handle("vFile:fstat:7").reply;
    ASSERT_EQ(stat.substr(0, 4), "F40;");
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size = size << 8 | static_cast<std::uint8_t>(stat[4 + 28 + i]);
    EXPECT_EQ(size, bytes.size());
    OfferExecFile({}, {});
}

TEST_F(GdbTarget, SyscallsStepAndRunOn) {
    // A stepped run (a breakpoint is set) passes a SYSCALL and stops at the breakpoint.
    Place(kProgramBase, {syscall_(1), addiu(2, 0, 3), syscall_(2), addiu(3, 0, 4), break_()});
    StartAt(kProgramBase);
    EXPECT_EQ(Step().kind, StopKind::Step);
    EXPECT_EQ(PC, kProgramBase + 4);
    ASSERT_TRUE(target.AddBreakpoint(kProgramBase + 12));
    EXPECT_EQ(Continue().kind, StopKind::Breakpoint);
    EXPECT_EQ(regs[2], 3u);
    target.ClearAll();
    EXPECT_EQ(Continue().kind, StopKind::GuestBreak);
    EXPECT_EQ(regs[3], 4u);
    EXPECT_TRUE(CPUStopped.load());
}

// Without breakpoints or watchpoints a continue runs translated code, and code the
// debugger writes (as its M and X packets do) replaces what was translated.
TEST_F(GdbTarget, ContinueRunsTranslatedWithoutBreakpoints) {
    if (!TranslatorAvailable()) GTEST_SKIP() << "no translator on this host";
    Place(kProgramBase,
          {addiu(2, 2, 1), addiu(3, 0, 5), break_(), addiu(2, 2, 10), beq(0, 0, -5), nop()});
    StartAt(kProgramBase);
    const std::uint64_t before = TranslatedRuns();
    EXPECT_EQ(Continue().kind, StopKind::GuestBreak);
    EXPECT_EQ(TranslatedRuns(), before + 1);
    Place(kProgramBase, {addiu(2, 2, 100)});  // the loop's first word, already translated
    EXPECT_EQ(Continue().kind, StopKind::GuestBreak);
    EXPECT_EQ(regs[2], 1u + 10u + 100u);
    EXPECT_EQ(TranslatedRuns(), before + 2);
    ASSERT_TRUE(target.AddBreakpoint(kProgramBase + 12));  // where it stands: no run
    EXPECT_EQ(Continue().kind, StopKind::Breakpoint);
    EXPECT_EQ(TranslatedRuns(), before + 2);
}

namespace {

// What the debugger sees at a stop.
struct Seen {
    StopKind kind;
    uint pc, npc, hi, lo, patched;
    std::vector<uint> regs;
    bool operator==(const Seen&) const = default;
};

// A counted loop that calls a function which rewrites its own next word, an ADDIU
// whose immediate grows by one each call.
//   0x00 t3 = base; t0 = 3
//   0x0C loop: t1 += 5; t2 = t1 + 1; jal 0x40; t1 += 2 (delay slot)
//   0x1C t0 -= 1; bne t0, loop; nop; break
//   0x40 t4 = word at 0x4C; t4 += 1; store it back at 0x4C
//   0x4C v0 += 1 (rewritten); jr ra; v1 += 1 (delay slot)
void PlaceSelfModifyingLoop() {
    Place(kProgramBase, {lui(11, kProgramBase >> 16), ori(11, 11, kProgramBase & 0xFFFF),
                         addiu(8, 0, 3), addiu(9, 9, 5), addiu(10, 9, 1), jal(kProgramBase + 0x40),
                         addiu(9, 9, 2), addiu(8, 8, -1), bne(8, 0, -6), nop(), break_()});
    Place(kProgramBase + 0x40, {lw(12, 0x4C, 11), addiu(12, 12, 1), sw(12, 0x4C, 11),
                                addiu(2, 2, 1), jr(31), addiu(3, 3, 1)});
}

}  // namespace

// With breakpoints only, a continue is a translated run that stops at them; every
// stop must show what the stepped run (the interpreter's engine) shows there. Between
// continues the debugger steps over the breakpoint with it removed, as GDB does.
TEST_F(GdbTarget, TranslatedContinueStopsWhereSteppingDoes) {
    if (!TranslatorAvailable()) GTEST_SKIP() << "no translator on this host";
    const struct {
        const char* name;
        std::vector<uint> at;  // offsets from the program's base
    } rows[] = {
        {"straight code, mid-block", {0x10}},
        {"a loop's head, a block's start", {0x0C}},
        {"the delay slot of a jal", {0x18}},
        {"the delay slot of a jr, after the rewritten word", {0x54}},
        {"the rewritten word", {0x4C}},
        {"the store into code, and the jr after the word it rewrites", {0x48, 0x50}},
        {"a call's destination, and the word after its return", {0x40, 0x1C}},
        {"many at once", {0x0C, 0x18, 0x40, 0x4C, 0x54, 0x24}},
        {"a branch, then its delay slot", {0x20, 0x24}},
    };
    const auto run = [&](const std::vector<uint>& At, bool Translated, unsigned Arrival) {
        UseTranslator(Translated);
        TranslateAtArrival(Arrival);
        ClearGuestMemory();
        PlaceSelfModifyingLoop();
        InitCPU();
        PauseCPU();
        StartAt(kProgramBase);
        target.ClearAll();
        for (uint a : At) EXPECT_TRUE(target.AddBreakpoint(kProgramBase + a));
        std::vector<Seen> seen;
        const std::uint64_t runsBefore = TranslatedRuns();
        for (int stops = 0; stops < 40; ++stops) {
            const Stop s = Continue();
            seen.push_back({s.kind, PC, nPC, HI, LO, uRead32(kProgramBase + 0x4C),
                            std::vector<uint>(regs, regs + 32)});
            if (s.kind != StopKind::Breakpoint) break;
            target.RemoveBreakpoint(PC);
            const uint at = PC;
            EXPECT_EQ(Step().kind, StopKind::Step);
            EXPECT_TRUE(target.AddBreakpoint(at));
        }
        // Stopping at the breakpoints did not make the run a stepped one.
        EXPECT_EQ(TranslatedRuns() > runsBefore, Translated);
        return seen;
    };
    for (const auto& row : rows) {
        const auto stepped = run(row.at, false, 2);
        ASSERT_GE(stepped.size(), 2u) << row.name;
        EXPECT_EQ(stepped.back().kind, StopKind::GuestBreak) << row.name;
        for (unsigned arrival : {1u, 2u}) {
            const auto translated = run(row.at, true, arrival);
            ASSERT_EQ(translated.size(), stepped.size()) << row.name << ", arrival " << arrival;
            for (std::size_t i = 0; i < stepped.size(); ++i)
                EXPECT_TRUE(translated[i] == stepped[i])
                    << row.name << ", arrival " << arrival << ", stop " << i << ": pc " << std::hex
                    << translated[i].pc << " against " << stepped[i].pc;
        }
    }
    UseTranslator(true);  // the defaults
    TranslateAtArrival(kDefaultTranslateAt);
}

namespace {

// What a stop shows: the whole register file with the last word executed, and the
// words the program below writes.
struct Looked {
    StopKind kind;
    CpuRegisters registers;
    std::vector<uint> data;
    bool operator==(const Looked&) const = default;
};

void PrintTo(const Looked& L, std::ostream* Os) {
    const CpuRegisters& r = L.registers;
    *Os << "kind " << static_cast<int>(L.kind) << std::hex << " pc " << r.pc << " npc " << r.npc
        << " hi " << r.hi << " lo " << r.lo << " cc " << r.cc << " op " << r.opcode << " data "
        << L.data[0] << " " << L.data[1] << " gpr";
    for (uint g : r.gpr) *Os << " " << g;
    *Os << " fpr";
    for (uint f : r.fpr) *Os << " " << f;
}

Looked LookAt(StopKind Kind) {
    return {Kind, SaveRegisters(), {uRead32(kData), uRead32(kData + 4)}};
}

// Twenty turns of an inner loop of a0 turns, a call and a SYSCALL, with stores,
// HI/LO and floating-point work on the way:
//   0x00 s0 = kData; s1 = 20
//   0x0C turn: t0 = a0
//   0x10 inner: t0 -= 1; bne t0, inner; t1 += t0 (delay slot)
//   0x1C jal 0x40; store s1 at s0 (delay slot); syscall 7
//   0x28 s1 -= 1; bne s1, turn; mult s1, t1 (delay slot); break
//   0x40 t2 = word at s0; f4 = float(t2); f6 += f4; cc = f4 < f6; jr ra; store t1 (slot)
void PlaceTurns() {
    Place(kProgramBase,
          {lui(16, kData >> 16), ori(16, 16, kData & 0xFFFF), addiu(17, 0, 20), addu(8, 4, 0),
           addiu(8, 8, -1), bne(8, 0, -2), addu(9, 9, 8), jal(kProgramBase + 0x40), sw(17, 0, 16),
           syscall_(7), addiu(17, 17, -1), bne(17, 0, -9), mult(17, 9), break_()});
    Place(kProgramBase + 0x40, {lw(10, 0, 16), mtc1(10, 4), cvt_s_w(4, 4), add_s(6, 6, 4),
                                c_lt_s(4, 6), jr(31), sw(9, 4, 16)});
}

}  // namespace

// With --reverse, a continue with breakpoints is a counted run that stops at them
// (translated where the translator is in use) and a reverse-continue executes the
// segments before again the same way; each stop must show what the stepped run
// without a history shows at that hit, forward and backward, and going back prints
// none of the SYSCALLs' lines again. The inner loop's length sets how many
// segments the history has (an interval is at least 65536 instructions until the
// speed is measured) and how often a breakpoint in it is hit. The first and the
// last few hits are looked at.
TEST_F(GdbTarget, RecordedRunsStopWhereSteppingDoes) {
    const struct {
        const char* name;
        std::vector<uint> at;  // offsets from the program's base
        uint inner;
    } rows[] = {
        {"the first instruction, reached again only from the end of history", {0x00}, 4000},
        {"inside a translated block, hit many times", {0x14}, 300},
        {"a loop's head, hit many times", {0x10}, 300},
        {"the delay slots of a jal and of a bne", {0x20, 0x30}, 4000},
        {"on a SYSCALL and after one", {0x24, 0x28}, 4000},
        {"a jr's delay slot, a store", {0x58}, 4000},
        {"many at once", {0x00, 0x14, 0x20, 0x48, 0x58}, 300},
    };
    constexpr std::size_t kLooked = 5;
    const auto start = [&](const std::vector<uint>& At, uint Inner) {
        ZeroMemory(kData, 8);  // all the program writes
        PlaceTurns();
        InitCPU();
        PauseCPU();
        StartAt(kProgramBase);
        OpCode = 0;  // no word executed yet
        regs[4] = Inner;
        target.ClearAll();
        for (uint a : At) EXPECT_TRUE(target.AddBreakpoint(kProgramBase + a));
    };
    // Over the breakpoint at PC with it removed, as GDB steps over one.
    const auto stepOver = [&] {
        const uint at = PC;
        target.RemoveBreakpoint(at);
        EXPECT_EQ(Step().kind, StopKind::Step);
        EXPECT_TRUE(target.AddBreakpoint(at));
    };
    for (const auto& row : rows) {
        // Every hit, stepped by the interpreter with no history. Each run's lines are
        // held back, and so are the failures' until its output is taken.
        UseTranslator(false);
        start(row.at, row.inner);
        testing::internal::CaptureStdout();
        std::vector<Looked> hits;
        Looked end{StopKind::Step, {}, {}};
        for (;;) {
            const Stop s = Continue();
            if (s.kind != StopKind::Breakpoint) {
                end = LookAt(s.kind);
                break;
            }
            hits.push_back(LookAt(s.kind));
            stepOver();
        }
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(end.kind, StopKind::GuestBreak) << row.name;
        ASSERT_FALSE(hits.empty()) << row.name;
        const std::pair<bool, unsigned> engines[] = {
            {false, 1}, {true, 1}, {true, kDefaultTranslateAt}};
        for (const auto& [translated, arrival] : engines) {
            if (translated && !TranslatorAvailable()) continue;
            const std::string where = std::string(row.name) +
                                      (translated ? ", translated at arrival " : ", interpreted") +
                                      (translated ? std::to_string(arrival) : "");
            UseTranslator(translated);
            TranslateAtArrival(arrival);
            start(row.at, row.inner);
            target.EnableHistory(64u << 20);
            const std::uint64_t runsBefore = TranslatedRuns();
            // The first hits, then the end with the breakpoints removed for the rest.
            testing::internal::CaptureStdout();
            std::vector<Looked> forward;
            for (std::size_t n = 0; n < hits.size() && n < kLooked; ++n) {
                forward.push_back(LookAt(Continue().kind));
                stepOver();
            }
            if (forward.size() < hits.size()) target.ClearAll();
            const Looked atEnd = LookAt(Continue().kind);
            const bool ranTranslated = TranslatedRuns() > runsBefore;
            for (uint a : row.at) target.AddBreakpoint(kProgramBase + a);
            testing::internal::GetCapturedStdout();
            // Back to the last hits (past the first of all to the begin), then forward
            // again over recorded history, to the next hit or the end.
            testing::internal::CaptureStdout();
            std::vector<Looked> backward;
            for (std::size_t n = 0; n < hits.size() && n < kLooked; ++n)
                backward.push_back(LookAt(ResumeBack().kind));
            const StopKind pastFirst =
                backward.size() == hits.size() ? ResumeBack().kind : StopKind::HistoryBegin;
            const uint pcPastFirst = PC;
            const std::size_t next = hits.size() - backward.size() + 1;
            if (backward.size() < hits.size()) stepOver();
            const Looked again = LookAt(Continue().kind);
            const std::string printed = testing::internal::GetCapturedStdout();
            target.EndHistory();

            for (std::size_t n = 0; n < forward.size(); ++n)
                EXPECT_EQ(forward[n], hits[n]) << where << ", hit " << n;
            EXPECT_EQ(atEnd, end) << where;
            EXPECT_EQ(ranTranslated, translated) << where;
            for (std::size_t n = 0; n < backward.size(); ++n)
                EXPECT_EQ(backward[n], hits[hits.size() - 1 - n])
                    << where << ", back to hit " << hits.size() - 1 - n;
            if (backward.size() == hits.size()) {
                EXPECT_EQ(pastFirst, StopKind::HistoryBegin) << where;
                EXPECT_EQ(pcPastFirst, kProgramBase) << where;
                EXPECT_EQ(again, hits[0]) << where;
            } else {
                EXPECT_EQ(again, next < hits.size() ? hits[next] : end) << where;
            }
            EXPECT_EQ(printed, "") << where << ": going back printed again";
        }
    }
    UseTranslator(true);  // the defaults
    TranslateAtArrival(kDefaultTranslateAt);
}

// A run after the debugging (a detach, or a target gone) stops at no breakpoint of
// the last continue: the loop passes its head twice more on its way to the BREAK.
TEST_F(GdbTarget, RunsAfterTheDebuggingStopAtNoBreakpoint) {
    for (bool destroyed : {false, true}) {
        PlaceSelfModifyingLoop();
        StartAt(kProgramBase);
        std::optional<DebugTarget> scoped;
        if (destroyed) scoped.emplace();
        DebugTarget& t = destroyed ? *scoped : target;  // the fixture's outlives the run
        ASSERT_TRUE(t.AddBreakpoint(kProgramBase + 0x0C));
        EXPECT_EQ(t.Resume(false, Quiet).kind, StopKind::Breakpoint);
        if (destroyed)
            scoped.reset();
        else
            t.ClearAll();
        LastPause = {};
        ASSERT_NE(RunCPU(), kThreadStartFailed);
        ASSERT_TRUE(WaitUntil([] { return CPUStopped.load(); }));
        EXPECT_EQ(LastPause.cause, PauseCause::Break) << destroyed;
    }
}

// The BREAK before the loop shows that a guest stop of an earlier run is not taken
// for one of this run.
TEST_F(GdbTarget, InterruptEndsFreeAndSteppedRuns) {
    Place(kProgramBase, {break_(), beq(0, 0, -1), nop()});  // then an endless loop
    // Free, with a breakpoint never reached (translated where the translator is in
    // use), and stepped for a watchpoint.
    for (int stepped : {0, 1, 2}) {
        target.ClearAll();
        if (stepped == 1) {
            ASSERT_TRUE(target.AddBreakpoint(kProgramBase + 0x100));
        }
        if (stepped == 2) {
            ASSERT_TRUE(target.AddWatch(WatchKind::Write, kData, 4));
        }
        StartAt(kProgramBase);
        ASSERT_EQ(Continue().kind, StopKind::GuestBreak);
        std::atomic<int> polls{0};
        const Stop s = target.Resume(
            false, [&](int) { return ++polls > 3 ? PollResult::Interrupt : PollResult::Nothing; });
        EXPECT_EQ(s.kind, StopKind::Interrupt) << stepped;
        EXPECT_TRUE(CPUStopped.load());
        EXPECT_EQ(GetCPUState(), 2);
        EXPECT_TRUE(PC == kProgramBase + 4 || PC == kProgramBase + 8);
    }
}

// An interrupt the debugger sends just as the guest pauses itself must not hide
// the guest's stop: the poll below sees it only once the guest has stopped.
TEST_F(GdbTarget, InterruptThatCrossesTheGuestsStopIsDropped) {
    const struct {
        uint pausing;
        StopKind kind;
    } rows[] = {{break_(), StopKind::GuestBreak}, {teq(0, 0), StopKind::GuestTrap}};
    for (const auto& row : rows) {
        // A countdown long enough for the run to be polled, then the pausing word.
        Place(kProgramBase, {lui(8, 0x100), addiu(8, 8, -1), bne(8, 0, -2), nop(), row.pausing});
        StartAt(kProgramBase);
        const Stop s = target.Resume(false, [](int) {
            WaitUntil([] { return CPUStopped.load(); });
            return PollResult::Interrupt;
        });
        EXPECT_EQ(s.kind, row.kind);
        EXPECT_EQ(PC, kProgramBase + 20);
    }
}

// With no debugger connecting, --gdb-wait ends the runner with a line of its own.
TEST(GdbServer, GdbWaitBoundsTheWaitForTheDebugger) {
    const std::string image = WriteTemp(Words({break_()}), ".bin");
    const RunResult r = RunTool("--gdb 0 --gdb-wait 0.2 --raw " + Quoted(image));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("no debugger connected within 0.2 seconds (--gdb-wait)"),
              std::string::npos)
        << r.err;
    RunOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions({"--gdb", "0", "--gdb-wait", "0", "img"}, o, error));
    EXPECT_NE(error.find("--gdb-wait wants a number of seconds"), std::string::npos) << error;
}

TEST_F(GdbTarget, RegistersInGdbNumbering) {
    WriteGdbRegister(0, 5);
    WriteGdbRegister(4, 0x1234);
    WriteGdbRegister(33, 1);  // lo
    WriteGdbRegister(34, 2);  // hi
    WriteGdbRegister(32, 9);  // status: not modelled
    WriteGdbRegister(40, 0x3F800000);
    WriteGdbRegister(70, 1);
    EXPECT_EQ(ReadGdbRegister(0), 0u);
    EXPECT_EQ(ReadGdbRegister(4), 0x1234u);
    EXPECT_EQ(LO, 1u);
    EXPECT_EQ(HI, 2u);
    EXPECT_EQ(ReadGdbRegister(32), 0u);
    EXPECT_EQ(regsf[2], 1.0f);
    EXPECT_EQ(ReadGdbRegister(70), 1u);
    EXPECT_EQ(ReadGdbRegister(71), 0u);
    PC = 0x08000010;
    nPC = 0x08000100;
    WriteGdbRegister(kGdbPc, 0x08000010);
    EXPECT_EQ(nPC, 0x08000100u);
    WriteGdbRegister(kGdbPc, 0x08000020);
    EXPECT_EQ(nPC, 0x08000024u);
}
