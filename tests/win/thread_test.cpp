/*
 * Checks that a refused thread start makes GUIStart return false and print one error, by swapping
 * in a starter that fails.
 */
#include "tools/thread.h"

#include <gtest/gtest.h>

#include "gui/gui.h"

namespace {

uintptr_t Refuse(ThreadEntry, void*, unsigned) { return kThreadStartFailed; }

TEST(WindowThread, RefusedStartIsReportedAndNoWindowComes) {
    const ThreadStarter previous = SetThreadStarterForTesting(Refuse);
    testing::internal::CaptureStdout();
    const bool started = GUIStart();
    const std::string out = testing::internal::GetCapturedStdout();
    // Restored before the checks, so later tests get the previous starter.
    SetThreadStarterForTesting(previous);
    EXPECT_FALSE(started);
    EXPECT_EQ(out, "ERROR : Could not create GUI thread.\n");
}

}  // namespace
