// Saved states end to end: a run saved when it ends and resumed from the file
// goes on exactly as the uninterrupted run, and every damaged file is refused.
#include "runner/state.h"

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "asm.h"
#include "runner_support.h"
#include "skip.h"

namespace {

using namespace asm_;

constexpr std::uint32_t kMain = 0x08000000;

std::string ImagePath(Bytes Code) {
    ElfSpec s;
    s.entry = kMain;
    s.segments.push_back(Seg(kMain, std::move(Code)));
    return WriteTemp(BuildElf(s));
}

std::string Image(Bytes Code) { return Quoted(ImagePath(std::move(Code))); }

// A long loop that changes every kind of state a file holds: general registers,
// HI and LO, a floating-point register, words over four pages of main memory and
// a word at main memory's last byte, whose bytes after the first are the spare
// bytes. It ends on BREAK with results read back from memory.
Bytes LongLoop() {
    return Words({lui(8, 0x0A00), addiu(8, 8, -1),  // t0: the last byte of main memory
                  lui(9, 0x1234), ori(9, 9, 0x5678), sw(9, 0, 8),  // into the spare bytes
                  lui(16, 0x0801),  // s0: data, pages apart from the code
                  lui(17, 0x0100),  // s1: 16 Mi turns
                  addiu(2, 0, 1), lui(10, 0x3F80), mtc1(10, 1),  // v0 = 1, f1 = 1.0
                  // loop:
                  multu(2, 17), mflo(3), addu(2, 2, 3), xori(2, 2, 0x5BD1), andi(10, 17, 0x3FFC),
                  addu(11, 16, 10), sw(2, 0, 11), add_s(2, 2, 1), addiu(17, 17, -1),
                  bne(17, 0, -10), nop(), lw(4, 0, 8), lw(5, 0x100, 16), mfhi(6), break_()});
}

void WriteBytes(const std::string& Path, const Bytes& B) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
}

Bytes ReadBytes(const std::string& Path) {
    const std::string t = ReadText(Path);
    return Bytes(t.begin(), t.end());
}

// The results without the count of executed instructions, which is the process's own.
std::string WithoutCount(std::string Json) {
    const std::size_t at = Json.find("\"executed\":");
    if (at != std::string::npos) Json.erase(at, Json.find(',', at) + 1 - at);
    return Json;
}

// Saved at the time-out, in the middle of the loop, and loaded again, the run
// ends with the same registers and memory as the run that was never interrupted.
TEST(SavedState, ResumesARunExactlyWhereItEnded) {
    const std::string image = Image(LongLoop()), state = TempPath(".state");
    const std::string dump = " --json --dump 0x08010000:0x4000 --dump 0x09FFFFFC:4 ";
    const RunResult whole = RunTool(dump + image);
    ASSERT_EQ(whole.code, 0) << whole.err;
    const RunResult first = RunTool("--timeout 0.02 --save-state " + Quoted(state) + dump + image);
    ASSERT_EQ(first.code, 3) << "the loop must outlast the time-out: " << first.err;
    const RunResult resumed = RunTool(dump + "--load-state " + Quoted(state));
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_EQ(WithoutCount(resumed.out), WithoutCount(whole.out));
    EXPECT_NE(JsonArray(whole.out, "gpr").at(4), 0u) << "the spare bytes' word read back";
    // Saved again at its end and loaded, the state is the one the run ended in.
    ASSERT_EQ(RunTool("--save-state " + Quoted(state) + " --load-state " + Quoted(state)).code, 0);
    const RunResult again = RunTool("--json --timeout 0.01 --load-state " + Quoted(state));
    EXPECT_EQ(JsonField(again.out, "hi"), JsonField(whole.out, "hi"));
}

