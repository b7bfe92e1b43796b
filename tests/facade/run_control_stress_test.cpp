// Run control and the facade driven by several threads at once, in random order,
// over guests that loop, call SYSCALL, trap and BREAK. Meant for ThreadSanitizer;
// VARNEK_STRESS_ROUNDS sets the number of rounds (default 6, two with each guest)
// for longer runs.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "asm.h"
#include "container.h"
#include "core/jit/jit.h"
#include "core/loader.h"
#include "corewrapper.h"
#include "cpu_fixture.h"
#include "watchdog.h"

namespace {

using namespace asm_;

// The guests run from the scratchpad, which address 0 mirrors, so that a reset
// CPU runs them too. The first counts turns in $2: every 64th makes a SYSCALL,
// every 1024th a trap fires, every 4096th BREAKs. The second loops for ever, the
// third calls SYSCALL in a loop.
const std::vector<uint> kGuests[] = {
    {
        addiu(2, 2, 1),    // 0
        andi(3, 2, 63),    // 1
        bne(3, 0, 2),      // 2: to 5
        nop(),             // 3
        syscall_(5),       // 4
        andi(3, 2, 1023),  // 5
        teq(3, 0),         // 6
        andi(3, 2, 4095),  // 7
        bne(3, 0, 2),      // 8: to 11
        nop(),             // 9
        break_(),          // 10
        beq(0, 0, -12),    // 11: to 0
        nop(),             // 12
    },
    {addiu(2, 2, 1), beq(0, 0, -2), nop()},
    {addiu(2, 2, 1), syscall_(6), beq(0, 0, -3), nop()},
};

void PlaceGuest(const std::vector<uint>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) uWrite32(scrp_base + 4 * uint(i), words[i]);
}

// The same guests in main memory, which the translator translates (it leaves the
// scratchpad to the interpreter); a reset CPU jumps there from address 0.
void PlaceGuestInMainMemory(const std::vector<uint>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) uWrite32(kProgramBase + 4 * uint(i), words[i]);
    uWrite32(scrp_base, j(kProgramBase));
    uWrite32(scrp_base + 4, nop());
}

int Rounds() {
    const char* text = std::getenv("VARNEK_STRESS_ROUNDS");
    const int rounds = text ? std::atoi(text) : 6;
    return rounds > 0 ? rounds : 6;
}

constexpr int kControllers = 4;
constexpr int kOpsPerController = 300;

// What every controller shares: a count of the operations begun and of those in
// flight, so that a controller can tell that nobody else acted while its own
// operation ran and it looked at the result; and the problems it found, kept for
// the test's own thread (the controllers run while the console is captured,
// which would swallow a failure's text).
struct Shared {
    std::atomic<unsigned> begun{0};
    std::atomic<int> inFlight{0};
    std::atomic<unsigned> checked{0};
    Watchdog* watchdog;
    std::mutex mutex;
    std::vector<std::string> problems;

    void Report(const std::string& Problem) {
        std::lock_guard lock(mutex);
        problems.push_back(Problem);
    }
};

enum class Expect { Nothing, Paused, PausedOrIdle, Stopped };

struct Operation {
    const char* name;
    void (*call)();
    Expect expect;
};

const Operation kOperations[] = {
    {"RunCPU", [] { RunCPU(); }, Expect::Nothing},
    {"PSPStart", [] { PSPStart(); }, Expect::Nothing},
    {"PSPResume", [] { PSPResume(); }, Expect::Nothing},
    {"PauseCPU", [] { PauseCPU(); }, Expect::Paused},
    {"PSPPause", [] { PSPPause(); }, Expect::PausedOrIdle},
    {"StopCPU", [] { StopCPU(); }, Expect::Stopped},
    {"Reset", [] { Reset(); }, Expect::Stopped},
    {"PSPReset", [] { PSPReset(); }, Expect::Stopped},
    {"InitCPU", [] { InitCPU(); }, Expect::Nothing},
    {"SingleStep", [] { SingleStep(); }, Expect::Nothing},
    {"ExecuteOne", [] { ExecuteOne(); }, Expect::Nothing},
    {"GetCPUState", [] { GetCPUState(); }, Expect::Nothing},
};
constexpr std::size_t kOperationCount = std::size(kOperations);

// Checks what a pause or stop leaves, when no other operation began or was in
// flight from its start until the look: no run, and the state it names.
void CheckAlone(const Operation& op, Shared& shared, unsigned begunBefore, int othersBefore) {
    const bool stopped = CPUStopped.load();
    const int state = GetCPUState();
    if (othersBefore != 0 || shared.begun.load() != begunBefore) return;
    ++shared.checked;
    if (!stopped) shared.Report(std::string(op.name) + " returned with a run left");
    const bool named = op.expect == Expect::Paused    ? state == 2
                       : op.expect == Expect::Stopped ? state == 0
                                                      : state == 0 || state == 2;
    if (!named) shared.Report(std::string(op.name) + " left the state " + std::to_string(state));
}

