// Loads every input as a PBP container from a private working folder. Beyond
// crashes and sanitizer reports it checks the outcome: a container with a sound
// layout loads, unpacks each member exactly and leaves the other entries as they
// were; any other input, and a load that a folder named like a present member
// makes fail, leaves the working folder byte for byte as it was. The members of
// earlier inputs stay in the folder, and a hash of the input puts a folder, a FIFO
// or a link to an outside file in the place of one member.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/loader.h"
#include "folder.h"
#include "tools/bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMembers[8] = {"PARAM.SFO", "ICON0.PNG", "ICON1.PMF", "UNKNOWN.PNG",
                                     "PIC1.PNG",  "SND0.AT3",  "PSP.ELF",   "PSAR.DATA"};

// WorkDir holds the input, an outside file and the working folder "work".
fs::path WorkDir;
const std::string kOutside = "the user's own file";

void RemoveWorkDir() {
    std::error_code ignored;
    fs::current_path(WorkDir.parent_path(), ignored);
    fs::remove_all(WorkDir, ignored);
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "loader_fuzz: %s\n", why.c_str());
    std::abort();
}

// Member i runs from end[i - 1] (its offset) to end[i]; sound when the magic is
// right, the offsets go up within the file and the executable is not empty.
bool SoundLayout(const std::uint8_t* data, std::size_t size, std::uint64_t (&start)[9]) {
    if (size < 40 || Le32(data) != 0x50425000) return false;
    for (int i = 0; i < 8; ++i) start[i] = Le32(data + 8 + 4 * i);
    start[8] = size;
    for (int i = 0; i < 8; ++i)
        if (start[i] > start[i + 1]) return false;
    return start[7] > start[6];
}

enum class Obstacle { None, Folder, Fifo, Link };

// Clears the obstacle an earlier input made, and makes this input's from a hash of
// its bytes, so that any mutation may bring one and a failing input repeats it.
Obstacle PlaceObstacle(const std::uint8_t* data, std::size_t size, int& member) {
    for (const char* name : kMembers)
        if (!fs::is_regular_file(fs::symlink_status(name))) fs::remove_all(name);
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const auto obstacle = static_cast<Obstacle>(hash & 3);
    member = static_cast<int>(hash >> 2 & 7);
    if (obstacle == Obstacle::None) return obstacle;
    fs::remove(kMembers[member]);
    switch (obstacle) {
        case Obstacle::Folder: fs::create_directory(kMembers[member]); break;
        case Obstacle::Fifo: mkfifo(kMembers[member], 0600); break;
        default: fs::create_symlink("../outside", kMembers[member]); break;
    }
    return obstacle;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader reports every step on standard output; libFuzzer uses stderr.
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), STDOUT_FILENO);
    std::string dir = (fs::temp_directory_path() / "varnek-fuzz-XXXXXX").string();
    if (!mkdtemp(dir.data())) Fail("no working folder");
    WorkDir = dir;
    {
        std::ofstream out(WorkDir / "outside", std::ios::binary);
        out << kOutside;
    }
    fs::create_directory(WorkDir / "work");
    fs::current_path(WorkDir / "work");
    std::atexit(RemoveWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(WorkDir / "input.pbp", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) Fail("cannot write the input");
    }
    int blocked = 0;
    const Obstacle obstacle = PlaceObstacle(data, size, blocked);
    const FolderSnapshot before = TakeSnapshot(".");
    const bool loaded = LoadAndDecodeFile("../input.pbp", 2);
    const FolderSnapshot after = TakeSnapshot(".");
    const FolderSnapshot beside = TakeSnapshot(WorkDir);
    if (beside.size() != 3 || beside.at("outside") != "file " + kOutside)
        Fail("something outside the working folder changed");

    std::uint64_t start[9];
    const bool sound = SoundLayout(data, size, start);
    const bool folderInTheWay =
        obstacle == Obstacle::Folder && sound && start[blocked + 1] > start[blocked];
    if (!sound || folderInTheWay) {
        if (loaded) Fail(sound ? "a folder was replaced" : "a malformed container was loaded");
        const std::string changes = Changes(before, after);
        if (!changes.empty()) Fail("a load that failed changed the folder: " + changes);
        return 0;
    }
    if (!loaded) Fail("a sound container was refused");
    if (after.size() > 8) Fail("a temporary file was left behind");
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t length = start[i + 1] - start[i];
        const auto old = before.find(kMembers[i]);
        const auto now = after.find(kMembers[i]);
        if (length == 0) {
            if ((old == before.end()) != (now == after.end()) ||
                (now != after.end() && now->second != old->second))
                Fail(std::string("absent member's entry changed: ") + kMembers[i]);
            continue;
        }
        const std::string expect =
            "file " + std::string(reinterpret_cast<const char*>(data + start[i]),
                                  static_cast<std::size_t>(length));
        if (now == after.end() || now->second != expect)
            Fail(std::string("member not unpacked exactly: ") + kMembers[i]);
    }
    return 0;
}
