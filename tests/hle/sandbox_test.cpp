/*
 * Exercises the layer that maps a PSP program's file names onto host folders, and the table of
 * descriptors kept above it. Each sandbox test starts from a throwaway host tree, calls the
 * sandbox by guest names, and checks the outcome both through the sandbox and straight on the
 * host's disk. Results follow one convention: zero or a positive number on success, a negative
 * IoFail code otherwise. Steps within a test build on each other, since files, the working folder
 * and descriptors left by one step are what the next one meets. The last tests cover descriptor
 * numbering, then saving and loading a table that must reopen its files through the sandbox.
 */
#include "hle/sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "folder.h"

namespace {

namespace fs = std::filesystem;
using namespace hle;

// Goes past the sandbox to set up host files. Binary mode keeps Windows from changing line ends,
// and the stream closes on return, so the text is on disk before the sandbox looks for it.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Reads the host's own bytes, so a check does not depend on the sandbox's reading. A missing file
// gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder with the program's folder "GAME" in it and a folder beside it,
// "outside", that nothing the guest does may reach.
class SandboxTest : public testing::Test {
   protected:
    // The random suffix keeps runs at the same time out of each other's folders. A failed ASSERT
    // here skips the test's body, but TearDown still runs and removes the tree.
    void SetUp() override {
        std::random_device random;
        base_ = fs::temp_directory_path() / ("varnek-sandbox-" + std::to_string(random()));
        fs::create_directories(base_ / "GAME" / "sub");
        fs::create_directories(base_ / "outside");
        WriteFile(base_ / "GAME" / "file.txt", "hello");
        WriteFile(base_ / "outside" / "secret.txt", "secret");
        std::string error;
        ASSERT_TRUE(sandbox_.Configure((base_ / "GAME").string(), "", "", error)) << error;
    }
    void TearDown() override {
        std::error_code ignored;
        // remove_all deletes a symbolic link itself and does not follow it, and the error_code
        // form does not throw when something cannot be removed.
        fs::remove_all(base_, ignored);
    }
    fs::path Root() const { return base_ / "GAME"; }
    fs::path Outside() const { return base_ / "outside"; }

    // Keeps two failures apart: "<refused>" means Open failed, while an empty string means the
    // file opened but was empty or could not be read. At most 64 bytes come back, enough for the
    // short texts used here.
    std::string ReadGuest(const std::string& name) {
        HostFile file;
        if (sandbox_.Open(name, kOpenRead, file) < 0) return "<refused>";
        std::string text(64, '\0');
        const auto got = file.Read(text.data(), 64);
        text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return text;
    }

