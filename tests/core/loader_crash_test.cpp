// What a killed or concurrent load leaves: a process killed at any change of a
// folder entry during the unpack (the file layer's fault hook ends it there), then
// the next program start or the next load, leave the folder wholly old or wholly
// new with nothing else in it; two processes loading into one folder at once never
// mix their containers. Each load runs in a child process (POSIX).
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <random>

#include "container.h"
#include "core/loader.h"
#include "folder.h"
#include "tools/files.h"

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

// The folder as a load of Members over Under leaves it: Members' present members,
// and Under's entries for the members it lacks.
FolderSnapshot Expected(const Members& New, const FolderSnapshot& Under = {}) {
    FolderSnapshot s = Under;
    for (int i = 0; i < 8; ++i)
        if (!New[i].empty()) s[kMemberNames[i]] = "file " + New[i];
    return s;
}

std::string Describe(const FolderSnapshot& s) {
    std::string text;
    for (const auto& [name, what] : s) text += name + " (" + what.substr(0, 12) + "...) ";
    return text;
}

// How a child ended: its exit code, or -signal.
int Wait(pid_t Child) {
    int status = 0;
    waitpid(Child, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs Body in a child whose standard output goes to the file Out; the child's end.
int InChild(const std::function<int()>& Body, const std::string& Out = "/dev/null") {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(Out.c_str(), "w", stdout)) _exit(100);
        const int code = Body();
        std::fflush(stdout);
        _exit(code);
    }
    return Wait(child);
}

int LoadArmed(const std::string& Container, unsigned Step) {
    return InChild([&] {
        EndProcessAtFileStep(Step);
        return LoadAndDecodeFile(Container.c_str(), 2) ? 0 : 1;
    });
}

class LoaderCrash : public testing::Test {
   protected:
    void SetUp() override {
        WriteBytes(dir.path() / "a.pbp", Container(a));
        WriteBytes(dir.path() / "b.pbp", Container(b));
        fs::create_directory("work");
        fs::current_path("work");
        log = (dir.path() / "out.txt").string();
    }
    // The folder of an earlier load: older members, all but PIC1.PNG, so that a new
    // member goes where nothing stood too.
    void OldMembers() {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        for (int i = 0; i < 8; ++i)
            if (i != 4) WriteBytes(kMemberNames[i], "old " + std::to_string(i));
        old = TakeSnapshot(".");
    }
    // The recovery lines a program start printed.
    Strings Recovered() {
        const int end = InChild([] { return RecoverInterruptedLoads(), 0; }, log);
        EXPECT_EQ(end, 0);
        return Lines(ReadBytes(log).value_or(""));
    }

    ScopedWorkDir dir;
    Members a = MembersOf(1), b = MembersOf(2, false);  // b lacks ICON1.PMF
    FolderSnapshot old;
    std::string log;
};

bool IsRecoveryLine(const std::string& Line) {
    return Line.rfind("EVENT : Recovered an interrupted load: ", 0) == 0;
}

