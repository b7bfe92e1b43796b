// The kernel seen by a program: threads scheduled by priority on the virtual clock,
// waits, callbacks, semaphores, lightweight mutexes, the vertical blank, the ends of a
// run. Small programs built in memory, run in both engines.
#include "hle/kernel/kernel.h"

#include <gtest/gtest.h>

#include "asm.h"
#include "core/jit/jit.h"
#include "cpu_fixture.h"
#include "hle/ctrl.h"
#include "hle/run.h"
#include "psp_image.h"

namespace {

using namespace asm_;
using Stubs = std::function<uint(const std::string&)>;

// Registers: a0-a3 4-7, t0 8, s0-s7 16-23, t8 24, t9 25, v0 2, sp 29, ra 31.
constexpr uint kLog = 0x09000000;    // where the programs note what happened, a word each
constexpr uint kCursor = kLog - 16;  // the log's end, shared by every thread

// Words that load a 32-bit value.
void Li(std::vector<uint>& c, uint Reg, uint Value) {
    c.push_back(lui(Reg, Value >> 16));
    c.push_back(ori(Reg, Reg, Value & 0xFFFF));
}
void Call(std::vector<uint>& c, const Stubs& S, const std::string& Name) {
    c.push_back(jal(S(Name)));
    c.push_back(nop());
}
// Appends v0 to the log.
void Note(std::vector<uint>& c) {
    Li(c, 25, kCursor);
    c.push_back(lw(24, 0, 25));
    c.push_back(sw(2, 0, 24));
    c.push_back(addiu(24, 24, 4));
    c.push_back(sw(24, 0, 25));
}
void NoteValue(std::vector<uint>& c, uint Value) {
    Li(c, 2, Value);
    Note(c);
}

const std::vector<std::pair<std::string, std::vector<std::string>>> kImports = {
    {"ThreadManForUser",
     {"sceKernelCreateThread", "sceKernelStartThread", "sceKernelDelayThread",
      "sceKernelWaitThreadEnd", "sceKernelExitThread", "sceKernelGetSystemTimeLow",
      "sceKernelCreateSema", "sceKernelWaitSema", "sceKernelSignalSema", "sceKernelCreateLwMutex",
      "sceKernelSleepThread", "sceKernelCreateCallback", "sceKernelSleepThreadCB"}},
    {"Kernel_Library", {"sceKernelLockLwMutex", "sceKernelUnlockLwMutex"}},
    {"LoadExecForUser", {"sceKernelExitGame", "sceKernelRegisterExitCallback"}},
    {"sceDisplay", {"sceDisplayWaitVblankStart"}},
    {"sceCtrl", {"sceCtrlReadBufferPositive", "sceCtrlPeekBufferPositive"}},
    {"sceNetInet", {"sceNetInetSend"}},
};

struct Outcome {
    PspRunEnd end;
    std::vector<uint> log;
};

// Builds the program (its code from Body, after the log is set up), runs it in one
// engine and reads back the log.
Outcome RunProgram(const std::function<void(std::vector<uint>&, const Stubs&)>& Body,
                   bool Translated, std::uint64_t Frames = 0) {
    PspImageSpec s;
    s.imports = kImports;
    s.code = [&](const Stubs& S) {
        std::vector<uint> c;
        Li(c, 24, kLog);
        Li(c, 25, kCursor);
        c.push_back(sw(24, 0, 25));
        Body(c, S);
        return c;
    };
    std::string error;
    UseTranslator(Translated);
    TranslateAtArrival(1);
    EXPECT_TRUE(LoadPspProgram(BuildPspImage(s), {}, error)) << error;
    PspLimits limits;
    limits.translate = Translated;
    limits.frames = Frames;
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Outcome o;
    o.end = RunPspProgram(limits);
    for (uint a = kLog; a < uRead32(kCursor) && a < kLog + 4096; a += 4)
        o.log.push_back(uRead32(a));
    TranslateAtArrival(2);
    UseTranslator(true);
    return o;
}

class Kernel : public CpuTest {};

// A higher-priority thread runs at once when started; its delay lets the main thread
// go on; waiting for its end blocks until its delay is over.
TEST_F(Kernel, PrioritiesDelaysAndThreadEnds) {
    for (bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "jit" : "interp");
        uint child = 0;
        const auto o = RunProgram(
            [&](std::vector<uint>& c, const Stubs& S) {
                // main: create the child (priority 20), start it, note 2, wait for its end, note
                // its status.
                Li(c, 4, kLog + 0x800);  // its name: zeros
                Li(c, 5, 0);             // its entry, patched below
                const std::size_t entryAt = c.size() - 2;
                Li(c, 6, 20);
                Li(c, 7, 0x4000);
                Li(c, 8, 0);
                Li(c, 9, 0);
                Call(c, S, "sceKernelCreateThread");
                c.push_back(addu(16, 2, 0));  // s0: its id
                c.push_back(addu(4, 16, 0));
                Li(c, 5, 0);
                Li(c, 6, 0);
                Call(c, S, "sceKernelStartThread");
                NoteValue(c, 2);
                c.push_back(addu(4, 16, 0));
                Li(c, 5, 0);
                Call(c, S, "sceKernelWaitThreadEnd");
                Note(c);  // the child's exit status
                Call(c, S, "sceKernelExitGame");
                // the child: note 1, delay 1000 us, note 3, return 77.
                child = static_cast<uint>(c.size());
                const uint entry = 0x08804000 + 4 * child;
                c[entryAt] = lui(5, entry >> 16);
                c[entryAt + 1] = ori(5, 5, entry & 0xFFFF);
                c.push_back(addu(16, 31, 0));
                NoteValue(c, 1);
                Li(c, 4, 1000);
                Call(c, S, "sceKernelDelayThread");
                NoteValue(c, 3);
                c.push_back(addu(31, 16, 0));
                c.push_back(jr(31));
                c.push_back(addiu(2, 0, 77));
            },
            jit);
        EXPECT_EQ(o.end.stop, PspStop::Exit) << o.end.line;
        EXPECT_EQ(o.log, (std::vector<uint>{1, 2, 3, 77}));
    }
}