void Control(Shared& shared, unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < kOpsPerController; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        // A load now and then, beside everything else; mostly run control.
        if (rng() % 64 == 0) {
            LoadFile("game.pbp");
            continue;
        }
        const Operation& op = kOperations[rng() % kOperationCount];
        const int othersBefore = shared.inFlight.fetch_add(1);
        const unsigned begunBefore = shared.begun.fetch_add(1) + 1;
        op.call();
        if (op.expect != Expect::Nothing) CheckAlone(op, shared, begunBefore, othersBefore);
        shared.inFlight.fetch_sub(1);
        shared.watchdog->Progress();
    }
}

class RunControlStress : public CpuTest {
   protected:
    void SetUp() override {
        CpuTest::SetUp();
        std::array<std::string, 8> members{};
        members[6] = ElfHeader();
        WriteBytes("game.pbp", Container(members));
        testing::internal::CaptureStdout();
        ASSERT_TRUE(LoadFile("game.pbp"));
        testing::internal::GetCapturedStdout();
    }
    ScopedWorkDir dir;
};

// After the controllers: the CPU may go on running or have come to rest, but it
// never shows paused for long while a run goes on; a final pause leaves no loop
// and the state paused, and nothing moves afterwards (nor does ThreadSanitizer
// see a writer). Returns what went wrong.
std::string CheckRest() {
    std::string problems;
    if (!WaitUntil([] { return GetCPUState() != 2 || CPUStopped.load(); }, 5.0))
        problems += "the CPU shows paused while a run goes on; ";
    PauseCPU();
    if (!CPUStopped.load() || GetCPUState() != 2) problems += "the final pause left a run; ";
    const uint count = regs[2], pc = PC, npc = nPC;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (regs[2] != count || PC != pc || nPC != npc) problems += "the guest moved after the pause";
    return problems;
}

// Rounds of controllers over each guest in turn, placed by Place.
void ControllersInRandomOrder(void (*Place)(const std::vector<uint>&), int rounds) {
    Watchdog watchdog("the controlling threads", std::chrono::seconds(30));
    Shared shared;
    shared.watchdog = &watchdog;
    bool calledSystem = false;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Place(kGuests[round % std::size(kGuests)]);
        testing::internal::CaptureStdout();
        std::vector<std::thread> controllers;
        for (int c = 0; c < kControllers; ++c)
            controllers.emplace_back(Control, std::ref(shared), unsigned(1000 * round + c));
        for (std::thread& t : controllers) t.join();
        const std::string rest = CheckRest();
        calledSystem |=
            testing::internal::GetCapturedStdout().find("EVENT : SysCall: 5") != std::string::npos;
        EXPECT_EQ(rest, "");
        for (const std::string& problem : shared.problems) ADD_FAILURE() << problem;
        shared.problems.clear();
        watchdog.Progress();
    }
    EXPECT_TRUE(calledSystem) << "the first guest made no system call";
    EXPECT_GT(shared.checked.load(), 0u) << "no pause or stop came alone";
    EXPECT_EQ(PeakExecutingLoops(), 1);
}

TEST_F(RunControlStress, ManyControllersInRandomOrder) {
    ControllersInRandomOrder(PlaceGuest, Rounds());
}

TEST_F(RunControlStress, ManyControllersOverTranslatedCode) {
    if (!TranslatorAvailable()) GTEST_SKIP() << "no translator on this host";
    UseTranslator(true);
    const std::uint64_t before = TranslatedRuns();
    // One round with each guest unless more are asked for.
    const int rounds = std::getenv("VARNEK_STRESS_ROUNDS") ? Rounds() : int(std::size(kGuests));
    ControllersInRandomOrder(PlaceGuestInMainMemory, rounds);
    EXPECT_GT(TranslatedRuns(), before) << "the guests ran translated";
}

// One thread pauses over and over while another starts and resumes, over a guest
// that never pauses itself: each pause must return.
TEST_F(RunControlStress, PausingThreadBesideStartingThread) {
    Watchdog watchdog("the pausing and the starting thread", std::chrono::seconds(30));
    constexpr int kTurns = 20000;
    PlaceGuest(kGuests[1]);
    testing::internal::CaptureStdout();
    std::thread pauser([&] {
        for (int i = 0; i < kTurns; ++i, watchdog.Progress()) PSPPause();
    });
    std::thread starter([&] {
        for (int i = 0; i < kTurns; ++i, watchdog.Progress()) i % 2 ? PSPStart() : PSPResume();
    });
    pauser.join();
    starter.join();
    const std::string rest = CheckRest();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rest, "");
    EXPECT_EQ(PeakExecutingLoops(), 1);
}

}  // namespace
