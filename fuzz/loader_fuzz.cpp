// Loads every input as a PBP container from a private working folder. Beyond
// crashes and sanitizer reports it checks the outcome: a container with a sound
// layout loads and unpacks each member exactly; any other input is refused and
// leaves no member file behind.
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
#include "tools/bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMembers[8] = {"PARAM.SFO", "ICON0.PNG", "ICON1.PMF", "UNKNOWN.PNG",
                                     "PIC1.PNG",  "SND0.AT3",  "PSP.ELF",   "PSAR.DATA"};

fs::path WorkDir;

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader reports every step on standard output; libFuzzer uses stderr.
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) dup2(fileno(null), STDOUT_FILENO);
    std::string dir = (fs::temp_directory_path() / "varnek-fuzz-XXXXXX").string();
    if (!mkdtemp(dir.data())) Fail("no working folder");
    WorkDir = dir;
    fs::current_path(WorkDir);
    std::atexit(RemoveWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* name : kMembers) fs::remove(name);
    {
        std::ofstream out("input.pbp", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) Fail("cannot write the input");
    }
    const bool loaded = LoadAndDecodeFile("input.pbp", 2);

    std::uint64_t start[9];
    if (!SoundLayout(data, size, start)) {
        if (loaded) Fail("a malformed container was loaded");
        for (const char* name : kMembers)
            if (fs::exists(name)) Fail(std::string("a malformed container wrote ") + name);
        return 0;
    }
    if (!loaded) Fail("a sound container was refused");
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t length = start[i + 1] - start[i];
        if (length == 0) {
            if (fs::exists(kMembers[i])) Fail(std::string("absent member written: ") + kMembers[i]);
            continue;
        }
        std::ifstream in(kMembers[i], std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() != length ||
            std::memcmp(bytes.data(), data + start[i], static_cast<std::size_t>(length)) != 0)
            Fail(std::string("member not unpacked exactly: ") + kMembers[i]);
    }
    return 0;
}