// Every end of a run writes the state in which it ended.
TEST(SavedState, IsWrittenAtEveryEndOfARun) {
    const struct {
        const char* name;
        Bytes code;
        int exitCode;
    } ends[] = {
        {"BREAK", Words({addiu(2, 0, 7), break_(), nop()}), 0},
        {"trap", Words({addiu(2, 0, 7), teq(0, 0), nop()}), 0},
        {"unrecognised word", Words({addiu(2, 0, 7), 0xFC000123}), 4},
        {"PC outside memory", Words({addiu(2, 0, 7), jr(0), nop()}), 5},
        {"time-out", Words({addiu(2, 0, 7), j(kMain + 4), nop()}), 3},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        const std::string state = TempPath(".state");
        // The time-out counts from the runner's start: only the looping case may meet it,
        // however slowly a loaded machine starts the others.
        const std::string timeout = e.exitCode == 3 ? "0.2" : "30";
        const RunResult r = RunTool("--json --timeout " + timeout + " --save-state " +
                                    Quoted(state) + " " + Image(e.code));
        ASSERT_EQ(r.code, e.exitCode) << r.err;
        // Loaded with a time-out that ends it at once, the state is reported as saved.
        const RunResult loaded = RunTool("--json --timeout 0.000001 --load-state " + Quoted(state));
        EXPECT_EQ(loaded.code, 3) << loaded.err;
        EXPECT_EQ(JsonField(loaded.out, "pc"), JsonField(r.out, "pc"));
        EXPECT_EQ(JsonArray(loaded.out, "gpr"), JsonArray(r.out, "gpr"));
    }
}

TEST(SavedState, RefusesDamagedFilesAndRunsNothing) {
    const std::string good = TempPath(".state");
    ASSERT_EQ(RunTool("--save-state " + Quoted(good) + " " + Image(LongLoop())).code, 0);
    const Bytes state = ReadBytes(good);
    ASSERT_GT(state.size(), 3 * 4096u);
    auto cut = [&](std::size_t n) { return Bytes(state.begin(), state.begin() + n); };
    auto flip = [&](std::size_t at) {
        Bytes b = state;
        b[at] ^= 0x40;
        return b;
    };
    Bytes version = state, trailing = state;
    version[8] = kStateVersion + 1;
    trailing.push_back(0);
    const struct {
        const char* name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"empty", {}, "the file is truncated"},
        {"in the magic", cut(5), "the file is truncated"},
        {"in the registers", cut(100), "the file is truncated"},
        {"in a page", cut(state.size() - 100), "the file is truncated"},
        {"in the checksum", cut(state.size() - 1), "the file is truncated"},
        {"a register changed", flip(40), "the checksum does not match: the file is corrupt"},
        {"a page's byte changed", flip(state.size() - 200),
         "the checksum does not match: the file is corrupt"},
        {"the checksum changed", flip(state.size() - 3),
         "the checksum does not match: the file is corrupt"},
        {"a page number changed", flip(8 + 4 + 4 + 69 * 4 + 4 + 1), "the page list is corrupt"},
        {"another version", version,
         "format version " + std::to_string(kStateVersion + 1) + ", this runner reads version " +
             std::to_string(kStateVersion)},
        {"a byte after the end", trailing, "the file has bytes after its last page"},
        {"not a state", ReadBytes(ImagePath(LongLoop())), "not a saved state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(".state");
        WriteBytes(path, c.bytes);
        const RunResult r = RunTool("--load-state " + Quoted(path));
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "ERROR : varnek-run: cannot load the state " + path + ": " + c.reason + "\n")
            << r.err;
    }
    // Larger than any state can be: refused by its size, without reading it.
    const std::string huge = TempPath(".state");
    WriteBytes(huge, state);
    std::filesystem::resize_file(huge, 64u << 20);
    const RunResult r = RunTool("--load-state " + Quoted(huge));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "ERROR : varnek-run: cannot load the state " + huge +
                         ": the file is larger than any saved state\n");
}

