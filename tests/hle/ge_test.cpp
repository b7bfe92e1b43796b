// sceGe_user: the queue runs lists at once up to their stall, holds the lists behind
// a stalled one, runs the callbacks with their arguments, and saves its state.
#include "hle/ge.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/gpu.h"
#include "core/gpu/commands.h"
#include "core/memory.h"
#include "hle/kernel/kernel.h"
#include "hle/services.h"

namespace {

// Small display lists are written into guest memory, queued through the hle calls, and judged by
// three traces: the list's status, the callbacks collected in calls, and the last fog colour word
// the GPU kept. As a list runs inside the call that queues or releases it, results can be read on
// the next line without waiting. The fog colour's low byte tells which list wrote last, which is
// how the order of lists is proved. The GeQueue tests replace the handler runner with Record,
// while the GeHandlers test runs real guest code.
constexpr uint kA = 0x08100000, kB = 0x08110000, kCallbackData = 0x08120000;

struct Call {
    uint function, a0, a1;
};
std::vector<Call> calls;
// Takes the place of guest code, so a test sees which handler would run and with what arguments.
// The fourth argument is dropped. The vector outlives each test, hence the clear in SetUp.
void Record(uint f, uint a0, uint a1, uint) { calls.push_back({f, a0, a1}); }

// The command fills the top byte and the argument the low 24 bits. The argument is not masked, so
// a larger one would corrupt the command. Command 0xCA with argument 2 gives 0xCA000002.
void Word(uint at, uint cmd, uint arg = 0) { uWrite32(at, cmd << 24 | arg); }

class GeQueue : public testing::Test {
   protected:
    void SetUp() override {
        hle::ResetGe();
        calls.clear();
        hle::SetGeHandlerRunner(&Record);
        // Callbacks: signal 0x1000 (arg 0x11), finish 0x2000 (arg 0x22).
        uWrite32(kCallbackData, 0x1000);
        uWrite32(kCallbackData + 4, 0x11);
        uWrite32(kCallbackData + 8, 0x2000);
        uWrite32(kCallbackData + 12, 0x22);
    }
    void TearDown() override { hle::SetGeHandlerRunner(nullptr); }
};

TEST_F(GeQueue, AListRunsToItsStallAndOnWhenTheStallMoves) {
    Word(kA, GE_FOG_COLOUR, 1);
    Word(kA + 4, GE_FOG_COLOUR, 2);
    Word(kA + 8, GE_FINISH, 7);
    Word(kA + 12, GE_END);
    const int cb = hle::GeSetCallback(kCallbackData);
    // Queued through the uncached mirror with the stall at its start, as the SDK does.
    const int id = hle::GeListEnQueue(0x40000000 | kA, 0x40000000 | kA, cb, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(hle::GeListSync(id, 1), hle::kGeListStalled);
    // Zero is the value after the reset, so not even the first word has run.
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR), 0u);
    // The stall address is exclusive: with it at kA + 4 only the word at kA runs, leaving colour 1
    // and not 2.
    EXPECT_EQ(hle::GeListUpdateStallAddr(id, 0x40000000 | (kA + 4)), 0);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 1u);
    EXPECT_EQ(hle::GeDrawSync(1), hle::kGeListStalled);
    EXPECT_TRUE(calls.empty());
    // One word past END, so nothing holds the list any more and FINISH at kA + 8 is reached for
    // the first time.
    EXPECT_EQ(hle::GeListUpdateStallAddr(id, 0x40000000 | (kA + 16)), 0);
    EXPECT_EQ(hle::GeListSync(id, 0), hle::kGeListCompleted);
    EXPECT_EQ(hle::GeDrawSync(0), hle::kGeListCompleted);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, 0x2000u);
    // The first argument comes from the FINISH word itself, the second from the last word of the
    // callback data.
    EXPECT_EQ(calls[0].a0, 7u);
    EXPECT_EQ(calls[0].a1, 0x22u);
}

TEST_F(GeQueue, AStalledListHoldsTheListsBehindIt) {
    Word(kA, GE_FOG_COLOUR, 1);
    Word(kA + 4, GE_END);
    Word(kB, GE_FOG_COLOUR, 2);
    Word(kB + 4, GE_END);
    // A stall equal to the start keeps the list from running at all; -1 gives it no callbacks.
    const int a = hle::GeListEnQueue(kA, kA, -1, 0);
    const int b = hle::GeListEnQueue(kB, 0, -1, 0);
    EXPECT_EQ(hle::GeListSync(b, 1), hle::kGeListQueued);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR), 0u);
    // A stall of 0 means none. This one call finishes a and then starts b, which had no stall of
    // its own.
    hle::GeListUpdateStallAddr(a, 0);
    EXPECT_EQ(hle::GeListSync(a, 1), hle::kGeListCompleted);
    EXPECT_EQ(hle::GeListSync(b, 1), hle::kGeListCompleted);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 2u);  // b ran after a
}

