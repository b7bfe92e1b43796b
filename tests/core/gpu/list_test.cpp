// The display-list processor: walking, stall, the ends of a list, jumps and calls,
// addresses, the budget, hostile lists, the register file and saved states.
#include <gtest/gtest.h>

#include "ge_lists.h"

using namespace ge_test;

namespace {

// Runs small hand-written lists through the engine and judges them by how they stop and by what
// they leave in the registers and matrices. Each test resets the engine first, because its
// registers outlive a list. Fog colour and texture environment colour serve as markers: the value
// left in them tells which words ran, and in what order. RunList starts a new GeList each time, so
// tests that resume a list or look at its depth keep their own and pass it to GeRun. Tests of
// faults also capture standard output, where the reason is printed.
TEST(GeList, EveryCommandIsStoredWhateverItDoes) {
    GeReset();
    ListWriter w;
    // Every command number but the ones that move the list or end it.
    for (uint c = 0; c < 256; ++c) {
        if (c == GE_JUMP || c == GE_CALL || c == GE_RET || c == GE_END || c == GE_PRIM ||
            c == GE_BJUMP || c == GE_BASE || c == GE_SIGNAL || c == GE_TRANSFER_START ||
            c == GE_LOAD_CLUT)
            continue;
        // The number is repeated in the argument so that no two words are alike: command 0xFF must
        // read back as 0xFF1000FF.
        w.Cmd(c, 0x100000 | c);
    }
    w.Cmd(GE_END);
    EXPECT_EQ(RunList(w).stop, GeStop::Finish);  // FINISH came before the END
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR), uint(GE_FOG_COLOUR) << 24 | 0x100000 | GE_FOG_COLOUR);
    // 0xFF is the last word before END, so finding it stored shows that FINISH did not halt the
    // walk.
    EXPECT_EQ(GeGetCommand(0xFF), 0xFF1000FFu);
    EXPECT_EQ(GeGetCommand(GE_END), uint(GE_END) << 24);
}

TEST(GeList, StallStopsBeforeTheStallAddressAndResumesWhenItMoves) {
    GeReset();
    ListWriter w;
    w.Cmd(GE_FOG_COLOUR, 1).Cmd(GE_FOG_COLOUR, 2).Cmd(GE_FOG_COLOUR, 3).Cmd(GE_END);
    // One GeList serves all the runs, since its pc remembers where the last one stopped.
    GeList l;
    l.pc = w.start();
    // Two words of four bytes lie before the stall, so fog colours 1 and 2 run and 3 waits.
    l.stall = w.start() + 8;
    EXPECT_EQ(GeRun(l).stop, GeStop::Stall);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 2u);
    EXPECT_EQ(GeRun(l).stop, GeStop::Stall);  // nothing moved: nothing runs
    l.stall = 0x40000000 | (w.start() + 12);  // the uncached mirror names the same word
    EXPECT_EQ(GeRun(l).stop, GeStop::Stall);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 3u);
    // A stall of zero means none. The list then reaches END with no FINISH before it, which gives
    // Done, not Finish.
    l.stall = 0;
    EXPECT_EQ(GeRun(l).stop, GeStop::Done);
}

TEST(GeList, ListsRunFromTheUncachedMirror) {
    GeReset();
    ListWriter w;
    w.Cmd(GE_FOG_COLOUR, 7).Finish();
    GeList l;
    l.pc = 0x40000000 | w.start();
    const GeOutcome o = GeRun(l);
    EXPECT_EQ(o.stop, GeStop::Finish);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 7u);
}