    fs::path base_;
    Sandbox sandbox_;
};

// Normalize works on names alone: most accepted names below have no file behind them, and still
// the result is 0.
TEST_F(SandboxTest, NormalizesGuestNames) {
    const std::string game = "ms0:/PSP/GAME/GAME";
    // How the rows are decided: both slashes separate and repeats merge; ".." stops at the
    // device's root, so six of them from three folders deep still give "ms0:/etc/passwd". Text
    // before a colon in the first part is a device, so "file.txt::$DATA" fails with kIoNoDevice,
    // while the same name after "sub/" has its colon inside a path and fails with kIoInvalid.
    // Windows device names are refused in either case and with an extension, yet "com10" is an
    // ordinary name.
    struct Row {
        const char* name;
        std::string expect;  // the guest-absolute name, or empty for the error
        // Rows with two values leave this 0, which selects the success check; a row for a failure
        // must give a nonzero code or it would be compared as a success.
        uint error = 0;
    } rows[] = {
        {"file.txt", game + "/file.txt"},
        {"./sub/../file.txt", game + "/file.txt"},
        {"sub\\deeper//x", game + "/sub/deeper/x"},
        {"../../../../../../etc/passwd", "ms0:/etc/passwd"},
        {"/etc/passwd", "ms0:/etc/passwd"},
        {"\\windows\\system32", "ms0:/windows/system32"},
        {"ms0:/PSP/GAME/GAME/a", game + "/a"},
        {"MS0:a", "ms0:/a"},
        {"fatms0:/x/./y", "ms0:/x/y"},
        {"host0:/../a", "host0:/a"},
        {"ms0:", "ms0:/"},
        {"com10", game + "/com10"},
        {"name.with.dots", game + "/name.with.dots"},
        {"", "", kIoNoEntry},
        {"C:/Windows/win.ini", "", kIoNoDevice},
        {"c:\\x", "", kIoNoDevice},
        {"umd0:/x", "", kIoNoDevice},
        {"\\\\?\\C:\\x", "", kIoInvalid},
        {"\\\\.\\PhysicalDrive0", "ms0:/PhysicalDrive0"},
        {"sub/a:stream", "", kIoInvalid},
        {"file.txt::$DATA", "", kIoNoDevice},
        {"sub/file.txt::$DATA", "", kIoInvalid},
        {"CON", "", kIoInvalid},
        {"sub/nul.txt", "", kIoInvalid},
        {"Com1", "", kIoInvalid},
        {"lpt\xC2\xB9", "", kIoInvalid},
        {"aux .txt", "", kIoInvalid},
        {"trailing.", "", kIoInvalid},
        {"trailing ", "", kIoInvalid},
        {"a\x01"
         "b",
         "", kIoInvalid},
        {"a<b", "", kIoInvalid},
        {"what?", "", kIoInvalid},
        {"star*", "", kIoInvalid},
    };
    for (const Row& row : rows) {
        std::string absolute;
        const int result = sandbox_.Normalize(row.name, absolute);
        if (row.error) {
            EXPECT_EQ(result, IoFail(static_cast<IoError>(row.error))) << row.name;
        } else {
            EXPECT_EQ(result, 0) << row.name;
            EXPECT_EQ(absolute, row.expect) << row.name;
        }
    }
    std::string absolute;
    // Two different limits: 2000 characters are too long for a whole name, while 300 pass that
    // check and are refused as invalid for a single part.
    EXPECT_EQ(sandbox_.Normalize(std::string(2000, 'a'), absolute), IoFail(kIoNameTooLong));
    EXPECT_EQ(sandbox_.Normalize(std::string(300, 'a'), absolute), IoFail(kIoInvalid));
}

TEST_F(SandboxTest, FilesAndFoldersUnderTheRoot) {
    // The program's folder under all its names; the rest of ms0: absent without a folder.
    for (const char* name : {"file.txt", "ms0:/PSP/GAME/GAME/file.txt",
                             "ms0:/psp/game/game/file.txt", "host0:/file.txt", "sub/../file.txt"})
        EXPECT_EQ(ReadGuest(name), "hello") << name;
    HostFile file;
    EXPECT_EQ(sandbox_.Open("ms0:/PSP/GAME/OTHER/file.txt", kOpenRead, file), IoFail(kIoNoEntry));
    EXPECT_EQ(sandbox_.Open("missing", kOpenRead, file), IoFail(kIoNoEntry));
    EXPECT_EQ(sandbox_.Open("sub", kOpenRead, file), IoFail(kIoIsDirectory));
    // A file in the middle of a path is told apart from a missing name.
    EXPECT_EQ(sandbox_.Open("file.txt/x", kOpenRead, file), IoFail(kIoNotDirectory));

    // Written, appended, read back, sought, measured.
    ASSERT_EQ(sandbox_.Open("sub/new.bin", kOpenWrite | kOpenCreate | kOpenTruncate, file), 0);
    EXPECT_EQ(file.Write("abcdef", 6), 6);
    file.Close();
    // Without kOpenTruncate the six bytes stay, and the append puts "gh" after them: eight bytes
    // in all, which the seeks and the size below rely on.
    ASSERT_EQ(sandbox_.Open("sub/new.bin", kOpenWrite | kOpenAppend, file), 0);
    EXPECT_EQ(file.Write("gh", 2), 2);
    file.Close();
    EXPECT_EQ(ReadFile(Root() / "sub" / "new.bin"), "abcdefgh");
    ASSERT_EQ(sandbox_.Open("sub/new.bin", kOpenRead | kOpenWrite, file), 0);
    // Origin 2 counts from the end: 8 - 3 = 5, so the next three bytes are "fgh". The read after
    // that is at the end and returns 0, not an error.
    EXPECT_EQ(file.Seek(-3, 2), 5);
    char three[3];
    EXPECT_EQ(file.Read(three, 3), 3);
    EXPECT_EQ(std::string(three, 3), "fgh");
    EXPECT_EQ(file.Read(three, 3), 0);
    EXPECT_EQ(file.Seek(-1, 0), IoFail(kIoInvalid));
    // Seeking past the end is allowed and does not lengthen the file: Status below still reports 8
    // bytes.
    EXPECT_EQ(file.Seek(100, 0), 100);
    file.Close();
    EXPECT_EQ(sandbox_.Open("sub/new.bin", kOpenWrite | kOpenCreate | kOpenExclusive, file),
              IoFail(kIoExists));
    FileStatus status;
    ASSERT_EQ(sandbox_.Status("sub/new.bin", status), 0);
    EXPECT_FALSE(status.directory);
    EXPECT_EQ(status.size, 8u);
    ASSERT_EQ(sandbox_.Status("ms0:/PSP/GAME/GAME", status), 0);
    EXPECT_TRUE(status.directory);

    // Folders: made, listed (itself and its parent first, then by name), changed into.
    EXPECT_EQ(sandbox_.MakeFolder("sub/made"), 0);
    EXPECT_EQ(sandbox_.MakeFolder("sub/made"), IoFail(kIoExists));
    std::vector<DirEntry> entries;
    ASSERT_EQ(sandbox_.OpenFolder("sub", entries), 0);
    std::string listing;
    // Folders get a slash and files their size, so one string comparison checks order, kind and
    // size together.
    for (const DirEntry& entry : entries)
        listing += entry.name + (entry.directory ? "/ " : " " + std::to_string(entry.size) + " ");
    EXPECT_EQ(listing, "./ ../ made/ new.bin 8 ");
    // The program's own folder opens as a folder: the C library needs it at start.
    // Listed again, it lists the same.
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(sandbox_.OpenFolder(sandbox_.WorkingFolder(), entries), 0);
        // ".", "..", "file.txt" and "sub". The vector still holds the four entries of the previous
        // listing, so a count of 4 also shows that OpenFolder replaces them instead of adding to
        // them.
        EXPECT_EQ(entries.size(), 4u) << again;
    }
    EXPECT_EQ(sandbox_.OpenFolder("file.txt", entries), IoFail(kIoNotDirectory));
    // No memory stick folder was configured, so the device's root has nothing to list, although
    // the program's folder lies beneath it.
    EXPECT_EQ(sandbox_.OpenFolder("ms0:/", entries), IoFail(kIoNoEntry));
    // From here relative names start in "sub", which is why the steps below write "../file.txt"
    // and plain "new.bin".
    ASSERT_EQ(sandbox_.ChangeFolder("sub"), 0);
    EXPECT_EQ(sandbox_.WorkingFolder(), "ms0:/PSP/GAME/GAME/sub");
    EXPECT_EQ(ReadGuest("../file.txt"), "hello");
    EXPECT_EQ(sandbox_.ChangeFolder("new.bin"), IoFail(kIoNotDirectory));
    EXPECT_EQ(sandbox_.ChangeFolder("nowhere"), IoFail(kIoNoEntry));
    // The two failed changes above must leave the working folder where it was.
    EXPECT_EQ(sandbox_.WorkingFolder(), "ms0:/PSP/GAME/GAME/sub");

