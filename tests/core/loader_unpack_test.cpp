// Unpacking as one change of the working folder: a load that fails leaves every
// entry as it was and no temporary file behind; one that succeeds replaces links and
// FIFOs named like members by regular files without opening them or writing through
// them. Loads that could hang, die of a signal, or need a mount or a resource limit
// run in a child process (on POSIX).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "container.h"
#include "core/loader.h"
#include "folder.h"
#include "tools/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#endif

namespace {

using Members = std::array<std::string, 8>;

// The layout of every case: the container and an outside file beside the working
// folder, which is the current directory.
const std::string kContainerPath = (fs::path("..") / "game.pbp").string();

Members SomeMembers() {
    Members m;
    for (int i = 0; i < 8; ++i) m[i] = Pattern(10 + 3 * i, i);
    m[6] = ElfHeader(52, 300);
    return m;
}

// A step that readies the folder (or the process) for a load; it returns why the
// case cannot be made here, or nothing.
using Step = std::function<std::string()>;

struct Outcome {
    std::string ended;    // how the child ended, when not by finishing the load
    std::string skipped;  // why the case could not be made
    bool ok = false;
    Strings lines;
    std::string changes;  // how the folder changed during the load
};

// Readies the folder with prepare and loads the container, noting how the folder
// changed.
Outcome PrepareAndLoad(const Step& prepare) {
    Outcome outcome;
    outcome.skipped = prepare();
    if (!outcome.skipped.empty()) return outcome;
    const FolderSnapshot before = TakeSnapshot(".");
    testing::internal::CaptureStdout();
    outcome.ok = LoadAndDecodeFile(kContainerPath.c_str(), 2);
    outcome.lines = Lines(testing::internal::GetCapturedStdout());
    outcome.changes = Changes(before, TakeSnapshot("."));
    return outcome;
}

#ifdef _WIN32

Outcome LoadInChild(const Step& prepare) { return PrepareAndLoad(prepare); }

#else

// The child sends its outcome a line at a time: a tag, then the text.
void Send(int fd, char tag, const std::string& text) {
    const std::string line = tag + text + '\n';
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n <= 0) _exit(3);
        done += static_cast<std::size_t>(n);
    }
}

Outcome Ended(const std::string& how) {
    Outcome outcome;
    outcome.ended = how;
    return outcome;
}

// A load that blocks is ended by the alarm, and one that dies shows as a signal.
Outcome LoadInChild(const Step& prepare) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return Ended("no pipe");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return Ended("no child process");
    if (pid == 0) {
        close(pipeFds[0]);
        alarm(30);
        const Outcome outcome = PrepareAndLoad(prepare);
        if (!outcome.skipped.empty()) Send(pipeFds[1], 's', outcome.skipped);
        Send(pipeFds[1], 'o', outcome.ok ? "1" : "0");
        for (const std::string& line : outcome.lines) Send(pipeFds[1], 'l', line);
        Send(pipeFds[1], 'c', outcome.changes);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    if (WIFSIGNALED(status))
        outcome.ended = std::string("killed by ") + strsignal(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        outcome.ended = "exit code " + std::to_string(WEXITSTATUS(status));
    for (const std::string& line : Lines(text)) {
        const std::string rest = line.substr(1);
        switch (line[0]) {
            case 's': outcome.skipped = rest; break;
            case 'o': outcome.ok = rest == "1"; break;
            case 'l': outcome.lines.push_back(rest); break;
            case 'c': outcome.changes = rest; break;
        }
    }
    return outcome;
}

// Mounts made from here on are the child's own: it gets a mount namespace.
std::string PrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts not private: ") + strerror(errno);
    return {};
}

// The working folder becomes a file system of 256 KiB.
std::string SmallFileSystem() {
    if (std::string why = PrivateMounts(); !why.empty()) return why;
    const std::string here = fs::current_path().string();
    if (mount("varnek-test", here.c_str(), "tmpfs", 0, "size=256k") != 0)
        return std::string("no tmpfs: ") + strerror(errno);
    fs::current_path(here);  // into the new file system
    return {};
}

