// The runner's value syntax and how options combine; refusals are run end to end
// in runner_test.cpp.
#include "runner/options.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A word may run from -2147483648 to 4294967295, and a negative one is kept as its 32-bit two's
// complement: -0x10 becomes 0xFFFFFFF0. Text that is only partly a number, such as "12a", gives
// nullopt and not the digits read so far. The 23-digit case would overflow a 64-bit accumulator as
// well.
TEST(RunnerOptions, ParsesWordsInDecimalHexAndNegativeDecimal) {
    const struct {
        const char* text;
        std::optional<uint> value;
    } cases[] = {
        {"42", 42u},
        {"0x2A", 42u},
        {"0X2a", 42u},
        {"4294967295", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"-0x10", 0xFFFFFFF0u},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    // The quotes around the text keep the empty and the space-led cases readable in a failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(ParseWord(c.text), c.value) << '"' << c.text << '"';
}

TEST(RunnerOptions, TakesARawAddressOnlyWhenAnImageFollows) {
    RunOptions o;
    std::string error;
    // With img still to come, 0x10000 can be the address.
    ASSERT_TRUE(ParseOptions(
        {"--raw", "0x10000", "--sp", "16", "--reg", "4=5", "--reg", "29=7", "img"}, o, error));
    EXPECT_TRUE(o.raw);
    EXPECT_EQ(o.rawAddress, 0x10000u);
    EXPECT_EQ(o.image, "img");
    EXPECT_EQ(o.sp, 16u);
    // The pairs keep the order of the command line, and --reg 29 leaves the separate sp value at
    // 16, although both mean the same register.
    EXPECT_EQ(o.regs, (std::vector<std::pair<unsigned, uint>>{{4, 5}, {29, 7}}));
    ASSERT_TRUE(ParseOptions({"--raw", "123"}, o, error)) << error;  // an image named 123
    // The same RunOptions held 0x10000 after the first parse, so getting the default back shows
    // that parsing starts from fresh values.
    EXPECT_EQ(o.rawAddress, kDefaultRawAddress);
    EXPECT_EQ(o.image, "123");
}

TEST(RunnerOptions, NamesRegistersByNumberOrName) {
    const struct {
        const char* text;
        unsigned number;
    } cases[] = {{"1=7", 1},   {"at=7", 1},  {"a0=7", 4},  {"t9=7", 25}, {"k1=7", 27},
                 {"sp=7", 29}, {"s8=7", 30}, {"fp=7", 30}, {"ra=7", 31}, {"0x1f=7", 31}};
    for (const auto& c : cases) {
        RunOptions o;
        std::string error;
        ASSERT_TRUE(ParseOptions({"--reg", c.text, "img"}, o, error)) << c.text << ": " << error;
        EXPECT_EQ(o.regs, (std::vector<std::pair<unsigned, uint>>{{c.number, 7}})) << c.text;
    }
}

// A dump names an address or, when its text is not a number, a symbol to find.
TEST(RunnerOptions, TakesADumpsAddressOrSymbol) {
    RunOptions o;
    std::string error;
    // "a:b:2" is split at its last colon, which lets a symbol contain colons itself.
    ASSERT_TRUE(ParseOptions(
        {"--dump", "0x08000010:4", "--dump", "counter:8", "--dump", "a:b:2", "img"}, o, error))
        << error;
    ASSERT_EQ(o.dumps.size(), 3u);
    EXPECT_EQ(o.dumps[0].address, 0x08000010u);
    // An empty symbol marks a dump given by address.
    EXPECT_EQ(o.dumps[0].symbol, "");
    EXPECT_EQ(o.dumps[1].symbol, "counter");
    EXPECT_EQ(o.dumps[1].length, 8u);
    EXPECT_EQ(o.dumps[2].symbol, "a:b");
}

// A saved state takes the place of the image; --reverse goes with --gdb.
TEST(RunnerOptions, CombinesStatesAndHistoryWithTheRest) {
    RunOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--load-state", "s", "--save-state", "t", "--reg", "a0=1"}, o, error))
        << error;
    EXPECT_EQ(o.loadState, "s");
    EXPECT_EQ(o.saveState, "t");
    EXPECT_EQ(o.image, "");
    // Reuses the options of the parse above: a load state left over from it would clash with img.
    ASSERT_TRUE(ParseOptions({"--gdb", "0", "--reverse", "--history-mib", "8", "img"}, o, error));
    EXPECT_TRUE(o.reverse);
    EXPECT_EQ(o.historyMib, 8u);
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--load-state", "s", "img"}, "--load-state takes the place of an image"},
        {{"--load-state", "s", "--raw"}, "--raw names an image; --load-state takes its place"},
        {{"--load-state", ""}, "--load-state wants a file name"},
        {{"--save-state"}, "--save-state wants a value"},
        {{"--reverse", "img"}, "--reverse works with --gdb only"},
        {{"--gdb", "0", "--reverse", "--history-mib", "0", "img"},
         "--history-mib wants a number of MiB from 1 to 1048576: 0"},
        {{"--gdb", "0", "--history-mib", "8", "img"}, "--history-mib works with --reverse only"},
        {{"--gdb-wait", "1", "img"}, "--gdb-wait works with --gdb only"},
        {{"--trace-limit", "3", "img"}, "--trace-limit works with --trace only"},
    };
    // The whole message is compared, and one string serves all the rows, so a refusal must replace
    // the earlier text and not add to it.
    for (const auto& r : refused) {
        EXPECT_FALSE(ParseOptions(r.args, o, error)) << r.error;
        EXPECT_EQ(error, r.error);
    }
}