// Both engines count the same instructions, so the clock and every result agree.
TEST_F(Kernel, EnginesAgreeOnTheClock) {
    std::vector<uint> logs[2];
    std::uint64_t counts[2];
    for (bool jit : {false, true}) {
        const auto o = RunProgram(
            [](std::vector<uint>& c, const Stubs& S) {
                Li(c, 16, 5000);  // a loop of 5000 rounds between two readings of the clock
                Call(c, S, "sceKernelGetSystemTimeLow");
                c.push_back(addu(17, 2, 0));
                c.push_back(addiu(16, 16, -1));
                c.push_back(bne(16, 0, -2));
                c.push_back(nop());
                Call(c, S, "sceKernelGetSystemTimeLow");
                c.push_back(subu(2, 2, 17));
                Note(c);
                Call(c, S, "sceKernelExitGame");
            },
            jit);
        logs[jit] = o.log;
        counts[jit] = o.end.instructions;
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(counts[0], counts[1]);
    ASSERT_EQ(logs[0].size(), 1u);
    EXPECT_NEAR(logs[0][0], 15000.0 / 222, 2) << "three instructions a round at 222 MHz";
}

// Waiting for the vertical blank costs no instructions: three waits are three frames.
TEST_F(Kernel, VblankWaitsAdvanceTheClockByFrames) {
    const auto o = RunProgram(
        [](std::vector<uint>& c, const Stubs& S) {
            for (int i = 0; i < 3; ++i) Call(c, S, "sceDisplayWaitVblankStart");
            Call(c, S, "sceKernelGetSystemTimeLow");
            Note(c);
            Call(c, S, "sceKernelExitGame");
        },
        true);
    ASSERT_EQ(o.log.size(), 1u);
    EXPECT_EQ(o.end.frames, 3u);
    EXPECT_GE(o.log[0], 3u * 16683);
    EXPECT_LT(o.log[0], 3u * 16683 + 100);
    EXPECT_LT(o.end.instructions, 200u);
}

// Creating threads until the kernel refuses: the console's error code, and the
// program goes on.
TEST_F(Kernel, TooManyThreadsIsAnErrorCode) {
    const auto o = RunProgram(
        [](std::vector<uint>& c, const Stubs& S) {
            Li(c, 16, 10000);
            const std::size_t loop = c.size();
            Li(c, 4, kLog + 0x800);
            Li(c, 5, 0x08804000);
            Li(c, 6, 40);
            Li(c, 7, 0x1000);
            Li(c, 8, 0);
            Li(c, 9, 0);
            Call(c, S, "sceKernelCreateThread");
            c.push_back(bltz(2, 4));  // refused: out of the loop
            c.push_back(nop());
            c.push_back(addiu(16, 16, -1));
            c.push_back(bne(16, 0, static_cast<int>(loop) - static_cast<int>(c.size()) - 1));
            c.push_back(nop());
            Note(c);
            Call(c, S, "sceKernelExitGame");
        },
        true);
    EXPECT_EQ(o.end.stop, PspStop::Exit) << o.end.line;
    EXPECT_EQ(o.log, (std::vector<uint>{hle::kErrorNoMemory}));
}

// A semaphore taken by a second thread blocks it until the first signals; a recursive
// lightweight mutex locks twice and unlocks twice, a third unlock is refused.
TEST_F(Kernel, SemaphoresAndLwMutexes) {
    const auto o = RunProgram(
        [](std::vector<uint>& c, const Stubs& S) {
            Li(c, 4, kLog + 0x800);
            Li(c, 5, 0);
            Li(c, 6, 0);  // initial 0
            Li(c, 7, 1);
            Li(c, 8, 0);
            Call(c, S, "sceKernelCreateSema");
            c.push_back(addu(18, 2, 0));  // s2: the semaphore
            Li(c, 4, 1);
            Call(c, S, "sceKernelDelayThread");  // nobody else: the clock moves on
            c.push_back(addu(4, 18, 0));
            Li(c, 5, 1);
            Call(c, S, "sceKernelSignalSema");
            Note(c);
            c.push_back(addu(4, 18, 0));
            Li(c, 5, 1);
            Li(c, 6, 0);
            Call(c, S, "sceKernelWaitSema");
            Note(c);
            // The mutex's work area at kLog + 0x400, recursive (0x200).
            Li(c, 4, kLog + 0x400);
            Li(c, 5, kLog + 0x800);
            Li(c, 6, 0x200);
            Li(c, 7, 0);
            Li(c, 8, 0);
            Call(c, S, "sceKernelCreateLwMutex");
            for (int i = 0; i < 2; ++i) {
                Li(c, 4, kLog + 0x400);
                Li(c, 5, 1);
                Li(c, 6, 0);
                Call(c, S, "sceKernelLockLwMutex");
                Note(c);
            }
            for (int i = 0; i < 3; ++i) {
                Li(c, 4, kLog + 0x400);
                Li(c, 5, 1);
                Call(c, S, "sceKernelUnlockLwMutex");
                Note(c);
            }
            Call(c, S, "sceKernelExitGame");
        },
        false);
    EXPECT_EQ(o.end.stop, PspStop::Exit) << o.end.line;
    EXPECT_EQ(o.log, (std::vector<uint>{0, 0, 0, 0, 0, 0, hle::kErrorLwMutexUnlocked}));
}

// How runs end: a thread that never calls the system ends at --frames; a thread that
// sleeps with nothing to wake it is a deadlock; a service the table lacks names itself.
TEST_F(Kernel, RunsEnd) {
    const struct {
        const char* what;
        std::function<void(std::vector<uint>&, const Stubs&)> body;
        std::uint64_t frames;
        PspStop stop;
        const char* says;
    } rows[] = {
        {"spin", [](auto& c, const Stubs&) { c.push_back(beq(0, 0, -1)), c.push_back(nop()); }, 5,
         PspStop::Frames, "5 frames"},
        {"sleep", [](auto& c, const Stubs& S) { Call(c, S, "sceKernelSleepThread"); }, 0,
         PspStop::Deadlock, "never"},
        {"missing", [](auto& c, const Stubs& S) { Call(c, S, "sceNetInetSend"); }, 0,
         PspStop::Unimplemented, "sceNetInet 0x7AA671BC sceNetInetSend"},
        {"break", [](auto& c, const Stubs&) { c.push_back(break_()); }, 0, PspStop::Break, "BREAK"},
        {"returns", [](auto& c, const Stubs&) { c.push_back(jr(31)), c.push_back(nop()); }, 0,
         PspStop::Exit, "ended"},
    };
    for (const auto& r : rows)
        for (bool jit : {false, true}) {
            const auto o = RunProgram(r.body, jit, r.frames);
            EXPECT_EQ(o.end.stop, r.stop)
                << r.what << (jit ? " jit" : " interp") << ": " << o.end.line;
            EXPECT_NE(o.end.line.find(r.says), std::string::npos) << r.what << ": " << o.end.line;
            if (r.frames) {
                EXPECT_EQ(o.end.frames, r.frames) << r.what;
            }
        }
}

}  // namespace