    // Renamed (never over an existing name), removed, folders removed when empty.
    EXPECT_EQ(sandbox_.Rename("new.bin", "renamed.bin"), 0);
    EXPECT_EQ(sandbox_.Rename("renamed.bin", "../file.txt"), IoFail(kIoExists));
    EXPECT_EQ(sandbox_.Rename("gone", "x"), IoFail(kIoNoEntry));
    EXPECT_EQ(ReadFile(Root() / "file.txt"), "hello");
    EXPECT_EQ(sandbox_.RemoveFolder("made"), 0);
    EXPECT_EQ(sandbox_.RemoveFolder("renamed.bin"), IoFail(kIoNotDirectory));
    // "sub" still holds renamed.bin at this point; removing that file first would change the
    // expected error.
    EXPECT_EQ(sandbox_.RemoveFolder("../sub"), IoFail(kIoNotEmpty));
    EXPECT_EQ(sandbox_.Remove("../sub"), IoFail(kIoIsDirectory));
    EXPECT_EQ(sandbox_.Remove("renamed.bin"), 0);
    EXPECT_EQ(sandbox_.Remove("renamed.bin"), IoFail(kIoNoEntry));
    // The program's own folder is refused with an access error, not with kIoNotEmpty, though it
    // still has contents.
    EXPECT_EQ(sandbox_.RemoveFolder("ms0:/PSP/GAME/GAME"), IoFail(kIoAccess));
    EXPECT_TRUE(fs::exists(Root()));
}

