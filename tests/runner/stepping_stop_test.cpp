// A run that the debugger steps instruction by instruction (a breakpoint is set
// somewhere it never reaches) stops where a plain run stops: at a firing trap or a
// BREAK, with the same PC, nPC, registers and kind of stop, and a trap that does
// not fire is passed by both.
#include <gtest/gtest.h>

#include <array>

#include "asm.h"
#include "cpu_fixture.h"
#include "runner/gdb/target.h"

using namespace asm_;

namespace {

PollResult Quiet(int) { return PollResult::Nothing; }

struct Outcome {
    StopKind kind;
    uint pc, npc;
    std::array<uint, 32> gprs;
};

class SteppedStops : public CpuTest {
   protected:
    void SetUp() override {
        CpuTest::SetUp();
        PauseCPU();
    }

    Outcome Run(bool Stepped) {
        DebugTarget target;
        if (Stepped) {
            EXPECT_TRUE(target.AddBreakpoint(kProgramBase + 0x1000));
        }
        const Stop s = target.Resume(false, Quiet);
        Outcome o{s.kind, PC, nPC, {}};
        for (uint r = 0; r < 32; ++r) o.gprs[r] = regs[r];
        return o;
    }
};

TEST_F(SteppedStops, TrapsAndBreakStopWhereAPlainRunStops) {
    // $4 = 5, $5 = 5, $6 = -1; the trap under test is at +16 after a trap that
    // never fires, and v0 is set after it, so a run that steps past shows.
    const struct {
        const char* name;
        uint word;
        StopKind kind;
    } rows[] = {
        {"tge, equal", tge(4, 5), StopKind::GuestTrap},
        {"tgeu, equal", tgeu(4, 5), StopKind::GuestTrap},
        {"tgeu, all ones above", tgeu(6, 4), StopKind::GuestTrap},
        {"tlt", tlt(6, 4), StopKind::GuestTrap},
        {"tltu", tltu(4, 6), StopKind::GuestTrap},
        {"teq", teq(4, 5), StopKind::GuestTrap},
        {"tne", tne(4, 6), StopKind::GuestTrap},
        {"tgei, equal", tgei(4, 5), StopKind::GuestTrap},
        {"tgeiu, all ones", tgeiu(6, -1), StopKind::GuestTrap},
        {"tlti", tlti(6, 0), StopKind::GuestTrap},
        {"tltiu", tltiu(4, 6), StopKind::GuestTrap},
        {"teqi", teqi(6, -1), StopKind::GuestTrap},
        {"tnei", tnei(4, 4), StopKind::GuestTrap},
        {"break", break_(7), StopKind::GuestBreak},
    };
    for (const auto& row : rows) {
        Outcome runs[2];
        for (bool stepped : {false, true}) {
            Place(kProgramBase, {addiu(4, 0, 5), addiu(5, 0, 5), addiu(6, 0, -1), tltu(4, 5),
                                 row.word, addiu(2, 0, 1), break_()});
            InitCPU();
            StartAt(kProgramBase);
            runs[stepped] = Run(stepped);
        }
        for (const Outcome& o : runs) {
            EXPECT_EQ(o.kind, row.kind) << row.name;
            EXPECT_EQ(o.pc, kProgramBase + 20) << row.name;
            EXPECT_EQ(o.npc, kProgramBase + 24) << row.name;
            EXPECT_EQ(o.gprs[2], 0u) << row.name;
        }
        EXPECT_EQ(runs[0].gprs, runs[1].gprs) << row.name;
    }
}

}  // namespace