namespace {

// A read of the controller waits for the next sample, at the vertical blank, and sees
// the script's buttons from their frame on.
TEST_F(Kernel, ControllerReadsWaitForTheScriptedSample) {
    std::vector<hle::InputChange> script;
    std::string error;
    ASSERT_TRUE(hle::ParseInputScript("# a test\n2 CROSS\n4 START stick 0 255\n", script, error))
        << error;
    hle::SetInputScript(script);
    const auto o = RunProgram(
        [](std::vector<uint>& c, const Stubs& S) {
            for (int i = 0; i < 5; ++i) {
                Li(c, 4, kLog + 0x600);
                Li(c, 5, 1);
                Call(c, S, "sceCtrlReadBufferPositive");
                Li(c, 8, kLog + 0x600);
                c.push_back(lw(2, 4, 8));  // the buttons
                Note(c);
            }
            Call(c, S, "sceKernelExitGame");
        },
        true);
    hle::SetInputScript({});
    EXPECT_EQ(o.end.stop, PspStop::Exit) << o.end.line;
    EXPECT_EQ(o.end.frames, 5u) << "each read waited for a frame";
    EXPECT_EQ(o.log, (std::vector<uint>{0, 0x4000, 0x4000, 0x0008, 0x0008}));
    for (const char* bad : {"x CROSS", "3 JUMP", "5\n4", "1 stick 300 0"})
        EXPECT_FALSE(hle::ParseInputScript(bad, script, error)) << bad;
}

// --frames first gives the exit callback its frames, as the HOME key would: the
// program's callback ends it.
TEST_F(Kernel, FramesRunTheExitCallback) {
    const auto o = RunProgram(
        [](std::vector<uint>& c, const Stubs& S) {
            // main: a callback thread is too much here; the main thread makes the
            // callback, registers it and sleeps with callbacks.
            Li(c, 4, kLog + 0x800);
            Li(c, 5, 0);  // patched: the callback's address
            const std::size_t at = c.size() - 2;
            Li(c, 6, 0);
            Call(c, S, "sceKernelCreateCallback");
            c.push_back(addu(4, 2, 0));
            Call(c, S, "sceKernelRegisterExitCallback");
            Call(c, S, "sceKernelSleepThreadCB");
            NoteValue(c, 99);  // never: the callback ends the run
            const uint callback = 0x08804000 + 4 * static_cast<uint>(c.size());
            c[at] = lui(5, callback >> 16);
            c[at + 1] = ori(5, 5, callback & 0xFFFF);
            NoteValue(c, 7);
            Call(c, S, "sceKernelExitGame");
        },
        true, 3);
    EXPECT_EQ(o.end.stop, PspStop::Exit) << o.end.line;
    EXPECT_EQ(o.log, (std::vector<uint>{7}));
    EXPECT_EQ(o.end.frames, 3u);
}

// The window's way: RunCPU runs the program on the CPU thread; a pause from outside
// ends the run where it is and the next RunCPU goes on; frames are published for
// another thread to copy while the program runs; the controller is set from outside.
TEST_F(Kernel, RunsUnderRunControlWithPublishedFrames) {
    PspImageSpec s;
    s.imports = kImports;
    s.code = [](const Stubs& S) {
        std::vector<uint> c;
        const std::size_t loop = c.size();
        Call(c, S, "sceDisplayWaitVblankStart");
        c.push_back(beq(0, 0, static_cast<int>(loop) - static_cast<int>(c.size()) - 1));
        c.push_back(nop());
        return c;
    };
    std::string error;
    ASSERT_TRUE(LoadPspProgram(BuildPspImage(s), {}, error)) << error;
    PublishFrames(true);
    PspLimits paced;
    paced.realTime = true;
    RunPspOnRunCPU(true, paced);
    RunCPU();
    PspFrame f;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return CopyPublishedFrame(f) && f.number >= 3; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(33))
        << "at the console's pace";
    EXPECT_EQ(f.rgba.size(), 480u * 272 * 4);
    hle::SetLivePad({0x4000, 128, 128});
    PauseCPU();
    EXPECT_EQ(GetCPUState(), 2);
    const std::uint64_t shown = hle::VblankCount();
    RunCPU();
    ASSERT_TRUE(WaitUntil([&] { return CopyPublishedFrame(f) && f.number > shown + 2; }));
    StopCPU();
    EXPECT_EQ(LastPspRunEnd().stop, PspStop::None);
    RunPspOnRunCPU(false);
    PublishFrames(false);
}

