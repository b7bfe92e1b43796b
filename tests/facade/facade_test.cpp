// The core facade: run control and loading as the window drives them, and the
// placeholder texts of the debug queries with the buffer sizes the panes use.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "asm.h"
#include "container.h"
#include "core/loader.h"
#include "corewrapper.h"
#include "cpu_fixture.h"
#include "skip.h"
#include "tools/thread.h"

namespace {

using namespace asm_;
using Members = std::array<std::string, 8>;

// Runs the action with stdout redirected and returns only what it printed. Google Test allows one
// stdout capture at a time, so an action must not start its own, and a test that captured by hand
// must end that capture before calling this. Results other than the text come back through
// variables the lambda holds by reference.
std::string Captured(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// A loadable container in a private working folder.
class Facade : public CpuTest {
   protected:
    // The base set-up runs first. The loaded flag is cleared so that each test begins with no file
    // loaded, whatever ran before it. Only member 6 of the container has content, the ELF header;
    // the other seven stay empty.
    void SetUp() override {
        CpuTest::SetUp();
        FileLoaded = false;
        Members members{};
        members[6] = ElfHeader();
        WriteBytes("game.pbp", Container(members));
    }
    // Constructed with the fixture, before SetUp runs, so the relative file names used there and
    // in the tests resolve inside it.
    ScopedWorkDir dir;
};

TEST_F(Facade, StartWithoutALoadedFileLeavesTheCpuAlone) {
    // Starts as true so that the later check for false can only pass if PSPStart really returned
    // false.
    bool started = true;
    EXPECT_EQ(Captured([&] { started = PSPStart(); }),
              "EVENT : Starting PSP\nERROR : No Rom Loaded\n");
    EXPECT_FALSE(started);
    EXPECT_EQ(GetCPUState(), 0);
    EXPECT_TRUE(CPUStopped.load());
}

TEST_F(Facade, PauseRefusedUnlessRunning) {
    // The first turn uses the state the fixture leaves, the second a CPU already paused; neither
    // counts as running.
    for (const bool paused : {false, true}) {
        if (paused) PauseCPU();
        const int state = GetCPUState();
        bool result = false;
        EXPECT_EQ(Captured([&] { result = PSPPause(); }),
                  "ERROR : Cannot pause CPU. CPU not running\n");
        // A refused pause still returns true, so the return value does not tell a caller whether
        // anything was paused; only the printed line does.
        EXPECT_TRUE(result);
        EXPECT_EQ(GetCPUState(), state);
    }
}

TEST_F(Facade, LoadFileTreatsEveryFileAsAContainer) {
    WriteBytes("game.elf", ElfHeader());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LoadFile("game.pbp"));
    EXPECT_TRUE(GetLoaded());
    EXPECT_FALSE(LoadFile("game.elf"));
    // A failed load also withdraws the flag set by the earlier successful one.
    EXPECT_FALSE(GetLoaded());
    EXPECT_FALSE(LoadFile("missing.pbp"));
    const Strings lines = Lines(testing::internal::GetCapturedStdout());
    // Three loads give two container lines: one for game.pbp and one for the bare ELF, which is
    // tried as a container and fails. The missing file adds none. The single ELF line comes from
    // the member inside game.pbp.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EVENT : Preparing PBP-File"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EVENT : Preparing ELF-File"), 1);
}

// Start and resume never put a second CPU thread on the guest state; after a
// pause, one new thread carries on.
TEST_F(Facade, StartAndResumeWhileRunningAreRefused) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadFile("game.pbp"));
    testing::internal::GetCapturedStdout();

    const std::string refusal = "ERROR : Cannot start CPU. CPU already running\n";
    bool result = false;
    EXPECT_EQ(Captured([&] { result = PSPStart(); }),
              "EVENT : Starting PSP\nEVENT : CPU-Thread created successfully.\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(GetCPUState(), 1);
    // Kept to show that the two refused calls below did not replace the running thread.
    const uintptr_t thread = CPUThread.load();

    EXPECT_EQ(Captured([&] { result = PSPStart(); }), "EVENT : Starting PSP\n" + refusal);
    EXPECT_FALSE(result);
    EXPECT_EQ(Captured([&] { result = PSPResume(); }), "EVENT : Resuming CPU activity\n" + refusal);
    // Unlike PSPStart, which returns false when refused, PSPResume returns true even though
    // nothing was started.
    EXPECT_TRUE(result);
    EXPECT_EQ(CPUThread.load(), thread);
    EXPECT_EQ(GetCPUState(), 1);

    EXPECT_EQ(Captured([&] { result = PSPPause(); }), "EVENT : Pausing CPU\n");
    EXPECT_TRUE(result);
    EXPECT_EQ(GetCPUState(), 2);
    EXPECT_TRUE(CPUStopped.load());

    EXPECT_EQ(Captured([&] { result = PSPResume(); }),
              "EVENT : Resuming CPU activity\nEVENT : CPU-Thread created successfully.\n");
    EXPECT_EQ(GetCPUState(), 1);
    EXPECT_EQ(Captured([] { PSPPause(); }), "EVENT : Pausing CPU\n");
    // From the paused state PSPStart is accepted just as PSPResume is, without loading again.
    EXPECT_EQ(Captured([&] { result = PSPStart(); }),
              "EVENT : Starting PSP\nEVENT : CPU-Thread created successfully.\n");
    EXPECT_TRUE(result);
    Captured([] { PSPPause(); });
    EXPECT_EQ(PeakExecutingLoops(), 1);
}