TEST_F(SandboxTest, MemoryStickFolder) {
    fs::create_directories(base_ / "stick" / "PSP" / "SAVEDATA");
    WriteFile(base_ / "stick" / "top.txt", "top");
    std::string error;
    // Configuring again replaces the setup made by SetUp. The second argument now gives ms0: a
    // host folder, and the program's folder keeps its place at ms0:/PSP/GAME/GAME even though the
    // stick has no such folder.
    ASSERT_TRUE(sandbox_.Configure(Root().string(), (base_ / "stick").string(), "GAME", error));
    EXPECT_EQ(ReadGuest("ms0:/top.txt"), "top");
    EXPECT_EQ(ReadGuest("/top.txt"), "top");
    // The working folder is three levels deep, so three ".." reach the stick's root.
    EXPECT_EQ(ReadGuest("../../../top.txt"), "top");
    // The program's folder wins over the stick's for its own names.
    EXPECT_EQ(ReadGuest("ms0:/PSP/GAME/GAME/file.txt"), "hello");
    std::vector<DirEntry> entries;
    ASSERT_EQ(sandbox_.OpenFolder("ms0:/", entries), 0);
    ASSERT_EQ(entries.size(), 2u);  // the device's root lists no "." or ".."
    EXPECT_EQ(entries[0].name, "PSP");
    // A rename must stay on one device, judged by the guest's names.
    EXPECT_EQ(sandbox_.Rename("ms0:/top.txt", "host0:/top.txt"), IoFail(kIoCrossDevice));
    EXPECT_FALSE(sandbox_.Configure((base_ / "absent").string(), "", "", error));
    // The message has to name the folder that could not be used.
    EXPECT_NE(error.find("absent"), std::string::npos);
}

#ifndef _WIN32
// A symbolic link, made by the host's own call.
bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
    // The target need not exist, which the dangling link below depends on. Errors come back as
    // false, so the caller's ASSERT reports them.
    std::error_code error;
    if (folder)
        fs::create_directory_symlink(target, link, error);
    else
        fs::create_symlink(target, link, error);
    return !error;
}