TEST_F(GeQueue, EnQueueHeadRunsBeforeListsNotStarted) {
    Word(kA, GE_FOG_COLOUR, 1);
    Word(kA + 4, GE_END);
    Word(kB, GE_FOG_COLOUR, 2);
    Word(kB + 4, GE_END);
    hle::GeBreak(0, 0);  // hold the queue while both go in
    const int a = hle::GeListEnQueue(kA, 0, -1, 0);
    const int b = hle::GeListEnQueueHead(kB, 0, -1, 0);
    EXPECT_EQ(hle::GeDrawSync(1), hle::kGeListQueued);
    hle::GeContinue();
    EXPECT_EQ(hle::GeListSync(a, 1), hle::kGeListCompleted);
    EXPECT_EQ(hle::GeListSync(b, 1), hle::kGeListCompleted);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 1u);  // a last
}

TEST_F(GeQueue, SignalRunsItsHandlerAndTheListGoesOn) {
    Word(kA, GE_SIGNAL, 0x01'0055);
    // An END that follows a SIGNAL does not end the list: the fog colour after it must still be
    // set.
    Word(kA + 4, GE_END);
    Word(kA + 8, GE_FOG_COLOUR, 3);
    Word(kA + 12, GE_FINISH, 0);
    Word(kA + 16, GE_END);
    const int id = hle::GeListEnQueue(kA, 0, hle::GeSetCallback(kCallbackData), 0);
    EXPECT_EQ(hle::GeListSync(id, 1), hle::kGeListCompleted);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, 0x1000u);
    // Only the low 16 bits of the signal's argument reach the handler: 0x010055 arrives as 0x55.
    EXPECT_EQ(calls[0].a0, 0x55u);
    EXPECT_EQ(calls[0].a1, 0x11u);
    EXPECT_EQ(calls[1].function, 0x2000u);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 3u);
}

TEST_F(GeQueue, BadIdsAndDequeue) {
    EXPECT_EQ(uint(hle::GeListSync(5, 0)), hle::kGeErrorInvalidId);
    EXPECT_EQ(uint(hle::GeListUpdateStallAddr(-1, 0)), hle::kGeErrorInvalidId);
    EXPECT_EQ(uint(hle::GeUnsetCallback(3)), hle::kGeErrorInvalidId);
    // Two bytes off a word boundary, so the list address is refused.
    EXPECT_EQ(uint(hle::GeListEnQueue(kA + 2, 0, -1, 0)), hle::kGeErrorInvalidValue);
    Word(kA, GE_END);
    Word(kB, GE_FOG_COLOUR, 9);
    Word(kB + 4, GE_END);
    const int a = hle::GeListEnQueue(kA, kA, -1, 0);
    const int b = hle::GeListEnQueue(kB, 0, -1, 0);
    EXPECT_EQ(hle::GeListDeQueue(a), 0);  // b runs now
    EXPECT_EQ(hle::GeListSync(b, 1), hle::kGeListCompleted);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 9u);
    EXPECT_EQ(uint(hle::GeListDeQueue(b)), hle::kGeErrorInvalidId);  // already ended
}

TEST_F(GeQueue, AFaultingListEndsAndTheQueueGoesOn) {
    Word(kA, GE_BASE, 0x0F0000);
    // BASE supplies the address bits above the jump's 24: 0x0F000000 with 0xFFFFF0 gives
    // 0x0FFFFFF0, beyond the end of main memory.
    Word(kA + 4, GE_JUMP, 0xFFFFF0);
    Word(kB, GE_FOG_COLOUR, 4);
    Word(kB + 4, GE_END);
    // The capture must begin before the list is queued, because the fault is reported during that
    // call.
    testing::internal::CaptureStdout();
    const int a = hle::GeListEnQueue(kA, 0, -1, 0);
    const int b = hle::GeListEnQueue(kB, 0, -1, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("outside memory"), std::string::npos);
    EXPECT_EQ(hle::GeListSync(a, 1), hle::kGeListCompleted);
    EXPECT_EQ(hle::GeListSync(b, 1), hle::kGeListCompleted);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 4u);
}

TEST_F(GeQueue, ContextAndStateRoundTrip) {
    Word(kA, GE_FOG_COLOUR, 0x42);
    Word(kA + 4, GE_WORLD_NUMBER, 2);
    // Matrix data carries the upper 24 bits of a float. 3.0f is 0x40400000, whose low byte is
    // zero, so 0x404000 restores it exactly. The number 2 set before makes it element m[2].
    Word(kA + 8, GE_WORLD_DATA, std::bit_cast<uint>(3.0f) >> 8);
    Word(kA + 12, GE_END);
    Word(kB, GE_END);
    hle::GeListEnQueue(kA, 0, -1, 0);
    const int stalled = hle::GeListEnQueue(kB, kB, -1, 0);
    hle::GeSaveContext(0x08130000);
    const std::vector<ubyte> saved = hle::SaveGe();
    // The reset clears the GPU's registers but not guest memory, where the context was saved.
    hle::ResetGe();
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR), 0u);
    hle::GeRestoreContext(0x08130000);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 0x42u);
    float m[12];
    GeGetMatrix(8, m);
    EXPECT_EQ(m[2], 3.0f);
    // Reset again, so that the colour checked below can come only from the loaded state and not
    // from the restored context.
    hle::ResetGe();
    ASSERT_TRUE(hle::LoadGe(saved));
    EXPECT_EQ(hle::GeListSync(stalled, 1), hle::kGeListStalled);
    EXPECT_EQ(GeGetCommand(GE_FOG_COLOUR) & 0xFF, 0x42u);
    std::vector<ubyte> bad = saved;
    bad.pop_back();
    EXPECT_FALSE(hle::LoadGe(bad));
}