// A guest that does nothing but SYSCALL shows "paused" for a moment at each
// hand-over to the next run: a pause asked for then pauses it all the same.
TEST_F(Facade, PauseDuringSyscallHandOverPauses) {
    // The branch offset counts from the word after the branch: from word 1, 1 + 1 - 2 = 0, so the
    // guest returns to the SYSCALL for ever.
    Place(kProgramBase, {syscall_(1), beq(0, 0, -2), nop()});
    StartAt(kProgramBase);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadFile("game.pbp"));
    ASSERT_TRUE(PSPStart());
    int refused = 0, leftRunning = 0;
    for (int i = 0; i < 300; ++i) {
        // Delays of 0 to 49 microseconds spread the pauses over different moments of the
        // hand-over.
        std::this_thread::sleep_for(std::chrono::microseconds(i % 50));
        PSPPause();
        // Adds 1 when the pause left a run or any state but paused. It is counted rather than
        // asserted here because stdout is captured and a failure's text would be lost in it.
        leftRunning += !CPUStopped.load() || GetCPUState() != 2;
        PSPResume();
    }
    // The loop ends with a resume, so one more pause is needed to bring the CPU to rest.
    PSPPause();
    // A SYSCALL's line has no line end: the refusal may follow it on its line.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string refusal = "Cannot pause CPU. CPU not running";
    for (auto at = out.find(refusal); at != std::string::npos; at = out.find(refusal, at + 1))
        ++refused;
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(leftRunning, 0);
    EXPECT_EQ(PeakExecutingLoops(), 1);
}

// Takes the place of the thread starter: it never calls the entry and reports failure at once.
uintptr_t FailingStart(ThreadEntry, void*, unsigned) { return kThreadStartFailed; }

// The start counts as made; the failed run must not block the next start.
TEST_F(Facade, StartWhoseThreadCannotBeCreatedStillSucceeds) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(LoadFile("game.pbp"));
    testing::internal::GetCapturedStdout();
    const ThreadStarter previous = SetThreadStarterForTesting(FailingStart);
    bool result = false;
    EXPECT_EQ(Captured([&] { result = PSPStart(); }),
              "EVENT : Starting PSP\nERROR : Could not create CPU thread.\n");
    // Put back before the second start, which needs a real thread. The check above is an EXPECT,
    // which carries on after a failure, so this line is still reached.
    SetThreadStarterForTesting(previous);
    EXPECT_TRUE(result);
    EXPECT_EQ(GetCPUState(), 0);
    EXPECT_EQ(Captured([&] { result = PSPStart(); }),
              "EVENT : Starting PSP\nEVENT : CPU-Thread created successfully.\n");
    EXPECT_EQ(GetCPUState(), 1);
    Captured([] { PSPPause(); });
}

TEST_F(Facade, ResumeNeedsNoLoadedFile) {
    EXPECT_EQ(Captured([] { EXPECT_TRUE(PSPResume()); }),
              "EVENT : Resuming CPU activity\nEVENT : CPU-Thread created successfully.\n");
    EXPECT_EQ(GetCPUState(), 1);
    Captured([] { PSPPause(); });
}