// Links placed in the program's folder by someone else, pointing out of it, and a
// FIFO: every call that meets one is refused, nothing outside is read or changed.
// POSIX hosts only: Wine's CreateSymbolicLinkW reports success and makes no link
// (measured), so under Wine the Windows checks of reparse points have nothing to meet.
TEST_F(SandboxTest, LinksOutAndSpecialFilesAreRefused) {
    ASSERT_TRUE(MakeLink(Outside(), Root() / "out", true));
    ASSERT_TRUE(MakeLink(Outside() / "secret.txt", Root() / "secret", false));
    ASSERT_TRUE(MakeLink(Root() / "sub", Root() / "inner", true));
    ASSERT_TRUE(MakeLink(Outside() / "fresh.txt", Root() / "dangling", false));
    ASSERT_EQ(mkfifo((Root() / "fifo").c_str(), 0600), 0);
    // Taken after the links are made and before the first call, so that any difference found later
    // comes from the sandbox.
    const FolderSnapshot before = TakeSnapshot(Outside());

    // With truncation included, following a link to secret.txt would empty it and show up in the
    // snapshot.
    const uint create = kOpenWrite | kOpenCreate | kOpenTruncate;
    struct Row {
        const char* name;
        std::function<int()> call;
    } rows[] = {
        {"read through a folder link",
         [&] {
             HostFile f;
             return sandbox_.Open("out/secret.txt", kOpenRead, f);
         }},
        {"create through a folder link",
         [&] {
             HostFile f;
             return sandbox_.Open("out/new.txt", create, f);
         }},
        {"read a file link",
         [&] {
             HostFile f;
             return sandbox_.Open("secret", kOpenRead, f);
         }},
        {"truncate a file link",
         [&] {
             HostFile f;
             return sandbox_.Open("secret", create, f);
         }},
        {"a link that stays inside",
         [&] {
             // The target lies within the program's folder, yet it is refused too: the rule is
             // about links, not about where they lead.
             HostFile f;
             return sandbox_.Open("inner/x", create, f);
         }},
        {"open a FIFO",
         [&] {
             // A plain blocking open of a FIFO for reading waits until a writer appears, so a
             // sandbox that used one would hang here instead of failing.
             HostFile f;
             return sandbox_.Open("fifo", kOpenRead, f);
         }},
        {"write a FIFO",
         [&] {
             HostFile f;
             return sandbox_.Open("fifo", kOpenWrite, f);
         }},
        {"list through a link",
         [&] {
             std::vector<DirEntry> e;
             return sandbox_.OpenFolder("out", e);
         }},
        {"status of a link",
         [&] {
             FileStatus s;
             return sandbox_.Status("secret", s);
         }},
        {"status through a link",
         [&] {
             FileStatus s;
             return sandbox_.Status("out/secret.txt", s);
         }},
        {"change into a link", [&] { return sandbox_.ChangeFolder("out"); }},
        {"remove a link", [&] { return sandbox_.Remove("secret"); }},
        {"remove through a link", [&] { return sandbox_.Remove("out/secret.txt"); }},
        {"make a folder through a link", [&] { return sandbox_.MakeFolder("out/made"); }},
        {"remove a folder link", [&] { return sandbox_.RemoveFolder("out"); }},
        {"rename out through a link", [&] { return sandbox_.Rename("file.txt", "out/file.txt"); }},
        {"rename in through a link", [&] { return sandbox_.Rename("out/secret.txt", "mine.txt"); }},
        {"rename a link", [&] { return sandbox_.Rename("secret", "mine.txt"); }},
        {"climb to the folder beside",
         [&] {
             // The ".." is resolved in guest names, giving ms0:/PSP/GAME/outside, not the host
             // folder next to GAME.
             HostFile f;
             return sandbox_.Open("../outside/secret.txt", kOpenRead, f);
         }},
        {"host path",
         [&] {
             HostFile f;
             // On POSIX this begins with a slash, so it is read as a path from the root of ms0:,
             // not of the host.
             return sandbox_.Open(Outside().string() + "/secret.txt", kOpenRead, f);
         }},
    };
    // Only the sign is checked, because the kind of refusal may differ between rows.
    for (const Row& row : rows) EXPECT_LT(row.call(), 0) << row.name;
    HostFile dangling;
    // Following this link while creating would make fresh.txt outside, which the comparison below
    // would report.
    EXPECT_LT(sandbox_.Open("dangling", create, dangling), 0) << "create through a dangling link";
    EXPECT_EQ(Changes(before, TakeSnapshot(Outside())), "");
    EXPECT_FALSE(fs::exists(Root() / "sub" / "x"));

    // Listing the folder shows neither links nor the FIFO.
    std::vector<DirEntry> entries;
    // An empty name does not stand for the working folder; "." does.
    ASSERT_EQ(sandbox_.OpenFolder("", entries), IoFail(kIoNoEntry));
    ASSERT_EQ(sandbox_.OpenFolder(".", entries), 0);
    std::string names;
    for (const DirEntry& entry : entries) names += entry.name + " ";
    EXPECT_EQ(names, ". .. file.txt sub ");

    // A file that opened a moment ago, swapped for a link: refused from then on.
    EXPECT_EQ(ReadGuest("file.txt"), "hello");
    fs::remove(Root() / "file.txt");
    ASSERT_TRUE(MakeLink(Outside() / "secret.txt", Root() / "file.txt", false));
    // The same name worked just before the swap, so an earlier successful open must not be
    // remembered as permission.
    EXPECT_EQ(ReadGuest("file.txt"), "<refused>");
    // And a folder swapped so.
    fs::rename(Root() / "sub", base_ / "sub-moved");
    ASSERT_TRUE(MakeLink(Outside(), Root() / "sub", true));
    // secret.txt does exist behind the new link, so a followed link would return "secret" and not
    // a plain missing-file failure.
    EXPECT_EQ(ReadGuest("sub/secret.txt"), "<refused>");
    EXPECT_EQ(Changes(before, TakeSnapshot(Outside())), "");
}

#endif

// Descriptors 0 to 2 are the console from the start, so added entries begin at 3 and
// kMaxDescriptors - 3 of them fit.
TEST(FileTable, DescriptorsAndTheirLimit) {
    FileTable table;
    for (int fd = 0; fd < 3; ++fd) {
        ASSERT_NE(table.Get(fd), nullptr);
        EXPECT_EQ(table.Get(fd)->kind, OpenEntry::Kind::Console);
    }
    EXPECT_EQ(table.Get(3), nullptr);
    EXPECT_EQ(table.Get(-1), nullptr);
    EXPECT_EQ(table.Get(FileTable::kMaxDescriptors), nullptr);
    std::vector<int> fds;
    for (;;) {
        const int fd = table.Add(OpenEntry());
        if (fd < 0) {
            EXPECT_EQ(fd, IoFail(kIoTooManyFiles));
            break;
        }
        fds.push_back(fd);
    }
    ASSERT_EQ(fds.size(), static_cast<std::size_t>(FileTable::kMaxDescriptors - 3));
    EXPECT_EQ(fds.front(), 3);
    EXPECT_TRUE(table.Close(10));
    EXPECT_FALSE(table.Close(10));
    EXPECT_EQ(table.Add(OpenEntry()), 10);  // the lowest free again
}

