/*
 * Checks that GetRegString gives a fixed-width label of nine characters for each number from 0 to
 * 31 and a null pointer for numbers outside that range.
 */
#include "gui/language.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(GetRegString, LabelsHaveNumberNameInFourAndColon) {
    const char* names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                             "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                             "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    for (int i = 0; i < 32; ++i) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%02d: %-4s:", i, names[i]);
        ASSERT_NE(GetRegString(i), nullptr) << i;
        EXPECT_STREQ(GetRegString(i), expected) << i;
        EXPECT_EQ(std::strlen(GetRegString(i)), 9u) << i;
    }
    EXPECT_STREQ(GetRegString(0), "00: zero:");
    EXPECT_STREQ(GetRegString(31), "31: ra  :");
}

TEST(GetRegString, NoTextOutsideTheRegisters) {
    // -1 and 32 lie just outside the range; the smallest int is spelled as a subtraction because
    // 2147483648 doesn't fit in an int.
    for (int i : {-1, 32, 33, -2147483647 - 1, 2147483647})
        EXPECT_EQ(GetRegString(i), nullptr) << i;
}

}  // namespace
