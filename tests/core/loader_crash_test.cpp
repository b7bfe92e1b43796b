// What a killed or concurrent load leaves: a process killed at any change of a
// folder entry during the unpack (the file layer's fault hook ends it there), then
// the next program start or the next load, leave the folder wholly old or wholly
// new with nothing else in it; two processes loading into one folder at once never
// mix their containers. Each load runs in a child process: forked on POSIX, this
// test program started again on Windows, where a variable names its job.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "container.h"
#include "core/loader.h"
#include "folder.h"
#include "tools/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Members = std::array<std::string, 8>;

const std::string kContainerA = (fs::path("..") / "a.pbp").string();
const std::string kContainerB = (fs::path("..") / "b.pbp").string();

Members MembersOf(unsigned Seed, bool WithIcon1 = true) {
    Members m;
    for (int i = 0; i < 8; ++i) m[i] = Pattern(16 + 8 * i + Seed, Seed * 10 + i);
    m[6] = ElfHeader(52, 200 + Seed);
    if (!WithIcon1) m[2].clear();
    return m;
}

const Members kA = MembersOf(1), kB = MembersOf(2, false);  // b lacks ICON1.PMF

// The folder as a load of Members over Under leaves it: Members' present members,
// and Under's entries for the members it lacks.
FolderSnapshot Expected(const Members& New, const FolderSnapshot& Under = {}) {
    FolderSnapshot s = Under;
    for (int i = 0; i < 8; ++i)
        if (!New[i].empty()) s[kMemberNames[i]] = "file " + New[i];
    return s;
}

// The folder of an earlier load: older members, all but PIC1.PNG, so that a new
// member goes where nothing stood too.
FolderSnapshot OldFolder() {
    FolderSnapshot s;
    for (int i = 0; i < 8; ++i)
        if (i != 4) s[kMemberNames[i]] = "file old " + std::to_string(i);
    return s;
}

// The whole outcomes of loads of a and b in either order over the old folder.
bool IsWhole(const FolderSnapshot& Now) {
    const FolderSnapshot old = OldFolder(), wholeA = Expected(kA, old);
    return Now == old || Now == wholeA || Now == Expected(kB, old) || Now == Expected(kB, wholeA);
}

std::string Describe(const FolderSnapshot& s) {
    std::string text;
    for (const auto& [name, what] : s) text += name + " (" + what.substr(0, 12) + "...) ";
    return text;
}

// What a child does: load a container or recover (a program start), with the
// fault hook armed; Check also looks, under the folder's lock, whether its
// successful load left a whole container.
struct Job {
    enum Action { Load, Check, Recover } action;
    std::string container;
    unsigned kill = 0, fail = 0;
    std::string out = "";  // the child's standard output; empty: none kept
};

constexpr int kKilled = 1000;  // how a child killed by the hook ends here

// A process takes a tenth of a second to start under Wine: fewer trials there.
#ifdef _WIN32
constexpr bool kFewerTrials = true;
#else
constexpr bool kFewerTrials = false;
#endif

int DoJob(const Job& J) {
    EndProcessAtFileStep(J.kill);
    FailAtFileStep(J.fail);
    if (J.action == Job::Recover) {
        RecoverInterruptedLoads();
        return 0;
    }
    if (!LoadAndDecodeFile(J.container.c_str(), 2)) return 1;
    if (J.action == Job::Check) {
        const FolderLock lock(".");
        if (!IsWhole(TakeSnapshot("."))) return 2;
    }
    return 0;
}

#ifdef _WIN32

const char* const kJobVariable = "VARNEK_LOAD_CRASH_JOB";

// A child started by Start: does its job before the tests' main and ends. The job:
// "ACTION KILL FAIL GATE CONTAINER|OUT".
const int kChildJob = [] {
    const char* text = std::getenv(kJobVariable);
    if (!text) return 0;
    const std::string job = text;
    int action = 0;
    unsigned kill = 0, fail = 0;
    char gate[64] = "";
    if (std::sscanf(job.c_str(), "%d %u %u %63s", &action, &kill, &fail, gate) != 4) std::_Exit(90);
    std::size_t start = 0;
    for (int field = 0; field < 4; ++field) start = job.find(' ', start) + 1;
    const auto bar = job.find('|', start);
    Job j{Job::Action(action), job.substr(start, bar - start), kill, fail, job.substr(bar + 1)};
    if (!std::freopen(j.out.empty() ? "NUL" : j.out.c_str(), "w", stdout)) std::_Exit(91);
    // Children loading at once wait for the parent to open the gate.
    if (std::string(gate) != "-") {
        const HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, gate);
        if (!event || WaitForSingleObject(event, 30000) != WAIT_OBJECT_0) std::_Exit(92);
    }
    const int code = DoJob(j);
    std::fflush(stdout);
    std::_Exit(code);
}();

struct Child {
    HANDLE process = nullptr;
};