// The reset meets a running CPU (address 0 holds zeros, executed as NOPs).
TEST_F(Facade, ResetStopsAndClearsTheCpuSilently) {
    // Nonzero values make the clearing visible; the NOPs that run meanwhile would not change them.
    regs[5] = 7;
    HI = 3;
    Captured([] { PSPResume(); });
    bool result = false;
    EXPECT_EQ(Captured([&] { result = PSPReset(); }), "");
    EXPECT_TRUE(result);
    EXPECT_EQ(GetCPUState(), 0);
    EXPECT_EQ(regs[5], 0u);
    EXPECT_EQ(HI, 0u);
    EXPECT_EQ(PC, 0u);
    EXPECT_EQ(nPC, 4u);
    EXPECT_EQ(Captured([&] { result = PSPInit(); }), "EVENT : Init PSP\n");
    EXPECT_TRUE(result);
}

// Each text is written whole with its terminating zero and not one byte further.
TEST(FacadeQueries, PlaceholderTextsFitTheirBuffers) {
    EXPECT_EQ(GetProgramCounter(), 0x08000000u);
    EXPECT_EQ(GetBase(), 0x08000000u);
    // A buffer full of marker bytes, so that any byte a query writes can be told from an untouched
    // one. The longest text expected here, 47 characters and its zero, still leaves markers behind
    // it.
    auto fresh = [] {
        std::array<char, 64> b;
        b.fill('#');
        return b;
    };
    // The string comparison stops at the first zero, so equality places that zero at index
    // text.size(), and the byte after it must still be the marker. For "0x00000000" the zero is at
    // index 10 and the marker at 11.
    auto expectText = [](const std::array<char, 64>& b, const std::string& text, const char* what) {
        EXPECT_EQ(std::string(b.data()), text) << what;
        EXPECT_EQ(b[text.size() + 1], '#') << what << " writes past its text";
    };
    // Indexes outside 0 to 31 are included: they must give the same placeholder as valid ones.
    for (const int index : {-1, 0, 5, 31, 1000}) {
        EXPECT_EQ(GetCPURegister(index), 0u) << index;
        auto dest = fresh();
        GetCPURegisterText(index, dest.data());
        expectText(dest, "0x00000000", "register text");
    }
    for (const uint pc : {0u, 0x08000000u, 0xFFFFFFFFu}) {
        auto pclist = fresh(), operation = fresh(), opcode = fresh(), comment = fresh();
        GetCPUCode(pc, pclist.data(), operation.data(), opcode.data(), comment.data());
        expectText(pclist, "00000000", "pclist");
        expectText(operation, "XXXXXXXX", "operation");
        expectText(opcode, "00000000", "opcode");
        expectText(comment, "XXXXXXXX", "comment");
        EXPECT_STREQ(DisasmCode(pc), "00000000 XXXXXX 00000000 XXXXXXXXXXXXXXXXXXXX");
    }
    const std::string hex8 = "XX XX XX XX XX XX XX XX";
    const std::string hex16 = hex8 + " " + hex8;
    struct Row {
        int mode;
        std::string hex, ascii;
    } rows[] = {{0, hex8, "........"}, {1, hex16, "................"}, {2, "", ""}, {-1, "", ""}};
    for (const Row& row : rows) {
        auto hexdump = fresh(), asciidump = fresh();
        MemDump(0x08000000, hexdump.data(), asciidump.data(), row.mode);
        // For modes other than 0 and 1 nothing may be written, not even a terminating zero, so the
        // whole buffers are compared with fresh ones.
        if (row.hex.empty()) {
            EXPECT_EQ(hexdump, fresh()) << "mode " << row.mode;
            EXPECT_EQ(asciidump, fresh()) << "mode " << row.mode;
        } else {
            expectText(hexdump, row.hex, "hex dump");
            expectText(asciidump, row.ascii, "character dump");
        }
        // Despite its name this returns the hex text, not the dots, and an empty string for the
        // other modes. A null first argument is accepted in each of these modes.
        EXPECT_EQ(MemDumpToAscii(nullptr, row.mode), row.hex) << "mode " << row.mode;
    }
}

}  // namespace

// ---- pacing a PSP program's frames to the console's rate