TEST_F(SandboxTest, FileTableStateReopensByName) {
    FileTable table;
    OpenEntry entry;
    entry.kind = OpenEntry::Kind::File;
    entry.path = "ms0:/PSP/GAME/GAME/log.txt";
    // Creating and truncating belong to the first open only. A restore that repeated them would
    // empty the log, or make it again once it is gone; both are checked below.
    entry.flags = kOpenRead | kOpenWrite | kOpenCreate | kOpenTruncate;
    ASSERT_EQ(sandbox_.Open(entry.path, entry.flags, entry.file), 0);
    ASSERT_EQ(entry.file.Write("0123456789", 10), 10);
    // An offset in the middle shows that the position is restored: reading four bytes from 4 gives
    // "4567", from the start it would give "0123".
    ASSERT_EQ(entry.file.Seek(4, 0), 4);
    const int fd = table.Add(std::move(entry));

    OpenEntry folder;
    folder.kind = OpenEntry::Kind::Folder;
    folder.path = "ms0:/PSP/GAME/GAME";
    ASSERT_EQ(sandbox_.OpenFolder(folder.path, folder.entries), 0);
    // Values that differ from a fresh entry's, so the checks after Load can tell restored fields
    // from defaults.
    folder.next = 2;
    folder.asyncPending = true;
    folder.asyncResult = -5;
    const int dirFd = table.Add(std::move(folder));
    const std::vector<ubyte> saved = table.Save();

    // Restored: the file at its offset, not emptied again, the folder at its entry.
    FileTable restored;
    ASSERT_TRUE(restored.Load(saved, sandbox_));
    OpenEntry* file = restored.Get(fd);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->lost);
    char four[4];
    ASSERT_EQ(file->file.Read(four, 4), 4);
    EXPECT_EQ(std::string(four, 4), "4567");
    EXPECT_EQ(ReadFile(Root() / "log.txt"), "0123456789");
    OpenEntry* listing = restored.Get(dirFd);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->next, 2u);
    EXPECT_TRUE(listing->asyncPending);
    EXPECT_EQ(listing->asyncResult, -5);
    EXPECT_EQ(restored.Get(0)->kind, OpenEntry::Kind::Console);

    // A file gone since the state was saved: the descriptor stays, lost.
    table.Reset();
    // Both tables hold the log open, and Windows may refuse to delete an open file, so both are
    // reset before it is removed.
    restored.Reset();
    fs::remove(Root() / "log.txt");
    FileTable again;
    // A missing file does not make Load fail; only its own descriptor is marked lost, so the other
    // descriptors keep their numbers.
    ASSERT_TRUE(again.Load(saved, sandbox_));
    ASSERT_NE(again.Get(fd), nullptr);
    EXPECT_TRUE(again.Get(fd)->lost);
    EXPECT_FALSE(fs::exists(Root() / "log.txt"));  // not created by the restore

    // Damaged bytes leave the table as it was.
    for (std::size_t length = 0; length < saved.size(); ++length) {
        // Tries each shorter length from 0 to one byte less than the whole; a state that ends
        // early must be refused wherever the cut falls.
        const std::vector<ubyte> cut(saved.begin(), saved.begin() + static_cast<long>(length));
        EXPECT_FALSE(again.Load(cut, sandbox_)) << "length " << length;
    }
    std::vector<ubyte> bad = saved;
    // The position 12 follows the layout that Save writes, and 200 must stay beyond the table's
    // last descriptor; a change to either needs a change here.
    bad[12] = 200;  // the first descriptor's number, past the table
    EXPECT_FALSE(again.Load(bad, sandbox_));
    // Still the entry from the last good Load: a failed one must not replace the table's contents.
    EXPECT_TRUE(again.Get(fd)->lost);
}

}  // namespace