Child Start(const Job& J, const std::string& Gate = "-") {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string job = std::to_string(int(J.action)) + " " + std::to_string(J.kill) + " " +
                            std::to_string(J.fail) + " " + Gate + " " + J.container + "|" + J.out;
    SetEnvironmentVariableA(kJobVariable, job.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string command = std::string("\"") + self + "\" --gtest_list_tests";
    const bool started = CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &si, &pi);
    SetEnvironmentVariableA(kJobVariable, nullptr);
    if (!started) return {};
    CloseHandle(pi.hThread);
    return {pi.hProcess};
}

int Wait(Child C) {
    if (!C.process) return -1;
    WaitForSingleObject(C.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(C.process, &code);
    CloseHandle(C.process);
    return code == 9 ? kKilled : int(code);
}

// Starts the children together: each waits for an event that opens once all run.
template <std::size_t N>
std::array<int, N> AllAtOnce(const std::array<Job, N>& Jobs) {
    const std::string gate = "Local\\varnek-load-gate-" + std::to_string(GetCurrentProcessId());
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, gate.c_str());
    std::array<Child, N> children;
    for (std::size_t i = 0; i < N; ++i) children[i] = Start(Jobs[i], gate);
    SetEvent(event);
    std::array<int, N> ends;
    for (std::size_t i = 0; i < N; ++i) ends[i] = Wait(children[i]);
    CloseHandle(event);
    return ends;
}

#else

struct Child {
    pid_t pid = -1;
};

// With a gate, the child waits until every writer of that pipe has closed it.
Child Start(const Job& J, const int* Gate = nullptr) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(J.out.empty() ? "/dev/null" : J.out.c_str(), "w", stdout)) std::_Exit(91);
        char go;
        if (Gate && (close(Gate[1]) != 0 || read(Gate[0], &go, 1) < 0)) std::_Exit(92);
        const int code = DoJob(J);
        std::fflush(stdout);
        std::_Exit(code);
    }
    return {pid};
}

