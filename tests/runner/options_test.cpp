// The runner's value syntax and how options combine; refusals are run end to end
// in runner_test.cpp.
#include <gtest/gtest.h>

#include "runner/options.h"

namespace {

TEST(RunnerOptions, ParsesWordsInDecimalHexAndNegativeDecimal) {
    const struct {
        const char* text;
        std::optional<uint> value;
    } cases[] = {
        {"42", 42u},          {"0x2A", 42u},        {"0X2a", 42u},   {"4294967295", 0xFFFFFFFFu},
        {"-1", 0xFFFFFFFFu},  {"-2147483648", 0x80000000u},          {"-0x10", 0xFFFFFFF0u},
        {"", std::nullopt},   {"0x", std::nullopt}, {"-", std::nullopt},
        {"4294967296", std::nullopt},               {"-2147483649", std::nullopt},
        {"12a", std::nullopt}, {" 1", std::nullopt}, {"+1", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    // Negative input wraps to 32 bits, so -1 gives 0xFFFFFFFF. The accepted range runs from
    // -2147483648 to 4294967295, and the table holds the value just outside each end. Spaces, a
    // plus sign, trailing letters and a prefix without digits give no value.
    for (const auto& c : cases) EXPECT_EQ(ParseWord(c.text), c.value) << '"' << c.text << '"';
}

TEST(RunnerOptions, TakesARawAddressOnlyWhenAnImageFollows) {
    RunOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--raw", "0x10000", "--sp", "16", "--reg", "4=5", "--reg", "29=7", "img"}, o, error));
    EXPECT_TRUE(o.raw);
    EXPECT_EQ(o.rawAddress, 0x10000u);
    EXPECT_EQ(o.image, "img");
    EXPECT_EQ(o.sp, 16u);
    // The pairs stay in command-line order, and --sp is held apart in o.sp although register 29 is
    // the same register.
    EXPECT_EQ(o.regs, (std::vector<std::pair<unsigned, uint>>{{4, 5}, {29, 7}}));
    // Nothing follows 123 that could be the image, so it is not taken as the address. The same o
    // is parsed into again, so the default has to replace the 0x10000 of the first call.
    ASSERT_TRUE(ParseOptions({"--raw", "123"}, o, error)) << error;  // an image named 123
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
    // The last colon separates the length, so "a:b:2" means two bytes at the symbol "a:b". A
    // numeric address leaves the symbol empty.
    ASSERT_TRUE(ParseOptions(
        {"--dump", "0x08000010:4", "--dump", "counter:8", "--dump", "a:b:2", "img"}, o, error))
        << error;
    ASSERT_EQ(o.dumps.size(), 3u);
    EXPECT_EQ(o.dumps[0].address, 0x08000010u);
    EXPECT_EQ(o.dumps[0].symbol, "");
    EXPECT_EQ(o.dumps[1].symbol, "counter");
    EXPECT_EQ(o.dumps[1].length, 8u);
    EXPECT_EQ(o.dumps[2].symbol, "a:b");
}

}  // namespace