// A history larger than the process can ever have is refused with the figure: the
// physical memory (no machine here has 1 TiB), or the address-space limit.
TEST(RunnerOptions, RefusesAHistoryLargerThanTheProcessCanHave) {
    RunOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions({"--gdb", "0", "--reverse", "--history-mib", "1048576", "img"}, o,
                              error));
    // rfind from position 0 tests for a prefix, because the figure that follows depends on the
    // machine. 1048576 is the largest value the range check lets through, so this refusal comes
    // from the memory check.
    EXPECT_EQ(error.rfind("--history-mib 1048576 is more than this process can have: ", 0), 0u)
        << error;
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers reserve address space far beyond any limit set here.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The limit is lowered in a child because it would otherwise stay on the test process and
    // hamper the tests after it.
    if (child == 0) {
        const rlimit limit{512u << 20, 512u << 20};
        // The && order matters: the limit must be in force before either parse. 600 MiB exceeds it
        // and must be refused with the figure 512; 500 MiB fits.
        const bool refused =
            setrlimit(RLIMIT_AS, &limit) == 0 &&
            !ParseOptions({"--gdb", "0", "--reverse", "--history-mib", "600", "img"}, o, error) &&
            error.find("can have: 512 MiB") != std::string::npos &&
            ParseOptions({"--gdb", "0", "--reverse", "--history-mib", "500", "img"}, o, error);
        // The verdict travels as the exit status, since a failed EXPECT here would not reach the
        // parent. _exit also skips the exit handlers and buffered output copied by fork.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal counts
    // as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "under a 512 MiB limit";
#endif
}

// COUNT words must lie inside one region, however large COUNT is.
TEST(RunnerOptions, TakesADisassemblyOnlyInsideARegion) {
    // A word is 4 bytes, so a 32-bit byte count wraps for the large cases: 0x40000001 words would
    // look like 4 bytes, and 4294967295 words like -4, which puts the end at 0x09FFFFF8, back
    // inside main memory. The largest count taken is 0x800000 words, 32 MiB.
    const struct {
        const char* address;
        const char* count;
        bool taken;
    } cases[] = {
        {"0x08000000", "0x800000", true},     // all of main memory
        {"0x08000000", "0x800001", false},    // one word past it
        {"0x08000000", "0x40000000", false},  // 4 GiB of words, 0 bytes in 32 bits
        {"0x00013FFC", "0x40000001", false}, {"0x09FFFFFC", "4294967295", false},
    };
    for (const auto& c : cases) {
        RunOptions o;
        std::string error;
        EXPECT_EQ(ParseOptions({"--disasm", c.address, c.count, "img"}, o, error), c.taken)
            << c.address << " " << c.count << ": " << error;
    }
}

}  // namespace