TEST(GeHandlers, AFinishCallbackRunsOnTheGuestAndLeavesTheCallersRegisters) {
    hle::ResetKernel();
    hle::ResetGe();
    hle::SetGeHandlerRunner(nullptr);
    // The handler stores its first argument at its second, and clobbers v0 and sp.
    const uint code = 0x08900000, out = 0x08910000;
    uWrite32(code, 0xACA40000);       // sw a0, 0(a1)
    uWrite32(code + 4, 0x241D0000);   // addiu sp, zero, 0
    uWrite32(code + 8, 0x03E00008);   // jr ra
    // This sits in the delay slot of jr, so it still executes before the handler returns.
    uWrite32(code + 12, 0x24020005);  // addiu v0, zero, 5
    uWrite32(kCallbackData, 0);
    uWrite32(kCallbackData + 8, code);
    uWrite32(kCallbackData + 12, out);
    uWrite32(out, 0);
    Word(kA, GE_FINISH, 0x77);
    Word(kA + 4, GE_END);
    // Marker values in the registers a handler call disturbs: v0 and sp by the handler's own code,
    // ra by the call's return address.
    regs[2] = 0x1234, regs[29] = 0x09FF0000, regs[31] = 0x08804444;
    const int id = hle::GeListEnQueue(kA, 0, hle::GeSetCallback(kCallbackData), 0);
    EXPECT_EQ(hle::GeListSync(id, 1), hle::kGeListCompleted);
    EXPECT_EQ(uRead32(out), 0x77u);
    EXPECT_EQ(regs[2], 0x1234u);
    EXPECT_EQ(regs[29], 0x09FF0000u);
    EXPECT_EQ(regs[31], 0x08804444u);

    // A handler that never returns is stopped with a line, and the caller goes on.
    uWrite32(code, 0x1000FFFF);  // b . (to itself)
    uWrite32(code + 4, 0);
    testing::internal::CaptureStdout();
    // Callback id 0 is the set registered above, the first since the reset. Its handler address
    // still holds, as the code was rewritten in place.
    hle::GeListEnQueue(kA, 0, 0, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("did not return"), std::string::npos);
    EXPECT_EQ(regs[2], 0x1234u);
}

TEST_F(GeQueue, TheDumpHoldsTheListsOfItsFrameOnly) {
    const std::string path = testing::TempDir() + "ge_dump.txt";
    hle::SetGeListDump(1, path);
    Word(kA, GE_FOG_COLOUR, 1);
    Word(kA + 4, GE_END);
    Word(kB, GE_TEX_ENV_COLOUR, 2);
    Word(kB + 4, GE_END);
    hle::GeListEnQueue(kA, 0, -1, 0);  // frame 0
    hle::GeVblank();
    hle::GeListEnQueue(kB, 0, -1, 0);  // frame 1
    // This ends frame 1, the one asked for; the list queued afterwards must not appear in the
    // file.
    hle::GeVblank();
    hle::GeListEnQueue(kA, 0, -1, 0);  // frame 2
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "list 1 at 0x08110000, stall 0x00000000\n"
              "0x08110000 CA000002 TEX_ENV_COLOUR r=2 g=0 b=0\n"
              "0x08110004 0C000000 END 0x000000\n");
    EXPECT_TRUE(hle::FinishGeListDump());  // written already
    // Frame 9 is never reached, so finishing the dump has to fail and say why.
    hle::SetGeListDump(9, path);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(hle::FinishGeListDump());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ended before frame 9"),
              std::string::npos);
}

TEST(GeServices, TheTableHoldsTheListCalls) {
    for (const char* name : {"sceGeListEnQueue", "sceGeListUpdateStallAddr", "sceGeListSync",
                             "sceGeDrawSync", "sceGeSetCallback", "sceGeEdramGetAddr"})
        EXPECT_NE(FindService("sceGe_user", NidOf(name)), nullptr) << name;
    // A fixed value checks the hash itself, which lookups by NidOf could not do if the table were
    // built with the same function.
    EXPECT_EQ(NidOf("sceGeListEnQueue"), 0xAB49E76Au);
}

}  // namespace