TEST(GeList, FinishEndAndSignalBehaviours) {
    struct Case {
        const char* name;
        uint signal;  // SIGNAL's argument, 0 for FINISH
        GeStop stop;
        uint arg;
    };
    // SIGNAL's argument holds the behaviour in bits 16-23 and the value handed back in the low 16:
    // 0x01'0042 is behaviour 1 with 0x42.
    const Case cases[] = {
        {"finish", 0, GeStop::Finish, 0x1234},
        {"signal, handler then go on", 0x01'0042, GeStop::Signal, 0x42},
        {"signal, continue", 0x02'0043, GeStop::Signal, 0x43},
        {"signal, pause", 0x03'0044, GeStop::Pause, 0x44},
    };
    for (const Case& c : cases) {
        GeReset();
        ListWriter w;
        if (c.signal)
            w.Cmd(GE_SIGNAL, c.signal).Cmd(GE_END).Cmd(GE_FOG_COLOUR, 9).Cmd(GE_END);
        else
            w.Cmd(GE_FINISH, 0x1234).Cmd(GE_END);
        GeList l;
        l.pc = w.start();
        const GeOutcome o = GeRun(l);
        EXPECT_EQ(o.stop, c.stop) << c.name;
        EXPECT_EQ(o.arg, c.arg) << c.name;
        if (c.signal) {
            // The same GeList goes on after the END that closed the signal, so fog 9 runs and the
            // plain END gives Done.
            EXPECT_EQ(GeRun(l).stop, GeStop::Done) << c.name;
            EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 9u) << c.name;
        }
    }
}

TEST(GeList, SignalJumpCallAndReturn) {
    GeReset();
    // main: signal-call sub; fog 1; end.   sub: fog 2; signal-return.
    const uint sub = kList + 0x1000;
    ListWriter m;
    // The target is split over the pair: SIGNAL carries the upper half, 0x0810, and END the lower,
    // 0x1000. The call returns to the word after that END.
    m.Cmd(GE_SIGNAL, 0x11'0000 | (sub >> 16)).Cmd(GE_END, sub & 0xFFFF);
    m.Cmd(GE_FOG_COLOUR, 1).Cmd(GE_END);
    ListWriter s(sub);
    s.Cmd(GE_FOG_COLOUR, 2).Cmd(GE_TEX_ENV_COLOUR, 5).Cmd(GE_SIGNAL, 0x12'0000).Cmd(GE_END);
    // Calls, returns and jumps by signal are followed within one run, so no Signal stop reaches
    // the caller.
    EXPECT_EQ(RunList(m).stop, GeStop::Done);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 1u);
    EXPECT_EQ(GeGetCommand(GE_TEX_ENV_COLOUR) & 0xFFFFFF, 5u);

    GeReset();
    ListWriter j;
    // Fog 1 lies right after the jump and must be skipped. If it ran, the register would not hold
    // the target's 3.
    j.Cmd(GE_SIGNAL, 0x10'0000 | (sub >> 16)).Cmd(GE_END, sub & 0xFFFF).Cmd(GE_FOG_COLOUR, 1);
    ListWriter t(sub);
    t.Cmd(GE_FOG_COLOUR, 3).Cmd(GE_END);
    EXPECT_EQ(RunList(j).stop, GeStop::Done);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 3u);
}

TEST(GeList, JumpCallReturnWithBaseAndOffset) {
    GeReset();
    // A call through BASE and OFFSET_ADDR to a sub-list that sets its own offset;
    // the return brings the caller's offset back, so the jump after it lands right.
    const uint sub = 0x08150000, after = kList + 0x200;
    ListWriter w;
    // The argument is shifted left by eight: 0x000100 becomes 0x10000.
    w.Cmd(GE_OFFSET_ADDR, 0x0001'00);            // offset 0x10000
    w.Cmd(GE_BASE, 0x080000);                    // upper bits 0x08
    w.Cmd(GE_CALL, (sub - 0x10000) & 0xFFFFFF);  // 0x08140000 + offset
    // With the caller's offset this is 0x080F0200 + 0x10000 = 0x08100200. With the sub-list's zero
    // offset it would land at 0x080F0200 instead.
    w.Cmd(GE_JUMP, (after - 0x10000) & 0xFFFFFF);
    ListWriter s(sub);
    s.Cmd(GE_OFFSET_ADDR, 0).Cmd(GE_FOG_COLOUR, 1).Cmd(GE_RET);
    ListWriter a(after);
    a.Cmd(GE_TEX_ENV_COLOUR, 2).Cmd(GE_END);
    EXPECT_EQ(RunList(w).stop, GeStop::Done);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 1u);
    EXPECT_EQ(GeGetCommand(GE_TEX_ENV_COLOUR) & 0xFFFFFF, 2u);
}

TEST(GeList, OriginMakesTheOffsetTheCommandsOwnAddress) {
    GeReset();
    ListWriter w;
    w.Cmd(GE_BASE, 0).Cmd(GE_ORIGIN);  // the ORIGIN word sits at kList + 4
    w.Cmd(GE_JUMP, 0x10);              // to kList + 4 + 0x10
    // Reached only if the jump is not taken. This END is at kList + 0x10, so the target at kList +
    // 0x14 follows directly and overwrites nothing.
    w.Cmd(GE_FOG_COLOUR, 1).Cmd(GE_END);
    ListWriter t(kList + 0x14);
    t.Cmd(GE_FOG_COLOUR, 2).Cmd(GE_END);
    EXPECT_EQ(RunList(w).stop, GeStop::Done);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 2u);
}

TEST(GeList, HostileListsStopWithAFault) {
    struct Case {
        const char* name;
        uint pc;
    };
    // A list that starts outside memory, and one that jumps there.
    GeReset();
    ListWriter j;
    // BASE supplies the upper bits 0x0F, making the target 0x0FFFFFF0.
    j.Cmd(GE_BASE, 0x0F0000).Cmd(GE_JUMP, 0xFFFFF0);
    const Case cases[] = {{"start outside", 0x0C000000},
                          {"jump outside", j.start()},
                          {"start in a video memory mirror", 0x04800000}};
    for (const Case& c : cases) {
        GeList l;
        l.pc = c.pc;
        // The capture must begin before the run, as the message is printed during it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(GeRun(l).stop, GeStop::Fault) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("outside memory"), std::string::npos)
            << c.name;
    }
}

TEST(GeList, CallsDeeperThanTheStackStopTheList) {
    GeReset();
    ListWriter w;
    w.Cmd(GE_BASE, 0x080000).Cmd(GE_CALL, kList & 0xFFFFFF);  // calls itself
    testing::internal::CaptureStdout();
    GeList l;
    l.pc = kList;
    EXPECT_EQ(GeRun(l).stop, GeStop::Fault);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("nest deeper"), std::string::npos);
    // The call that finds the stack full is not counted, so the depth stays at the limit and does
    // not pass it.
    EXPECT_EQ(l.depth, kGeCallDepth);

    ListWriter r;
    r.Cmd(GE_RET);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunList(r).stop, GeStop::Fault);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("RET without a call"), std::string::npos);
}