TEST(FramePacer, FramesWaitForTheirTimeAndALongDelayStartsAgain) {
    constexpr std::int64_t kPeriod = 16'683'333;  // 1001/60000 s, rounded
    FramePacer pacer(kFramesPerSecond);
    struct Step {
        std::int64_t now, wait;
    };
    const Step steps[] = {
        {1'000, 0},                                // the first frame is shown at once
        {1'000 + 1'000'000, kPeriod - 1'000'000},  // an early one waits for its time
        {1'000 + 2 * kPeriod + 5'000'000, 0},      // a late one does not wait...
        {1'000 + 3 * kPeriod, 0},  // ...nor does the next, still on the old schedule
        {1'000 + 3 * kPeriod + 1, kPeriod - 1},
        {1'000'000'000'000, 0},  // after a pause the schedule begins again from now
        {1'000'000'000'000 + 1, kPeriod - 1},
    };
    for (const Step& s : steps) EXPECT_EQ(pacer.Wait(s.now), s.wait) << s.now;
}

TEST(FpsMeter, CountsFramesOverAboutASecond) {
    FpsMeter meter;
    EXPECT_EQ(meter.Fps(), 0.0);
    // 60 frames 1/60 s apart after the first: nothing until a second has passed.
    for (int i = 0; i <= 59; ++i) meter.Frame(std::int64_t(i) * 1'000'000'000 / 60);
    EXPECT_EQ(meter.Fps(), 0.0);
    meter.Frame(1'000'000'000);
    EXPECT_DOUBLE_EQ(meter.Fps(), 60.0);
    // Half the rate in the next second.
    for (int i = 1; i <= 30; ++i) meter.Frame(1'000'000'000 + std::int64_t(i) * 1'000'000'000 / 30);
    EXPECT_DOUBLE_EQ(meter.Fps(), 30.0);
}

// ---- a program's name

TEST(ProgramTitle, FromParamSfoOfTheRealContainersElseTheFileName) {
    const std::string pbp = std::string(VARNEK_FIXTURES_DIR) + "/pbp/";
    if (!std::filesystem::is_directory(pbp))
        VARNEK_SKIP_OR_FAIL("no " + pbp + ": the titles of real containers go unchecked");
    EXPECT_EQ(ProgramTitleOf((pbp + "skate-or-dice.pbp").c_str()), "Skate or Dice");
    EXPECT_EQ(ProgramTitleOf((pbp + "asm-example.pbp").c_str()), "ASM Test");
    EXPECT_EQ(ProgramTitleOf((pbp + "bullet-powered.pbp").c_str()), "Sandbox");
    EXPECT_EQ(ProgramTitleOf("no/such/folder/game.elf"), "game.elf");
}

TEST(ProgramTitle, ParamSfoFromUntrustedBytes) {
    // One entry, key "TITLE" at 0 of the key table, a string of 6 bytes.
    auto sfo = [](uint keyOffset, uint length, uint dataOffset, uint count) {
        std::vector<ubyte> b = {0x00, 'P', 'S', 'F', 1, 1, 0, 0};
        auto word = [&](uint v) {
            for (int i = 0; i < 4; ++i) b.push_back(ubyte(v >> (8 * i)));
        };
        word(36);  // key table after the header and one entry
        word(44);  // data table
        word(count);
        b.insert(b.end(), {ubyte(keyOffset), 0, 4, 2});
        word(length);
        word(8);
        word(dataOffset);
        for (const char c : std::string("TITLE\0\0\0", 8)) b.push_back(ubyte(c));
        for (const char c : std::string("Hi\tyo\0\0\0", 8)) b.push_back(ubyte(c));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<ubyte> bytes;
        const char* title;
    };
    const Case cases[] = {
        {"plain", sfo(0, 6, 0, 1), "Hi yo"},
        {"value past the end", sfo(0, 6, 4, 1), ""},
        {"length past the end", sfo(0, 0xFFFFFFF0, 0, 1), ""},
        {"key past the end", sfo(200, 6, 0, 1), ""},
        {"more entries than bytes", sfo(0, 6, 0, 0x40000000), ""},
        {"no entries", sfo(0, 6, 0, 0), ""},
        {"not an SFO", std::vector<ubyte>(64, 0), ""},
        {"too short", std::vector<ubyte>(3, 0), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SfoTitle(c.bytes), c.title) << c.name;
}