// PSAR.DATA becomes a mount point, which no rename can replace (the outside file is
// mounted on it).
std::string MountPointAsLastMember() {
    if (std::string why = PrivateMounts(); !why.empty()) return why;
    WriteBytes("PSAR.DATA", "older");
    if (mount("../outside", "PSAR.DATA", nullptr, MS_BIND, nullptr) != 0)
        return std::string("no bind mount: ") + strerror(errno);
    return {};
}

// As `ulimit -f 40` would: 40 KiB, with the signal ignored as the program does.
std::string FileSizeLimit() {
    IgnoreFileSizeSignal();
    const rlimit limit{40 * 1024, 40 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no file-size limit";
    return {};
}

std::string Fifo(const char* name) {
    if (mkfifo(name, 0600) != 0) return std::string("no FIFO: ") + strerror(errno);
    return {};
}

std::string Link(const char* name, const char* target) {
    fs::create_symlink(target, name);
    return {};
}

#endif

std::string Folder(const char* name) {
    fs::create_directory(name);
    return {};
}

bool InCI() {
    const char* ci = std::getenv("VARNEK_CI");
    return ci && *ci && std::string(ci) != "0";
}

// Every case works in a folder "work" beside the container and an outside file.
class LoaderUnpack : public testing::Test {
   protected:
    void SetUp() override {
        WriteBytes("game.pbp", Container(members));
        WriteBytes("outside", kOutside);
        fs::create_directory("work");
        fs::current_path("work");
    }
    void ClearWorkFolder() {
        fs::current_path(dir.path());
        fs::remove_all("work");
        fs::create_directory("work");
        fs::current_path("work");
    }
    // The outside file keeps its bytes and nothing is made where links point.
    void ExpectOutsideUntouched(const std::string& why) {
        EXPECT_EQ(ReadBytes(dir.path() / "outside"), kOutside) << why;
        EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << why;
        EXPECT_EQ(ReadBytes(dir.path() / "game.pbp"), Container(members)) << why;
    }

    const std::string kOutside = "the user's own file";
    ScopedWorkDir dir;
    Members members = SomeMembers();
};

// Lines of a load that fails at the member named failing, with the error given.
Strings FailingAt(const Members& members, const std::string& failing, const std::string& error) {
    Strings lines;
    for (int i = 0; i < 8; ++i)
        if (!members[i].empty()) lines.push_back(kMemberNames[i]);
    lines = UnpackLines(kContainerPath, lines, {});
    lines.erase(std::find(lines.begin(), lines.end(), "EVENT : --> " + failing) + 1, lines.end());
    lines.push_back(error);
    lines.push_back(kRefused);
    return lines;
}

TEST_F(LoaderUnpack, FailedLoadLeavesTheFolderAsItWas) {
    members[6] = ElfHeader(52, 300'000);  // more than the small file system and the limit allow
    WriteBytes(dir.path() / "game.pbp", Container(members));
    struct Row {
        const char* name;
        Step prepare;  // before the older members are written beside what it makes
        const char* failing;
        const char* error;
        bool mounts = false;
    } rows[] = {
        {"PSP.ELF a folder", [] { return Folder("PSP.ELF"); }, "PSP.ELF",
         "ERROR : Could not create PSP.ELF"},
        {"the container under a member's name",
         [] {
             fs::create_hard_link(kContainerPath, "PSAR.DATA");
             return std::string();
         },
         "PSAR.DATA", "ERROR : Could not create PSAR.DATA: it is the container being unpacked"},
#ifndef _WIN32
        {"links and a FIFO as member names, then a folder",
         [] {
             return Link("PARAM.SFO", "../outside") + Link("ICON0.PNG", "../nowhere") +
                    Link("ICON1.PMF", "/dev/full") + Fifo("UNKNOWN.PNG") + Folder("PSAR.DATA");
         },
         "PSAR.DATA", "ERROR : Could not create PSAR.DATA"},
        {"out of space", SmallFileSystem, "PSP.ELF", "ERROR : Could not write PSP.ELF", true},
        // Every member before it is renamed into place first, and must be put back.
        {"a member's name that cannot be replaced", MountPointAsLastMember, "PSAR.DATA",
         "ERROR : Could not replace PSAR.DATA", true},
        {"over the file-size limit", FileSizeLimit, "PSP.ELF", "ERROR : Could not write PSP.ELF"},
#endif
    };
    for (const Row& row : rows) {
        ClearWorkFolder();
        const Outcome outcome = LoadInChild([&] {
            std::string skipped = row.prepare();
            if (!skipped.empty()) return skipped;
            // Older members from an earlier load, among them a PSP.ELF of 20,000 bytes.
            for (int i = 0; i < 8; ++i)
                if (!fs::exists(fs::symlink_status(kMemberNames[i])))
                    WriteBytes(kMemberNames[i], i == 6 ? Pattern(20'000, 99) : "older");
            return std::string();
        });
        if (!outcome.skipped.empty()) {
            const std::string why = std::string(row.name) + ": cannot be made here (" +
                                    outcome.skipped + "); it checks that a failed load " +
                                    "leaves the folder as it was";
            if (row.mounts && !InCI()) {
                std::printf("skipped %s\n", why.c_str());
                continue;
            }
            ADD_FAILURE() << why;
            continue;
        }
        EXPECT_EQ(outcome.ended, "") << row.name;
        EXPECT_FALSE(outcome.ok) << row.name;
        EXPECT_EQ(outcome.lines, FailingAt(members, row.failing, row.error)) << row.name;
        EXPECT_EQ(outcome.changes, "") << row.name;
        ExpectOutsideUntouched(row.name);
    }
}

#ifndef _WIN32
TEST_F(LoaderUnpack, LinksAndFifosAreReplacedByRegularFiles) {
    struct Row {
        const char* name;
        Step prepare;
    } rows[] = {
        {"a link to a folder", [] { return Link("PIC1.PNG", ".."); }},
        {"a link to an outside file", [] { return Link("PARAM.SFO", "../outside"); }},
        {"a dangling link", [] { return Link("ICON0.PNG", "../nowhere"); }},
        {"a link to a full device", [] { return Link("UNKNOWN.PNG", "/dev/full"); }},
        {"a FIFO", [] { return Fifo("PSP.ELF"); }},
    };
    const Strings names(std::begin(kMemberNames), std::end(kMemberNames));
    for (const Row& row : rows) {
        ClearWorkFolder();
        const Outcome outcome = LoadInChild(row.prepare);
        EXPECT_EQ(outcome.ended, "") << row.name;
        EXPECT_TRUE(outcome.ok) << row.name;
        EXPECT_EQ(outcome.lines,
                  UnpackLines(kContainerPath, names, Opening(kUnpackedElf, kElfLines)))
            << row.name;
        for (int i = 0; i < 8; ++i) {
            if (!fs::is_regular_file(fs::symlink_status(kMemberNames[i]))) {
                ADD_FAILURE() << kMemberNames[i] << " is no regular file, " << row.name;
                continue;
            }
            EXPECT_EQ(ReadBytes(kMemberNames[i]), members[i])
                << kMemberNames[i] << ", " << row.name;
        }
        EXPECT_EQ(dir.Entries(), (Strings{"game.pbp", "outside", "work"})) << row.name;
        EXPECT_EQ(TakeSnapshot(".").size(), 8u) << row.name << ": a temporary file left behind";
        ExpectOutsideUntouched(row.name);
    }
}
#endif

#ifdef _WIN32
// A member file that another program holds open without sharing its deletion cannot
// be replaced: the load fails, and the members renamed before it are put back.
TEST_F(LoaderUnpack, MemberOpenElsewhereFailsTheLoadAndChangesNothing) {
    WriteBytes("PARAM.SFO", "older");
    WriteBytes("PSP.ELF", "older");
    const HANDLE held = CreateFileA("PSP.ELF", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome outcome = LoadInChild([] { return std::string(); });
    CloseHandle(held);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.lines, FailingAt(members, "PSAR.DATA", "ERROR : Could not replace PSP.ELF"));
    EXPECT_EQ(outcome.changes, "");
    EXPECT_EQ(ReadBytes("PSP.ELF"), "older");
}
#endif

}  // namespace