TEST(GeList, AListThatJumpsIntoItselfMeetsTheFrameBudget) {
    GeReset();
    ListWriter w;
    // The jump goes back to the NOP, so the list circles through two words and never meets an END.
    w.Cmd(GE_BASE, 0x080000).Cmd(GE_NOP).Cmd(GE_JUMP, (kList + 4) & 0xFFFFFF);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunList(w).stop, GeStop::Fault);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("commands in one frame"),
              std::string::npos);
    EXPECT_EQ(GeCommandsExecuted(), kGeFrameBudget);
    // A new frame has its budget again.
    GeNewFrame();
    ListWriter e(kList + 0x100);
    e.Cmd(GE_END);
    EXPECT_EQ(RunList(e).stop, GeStop::Done);
}

TEST(GeList, MatricesLoadFromTheirIndex) {
    GeReset();
    ListWriter w;
    w.Cmd(GE_WORLD_NUMBER, 0);
    // Values 13 and 14 fall past the twelfth entry and must be dropped, without wrapping round to
    // overwrite the first ones.
    for (int i = 0; i < 14; ++i) w.Float(GE_WORLD_DATA, float(i + 1));  // two too many
    w.Cmd(GE_PROJ_NUMBER, 15).Float(GE_PROJ_DATA, 2.0f);
    // Index 95 is the last entry of the last bone matrix: 3 lands there, and 4 has no place left
    // and is dropped.
    w.Cmd(GE_BONE_NUMBER, 12 * 7 + 11).Float(GE_BONE_DATA, 3.0f).Float(GE_BONE_DATA, 4.0f);
    w.Cmd(GE_END);
    RunList(w);
    float m[16];
    // GeGetMatrix takes 7 for bone matrix 7, 8 for world, 9 for view and 10 for projection. It
    // returns the number of floats, or 0 for a number with no matrix.
    ASSERT_EQ(GeGetMatrix(8, m), 12u);
    // Exact comparison works because a command carries the upper 24 bits of a float, and small
    // whole numbers lose nothing in the eight dropped.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], float(i + 1));
    ASSERT_EQ(GeGetMatrix(10, m), 16u);
    EXPECT_EQ(m[15], 2.0f);
    EXPECT_EQ(m[0], 1.0f);  // the rest of the identity
    ASSERT_EQ(GeGetMatrix(7, m), 12u);
    EXPECT_EQ(m[11], 3.0f);
    EXPECT_EQ(GeGetMatrix(12, m), 0u);
}