// The state goes to a temporary file beside the target first: a write that fails
// (here at the file-size limit) leaves the earlier file as it was and no other file.
TEST(SavedState, AFailedWriteLeavesTheEarlierFileWhole) {
    const std::string folder = TempPath("") + ".d/", state = folder + "run.state";
    std::filesystem::create_directory(folder);
    WriteBytes(state, Words({1, 2, 3}));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RunResult r = RunTool("--save-state " + Quoted(state) + " " + Image(LongLoop()));
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(
        r.err.find("varnek-run: cannot save the state to " + state + ": cannot write the file"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(ReadBytes(state), Words({1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

// Any name the file system takes is taken: the temporary file beside it has a
// short name of its own, so a 250-byte name (NAME_MAX is 255) saves, and nothing
// else stays in the folder.
TEST(SavedState, TakesTheLongestNames) {
    const std::string folder = TempPath("") + ".long/";
    std::filesystem::create_directory(folder);
    const std::string state = folder + std::string(250, 's');
    const RunResult r = RunTool("--save-state " + Quoted(state) + " " + Image(LongLoop()));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(RunTool("--timeout 0.000001 --load-state " + Quoted(state)).code, 3);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

// The file is synced before it is renamed into place and its folder after, so that
// a power cut at any moment leaves the earlier file or the new one.
TEST(SavedState, IsDurableBeforeAndAfterTheRename) {
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        VARNEK_SKIP_OR_FAIL("no strace: the order of fsync and rename goes unchecked");
    const std::string state = TempPath(".state"), log = TempPath(".strace");
    // LeakSanitizer cannot run under ptrace; the leak check has runs of its own.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + Quoted(log) +
                                " -e trace=fsync,fdatasync,rename,renameat,renameat2 " +
                                Quoted(VARNEK_RUN) + " --save-state " + Quoted(state) + " " +
                                Image(LongLoop()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string calls = ReadText(log);
    const auto rename = calls.find("rename");
    ASSERT_NE(rename, std::string::npos) << calls;
    EXPECT_NE(calls.rfind("fsync(", rename), std::string::npos) << "the file, before:\n" << calls;
    EXPECT_NE(calls.find("fsync(", rename), std::string::npos) << "the folder, after:\n" << calls;
}

// The ELF a state's run came from gives a run from the state its symbols; another
// ELF, or a state of a flat binary, is refused with why.
TEST(SavedState, TakesTheSymbolsOfTheImageItCameFrom) {
    ElfSpec e;
    e.entry = kMain;
    e.segments.push_back(
        Seg(kMain, Words({lui(4, 0x0800), addiu(5, 0, 0x77), sw(5, 0x40, 4), break_(), break_()})));
    e.symbols = {{"counter", kMain + 0x40}};
    const std::string elf = WriteTemp(BuildElf(e)), state = TempPath(".state");
    ASSERT_EQ(RunTool("--save-state " + Quoted(state) + " " + Quoted(elf)).code, 0);
    const std::string load = "--json --load-state " + Quoted(state) + " --dump counter:4 ";
    RunResult r = RunTool(load + "--symbols " + Quoted(elf));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"hex\":\"77000000\""), std::string::npos) << r.out;

    e.symbols = {{"counter", kMain + 0x44}};  // another build of the program
    const std::string raw = TempPath(".state");
    ASSERT_EQ(RunTool("--save-state " + Quoted(raw) + " --raw " +
                      Quoted(WriteTemp(Words({break_()}), ".bin")))
                  .code,
              0);
    const struct {
        std::string args;
        std::string reason;
    } refusals[] = {
        {load, "a saved state has no symbols; give an address or the ELF it came from"},
        {load + "--symbols " + Quoted(WriteTemp(BuildElf(e))),
         "not the image the saved state came from (their checksums differ)"},
        {"--load-state " + Quoted(raw) + " --dump counter:4 --symbols " + Quoted(elf),
         "not the image the saved state came from"},
        {load + "--symbols " + Quoted(TempPath(".none")),
         "cannot open the file: No such file or directory"},
        {"--symbols " + Quoted(elf) + " " + Quoted(elf), "--symbols works with --load-state only"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.args);
        r = RunTool(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

}  // namespace