// A single step is one instruction of the thread that runs. With every thread
// waiting, it first takes the clock on to the event that readies one: the delayed
// thread's instruction after its call, with the delay over; with nothing ever to run
// it executes nothing and says so.
TEST_F(Kernel, StepsTakeTheClockToTheThreadThatWakes) {
    PspImageSpec s;
    s.imports = kImports;
    s.code = [](const Stubs& S) {
        std::vector<uint> c;
        Li(c, 4, 1000);
        Call(c, S, "sceKernelDelayThread");
        c.push_back(addiu(16, 0, 5));
        c.push_back(addiu(16, 16, 1));
        Call(c, S, "sceKernelSleepThread");
        c.push_back(addiu(16, 16, 1));
        return c;
    };
    std::string error;
    ASSERT_TRUE(LoadPspProgram(BuildPspImage(s), {}, error)) << error;
    const int main = hle::CurrentThreadId();
    RunPspOnRunCPU(true);
    auto stepUntilIdle = [] {
        for (int i = 0; i < 20 && hle::CurrentThread(); ++i) ASSERT_TRUE(ExecuteOne());
        ASSERT_EQ(hle::CurrentThread(), nullptr);
    };
    stepUntilIdle();
    const uint resume = hle::FindThread(main)->context.pc;
    EXPECT_LT(hle::NowMicroseconds(), 1000u);
    ASSERT_TRUE(ExecuteOne());
    EXPECT_EQ(hle::CurrentThreadId(), main);
    EXPECT_GE(hle::NowMicroseconds(), 1000u);
    EXPECT_EQ(PC, resume + 4) << "one instruction after the wake";
    EXPECT_EQ(regs[16], 5u);

    stepUntilIdle();
    EXPECT_EQ(regs[16], 6u);
    const uint pc = PC;
    ASSERT_TRUE(ExecuteOne());
    EXPECT_EQ(LastPspRunEnd().stop, PspStop::Deadlock);
    EXPECT_EQ(PC, pc);
    EXPECT_EQ(regs[16], 6u) << "the sleeping thread's next instruction is not executed";
    RunPspOnRunCPU(false);
}