TEST(GeList, DumpShowsEachCommandDecoded) {
    GeReset();
    ListWriter w;
    w.Cmd(GE_PRIM, 3 << 16 | 3).Cmd(GE_FRAME_BUF_WIDTH, 512).Float(GE_VIEWPORT_X_SCALE, 240.0f);
    w.Cmd(GE_CLEAR_MODE, 0x701).Cmd(0xF5, 0x12).Cmd(GE_END);
    std::string text;
    GeSetDump(&text);
    RunList(w);
    // The engine holds a pointer to a local string, so it is taken away before the string goes out
    // of scope.
    GeSetDump(nullptr);
    // Each line gives address, raw word, name and decoded argument. 240.0f is 0x43700000, whose
    // upper 24 bits follow command 0x42 as 42437000.
    const char* want =
        "0x08100000 04030003 PRIM triangles count=3\n"
        "0x08100004 9D000200 FRAME_BUF_WIDTH width=512 upper=0x00\n"
        "0x08100008 42437000 VIEWPORT_X_SCALE 240\n"
        "0x0810000C D3000701 CLEAR_MODE on colour=1 alpha=1 depth=1\n"
        "0x08100010 F5000012 UNKNOWN_F5 0x000012\n"
        "0x08100014 0C000000 END 0x000000\n";
    EXPECT_EQ(text, want);
}

TEST(GeList, StateRoundTripsThroughBytes) {
    GeReset();
    ListWriter w;
    w.Cmd(GE_FOG_COLOUR, 0x123456).Cmd(GE_VIEW_NUMBER, 3).Float(GE_VIEW_DATA, 5.0f).Cmd(GE_END);
    RunList(w);
    const std::vector<std::uint8_t> saved = GeSaveState();
    // Wipes the registers and matrices, so that what is read after the load can only have come
    // from the saved bytes.
    GeReset();
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR), 0u);
    ASSERT_TRUE(GeLoadState(saved.data(), saved.size()));
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 0x123456u);
    float m[12];
    GeGetMatrix(9, m);
    EXPECT_EQ(m[3], 5.0f);
    // Bytes of another shape are refused and change nothing.
    std::vector<std::uint8_t> bad = saved;
    // One flipped bit in the first byte is enough for a refusal, and so is a length one byte
    // short.
    bad[0] ^= 1;
    EXPECT_FALSE(GeLoadState(bad.data(), bad.size()));
    EXPECT_FALSE(GeLoadState(saved.data(), saved.size() - 1));
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFFFFFF, 0x123456u);
}

}  // namespace