// Killed at each change in turn, the load is finished or undone at the next start
// (with one line saying which), also when that recovery is killed at each of its
// own changes first; or the next load recovers it and then loads its own whole.
TEST_F(LoaderCrash, AKillAtAnyChangeLeavesTheOldMembersOrTheNew) {
    const FolderSnapshot wholeB = Expected(b, {});
    unsigned steps = 0, kills = 0, wholeOld = 0, wholeNew = 0;
    for (unsigned k = 1;; ++k) {
        OldMembers();
        const FolderSnapshot newB = Expected(b, old);
        const int end = LoadArmed(kContainerB, k);
        if (end == 0) {
            steps = k - 1;
            EXPECT_EQ(TakeSnapshot("."), newB) << "an uninterrupted load";
            break;
        }
        ASSERT_EQ(end, -SIGKILL) << "the load killed at change " << k;
        ++kills;
        ASSERT_LT(k, 200u) << "the load never ends";
        // The recovery killed at its j-th change, then run whole: at every change of
        // the recovery for kills early, in the middle of and late in the swap.
        const bool everyRecoveryKill = k == 1 || k == 8 || k == 15;
        for (unsigned j = everyRecoveryKill ? 1 : 1000;; ++j) {
            if (j > 1 && j < 1000) {
                OldMembers();
                ASSERT_EQ(LoadArmed(kContainerB, k), -SIGKILL);
            }
            const int recovery = InChild([j] {
                EndProcessAtFileStep(j);
                RecoverInterruptedLoads();
                return 0;
            });
            if (recovery == -SIGKILL) ++kills;
            const Strings lines = Recovered();
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsRecoveryLine),
                      recovery == 0 ? 0 : 1)
                << "kill " << k << ", recovery kill " << j;
            const FolderSnapshot now = TakeSnapshot(".");
            EXPECT_TRUE(now == old || now == newB)
                << "kill " << k << ", recovery kill " << j << ": " << Describe(now);
            (now == old ? wholeOld : wholeNew) += 1;
            if (recovery == 0) break;
            ASSERT_LT(j, 1200u);
        }
        // The next load instead: it recovers, then puts its own container in place.
        OldMembers();
        ASSERT_EQ(LoadArmed(kContainerB, k), -SIGKILL);
        const int loaded = InChild([] { return LoadAndDecodeFile(kContainerA.c_str(), 2) ? 0 : 1; },
                                   log);
        EXPECT_EQ(loaded, 0);
        const Strings lines = Lines(ReadBytes(log).value_or(""));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsRecoveryLine), 1) << "kill " << k;
        EXPECT_EQ(TakeSnapshot("."), Expected(a)) << "kill " << k;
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
    for (unsigned f = 2; f <= 14; ++f) {
        OldMembers();
        const int failed = InChild(
            [f] {
                FailAtFileStep(f);
                return LoadAndDecodeFile(kContainerB.c_str(), 2) ? 0 : 1;
            },
            log);
        EXPECT_EQ(failed, 1) << "failing change " << f;
        const Strings lines = Lines(ReadBytes(log).value_or(""));
        EXPECT_TRUE(lines.size() > 2 && lines[lines.size() - 2].rfind("ERROR : Could not replace ", 0) == 0)
            << "failing change " << f << ": " << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(TakeSnapshot("."), old) << "failing change " << f;
        ++failures;
        for (unsigned m = f + 1;; ++m) {
            OldMembers();
            const int end = InChild([f, m] {
                FailAtFileStep(f);
                EndProcessAtFileStep(m);
                return LoadAndDecodeFile(kContainerB.c_str(), 2) ? 0 : 1;
            });
            if (end != -SIGKILL) break;
            ++kills;
            const Strings recovery = Recovered();
            EXPECT_EQ(std::count_if(recovery.begin(), recovery.end(), IsRecoveryLine), 1);
            // Killed before the journal turned into the undo journal, the swap is
            // finished instead.
            const FolderSnapshot now = TakeSnapshot(".");
            if (m == f + 1 && now == Expected(b, old)) continue;
            EXPECT_EQ(now, old) << "failing change " << f << ", kill " << m << ": "
                                << Describe(now);
            ASSERT_LT(m, 200u);
        }
    }
    std::printf("%u failed swaps, %u kills while undoing\n", failures, kills);
}

// Two processes load different containers into one folder at the same moment,
// round after round, one of them killed at a random change in every third round:
// the folder (after a program start's recovery) is always one whole container over
// the old members and holds nothing else, and a load that reports success leaves
// its own container or, when the other loaded after it, that one.
TEST_F(LoaderCrash, ConcurrentLoadsNeverMix) {
    std::mt19937 random(20261231);
    constexpr int kRounds = 100;
    int successes = 0, killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        OldMembers();
        // b lacks ICON1.PMF: after a, it keeps a's.
        const FolderSnapshot wholeA = Expected(a, old), wholeB = Expected(b, old),
                             bOverA = Expected(b, wholeA);
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        const unsigned killAt =
            round % 3 == 2 ? std::uniform_int_distribution<unsigned>(1, 20)(random) : 0;
        pid_t children[2];
        for (int c = 0; c < 2; ++c) {
            std::fflush(stdout);
            children[c] = fork();
            if (children[c] == 0) {
                if (!std::freopen("/dev/null", "w", stdout)) _exit(100);
                close(gate[1]);
                char go;
                if (read(gate[0], &go, 1) < 0) _exit(101);  // both start at once
                if (c == 0) EndProcessAtFileStep(killAt);
                if (!LoadAndDecodeFile((c == 0 ? kContainerA : kContainerB).c_str(), 2)) _exit(1);
                // What it reports as success is one whole container, looked at while
                // no other load runs (a killed one may have left its swap half done).
                if (killAt != 0) _exit(0);
                const FolderLock lock(".");
                const FolderSnapshot after = TakeSnapshot(".");
                if (after != wholeA && after != wholeB && after != bOverA) _exit(2);
                _exit(0);
            }
        }
        close(gate[0]);
        close(gate[1]);
        const int ends[2] = {Wait(children[0]), Wait(children[1])};
        if (killAt != 0 && ends[0] == -SIGKILL) ++killed;
        for (int c = 0; c < 2; ++c) {
            if (c == 0 && killAt != 0 && ends[0] == -SIGKILL) continue;
            EXPECT_EQ(ends[c], 0) << "round " << round << ", child " << c;
            successes += ends[c] == 0;
        }
        Recovered();
        const FolderSnapshot now = TakeSnapshot(".");
        EXPECT_TRUE(now == wholeA || now == wholeB || now == bOverA || now == old)
            << "round " << round << ": " << Describe(now);
    }
    EXPECT_GT(killed, 0);
    std::printf("%d rounds of two loads, %d killed, %d successes\n", kRounds, killed, successes);
}

}  // namespace

#endif
