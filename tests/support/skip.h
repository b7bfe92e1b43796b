// A test that cannot run without some facility of this machine (the fixtures folder,
// a mount, a tool) skips with one line saying what is missing and what goes
// unchecked; under VARNEK_CI=1 the same line fails it, so CI cannot go green by
// skipping. Use it at the top of the test body:
//   if (!fs::is_directory(dir)) VARNEK_SKIP_OR_FAIL("no " + dir.string() + ": ...");
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool UnderCi() {
    const char* ci = std::getenv("VARNEK_CI");
    return ci != nullptr && std::strcmp(ci, "1") == 0;
}

#define VARNEK_SKIP_OR_FAIL(reason)                               \
    do {                                                          \
        if (UnderCi()) {                                          \
            FAIL() << "VARNEK_CI=1 allows no skip: " << (reason); \
        } else {                                                  \
            GTEST_SKIP() << (reason);                             \
        }                                                         \
    } while (0)