int Wait(Child C) {
    int status = 0;
    if (C.pid < 0 || waitpid(C.pid, &status, 0) != C.pid) return -1;
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? kKilled : -WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Starts the children together: each waits on a pipe that closes once all run.
template <std::size_t N>
std::array<int, N> AllAtOnce(const std::array<Job, N>& Jobs) {
    int gate[2];
    if (pipe(gate) != 0) return {};
    std::array<Child, N> children;
    for (std::size_t i = 0; i < N; ++i) children[i] = Start(Jobs[i], gate);
    close(gate[0]);
    close(gate[1]);
    std::array<int, N> ends;
    for (std::size_t i = 0; i < N; ++i) ends[i] = Wait(children[i]);
    return ends;
}

#endif

int InChild(const Job& J) { return Wait(Start(J)); }

class LoaderCrash : public testing::Test {
   protected:
    void SetUp() override {
        WriteBytes(dir.path() / "a.pbp", Container(kA));
        WriteBytes(dir.path() / "b.pbp", Container(kB));
        fs::create_directory("work");
        fs::current_path("work");
        log = (dir.path() / "out.txt").string();
    }
    void OldMembers() {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        for (int i = 0; i < 8; ++i)
            if (i != 4) WriteBytes(kMemberNames[i], "old " + std::to_string(i));
        old = TakeSnapshot(".");
        ASSERT_EQ(old, OldFolder());
    }
    // The lines of a child's standard output.
    Strings Output() { return Lines(ReadBytes(log).value_or("")); }
    // The recovery lines a program start printed.
    Strings Recovered() {
        EXPECT_EQ(InChild({Job::Recover, "", 0, 0, log}), 0);
        return Output();
    }

    ScopedWorkDir dir;
    FolderSnapshot old;
    std::string log;
};

bool IsRecoveryLine(const std::string& Line) {
    return Line.rfind("EVENT : Recovered an interrupted load: ", 0) == 0;
}

std::size_t RecoveryLines(const Strings& Lines) {
    return static_cast<std::size_t>(std::count_if(Lines.begin(), Lines.end(), IsRecoveryLine));
}

// Killed at each change in turn, the load is finished or undone at the next start
// (with one line saying which), also when that recovery is killed at each of its
// own changes first; or the next load recovers it and then loads its own whole.
TEST_F(LoaderCrash, AKillAtAnyChangeLeavesTheOldMembersOrTheNew) {
    unsigned steps = 0, kills = 0, wholeOld = 0, wholeNew = 0;
    const Job loadB{Job::Load, kContainerB};
    for (unsigned k = 1;; ++k) {
        OldMembers();
        const FolderSnapshot newB = Expected(kB, old);
        Job armed = loadB;
        armed.kill = k;
        const int end = InChild(armed);
        if (end == 0) {
            steps = k - 1;
            EXPECT_EQ(TakeSnapshot("."), newB) << "an uninterrupted load";
            break;
        }
        ASSERT_EQ(end, kKilled) << "the load killed at change " << k;
        ++kills;
        ASSERT_LT(k, 200u) << "the load never ends";
        // The recovery killed at its j-th change, then run whole: at every change of
        // the recovery for kills early, in the middle of and late in the swap.
        const bool everyRecoveryKill = k == 8 || (!kFewerTrials && (k == 1 || k == 15));
        for (unsigned j = everyRecoveryKill ? 1 : 1000;; ++j) {
            if (j > 1 && j < 1000) {
                OldMembers();
                ASSERT_EQ(InChild(armed), kKilled);
            }
            const int recovery = InChild({Job::Recover, "", j});
            if (recovery == kKilled) ++kills;
            const Strings lines = Recovered();
            EXPECT_EQ(RecoveryLines(lines), recovery == 0 ? 0u : 1u)
                << "kill " << k << ", recovery kill " << j;
            const FolderSnapshot now = TakeSnapshot(".");
            EXPECT_TRUE(now == old || now == newB)
                << "kill " << k << ", recovery kill " << j << ": " << Describe(now);
            (now == old ? wholeOld : wholeNew) += 1;
            if (recovery == 0) break;
            ASSERT_LT(j, 200u);
        }
        // The next load instead: it recovers, then puts its own container in place.
        OldMembers();
        ASSERT_EQ(InChild(armed), kKilled);
        EXPECT_EQ(InChild({Job::Load, kContainerA, 0, 0, log}), 0);
        EXPECT_EQ(RecoveryLines(Output()), 1u) << "kill " << k;
        EXPECT_EQ(TakeSnapshot("."), Expected(kA)) << "kill " << k;
    }
    // Every rename and removal of a swap of seven members and a journal.
    EXPECT_GE(steps, 7u * 2 + 1);
    EXPECT_GT(wholeOld, 0u);
    EXPECT_GT(wholeNew, 0u);
    std::printf("%u changes, %u kills: %u times the old members, %u times the new\n", steps, kills,
                wholeOld, wholeNew);
}

// A swap that fails part-way (the fault hook fails one rename) is undone: the load
// fails with "Could not replace" and the folder is as it was; killed at any change
// of that undoing, the next start goes on undoing (or, killed before the undoing
// was recorded, finishes the swap).
TEST_F(LoaderCrash, AFailedSwapIsUndoneAlsoWhenKilledWhileUndoing) {
    unsigned kills = 0, failures = 0;
    // Change 1 commits the journal; then each member is moved aside and placed.
    for (unsigned f = 2; f <= 14; f += kFewerTrials ? 6 : 1) {
        OldMembers();
        EXPECT_EQ(InChild({Job::Load, kContainerB, 0, f, log}), 1) << "failing change " << f;
        const Strings lines = Output();
        EXPECT_TRUE(lines.size() > 2 &&
                    lines[lines.size() - 2].rfind("ERROR : Could not replace ", 0) == 0)
            << "failing change " << f << ": " << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(TakeSnapshot("."), old) << "failing change " << f;
        ++failures;
        for (unsigned m = f + 1;; ++m) {
            OldMembers();
            if (InChild({Job::Load, kContainerB, m, f}) != kKilled) break;
            ++kills;
            EXPECT_EQ(RecoveryLines(Recovered()), 1u);
            // Killed before the journal turned into the undo journal, the swap is
            // finished instead.
            const FolderSnapshot now = TakeSnapshot(".");
            if (m == f + 1 && now == Expected(kB, old)) continue;
            EXPECT_EQ(now, old) << "failing change " << f << ", kill " << m << ": "
                                << Describe(now);
            ASSERT_LT(m, 200u);
        }
    }
    std::printf("%u failed swaps, %u kills while undoing\n", failures, kills);
}

// Two processes load different containers into one folder at the same moment,
// round after round, one of them killed at a random change in every third round:
// a load that reports success leaves a whole container (looked at under the lock,
// when the other load may have come after it), and the folder (after a program
// start's recovery) is always one whole container over the old members and holds
// nothing else.
TEST_F(LoaderCrash, ConcurrentLoadsNeverMix) {
    std::mt19937 random(20261231);
    constexpr int kRounds = kFewerTrials ? 30 : 100;
    int successes = 0, killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        OldMembers();
        const unsigned killAt =
            round % 3 == 2 ? std::uniform_int_distribution<unsigned>(1, 20)(random) : 0;
        // With a kill, the other load may see the killed one's swap half done.
        const auto check = killAt ? Job::Load : Job::Check;
        const auto ends = AllAtOnce<2>({Job{check, kContainerA, killAt}, Job{check, kContainerB}});
        const bool wasKilled = killAt != 0 && ends[0] == kKilled;
        killed += wasKilled;
        for (int c = wasKilled ? 1 : 0; c < 2; ++c) {
            EXPECT_EQ(ends[c], 0) << "round " << round << ", load " << c;
            successes += ends[c] == 0;
        }
        Recovered();
        const FolderSnapshot now = TakeSnapshot(".");
        EXPECT_TRUE(IsWhole(now)) << "round " << round << ": " << Describe(now);
    }
    EXPECT_GT(killed, 0);
    std::printf("%d rounds of two loads, %d killed, %d successes\n", kRounds, killed, successes);
}

}  // namespace