// A debugger's breakpoints stop the OS layer's translated run before their
// instruction, and a run from one goes on past it: each stop in a loop is one round
// later, counted exactly, and the rounds between run translated, not word by word.
TEST_F(Kernel, BreakpointsStopTranslatedRuns) {
    if (!TranslatorAvailable()) GTEST_SKIP() << "no translator on this host";
    constexpr uint kRounds = 200000;
    uint loopAt = 0, afterAt = 0;
    PspImageSpec s;
    s.imports = kImports;
    s.code = [&](const Stubs& S) {
        std::vector<uint> c;
        Li(c, 16, kRounds);
        loopAt = 0x08804000 + 4 * static_cast<uint>(c.size());
        c.push_back(addiu(16, 16, -1));
        c.push_back(bne(16, 0, -2));
        c.push_back(nop());
        afterAt = 0x08804000 + 4 * static_cast<uint>(c.size());
        Call(c, S, "sceKernelExitGame");
        return c;
    };
    std::string error;
    UseTranslator(true);
    ASSERT_TRUE(LoadPspProgram(BuildPspImage(s), {}, error)) << error;
    PspLimits limits;
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    SetTranslatedStops(&loopAt, 1);
    std::uint64_t total = 0;
    for (uint round = 0; round < 3; ++round) {
        const PspRunEnd end = RunPspProgram(limits);
        total += end.instructions;
        EXPECT_EQ(end.stop, PspStop::None) << end.line;
        EXPECT_EQ(LastPause.cause, PauseCause::Stop);
        EXPECT_EQ(PC, loopAt);
        EXPECT_EQ(regs[16], kRounds - round);
    }
    const uint stops[] = {afterAt};
    SetTranslatedStops(stops, 1);
    const std::uint64_t interpretedBefore = GetTranslatorStats().interpretedWords;
    PspRunEnd end = RunPspProgram(limits);
    total += end.instructions;
    EXPECT_EQ(PC, afterAt);
    EXPECT_EQ(regs[16], 0u);
    EXPECT_EQ(total, 2 + 3 * std::uint64_t{kRounds}) << "every instruction counted once";
    EXPECT_LT(GetTranslatorStats().interpretedWords - interpretedBefore, 1000u)
        << "the loop ran translated";
    SetTranslatedStops(nullptr, 0);
    end = RunPspProgram(limits);
    EXPECT_EQ(end.stop, PspStop::Exit) << end.line;
}

}  // namespace
