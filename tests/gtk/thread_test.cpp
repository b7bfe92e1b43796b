// The window thread's start: refused, and started where there is no display.
#include "tools/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "gui/gui.h"

namespace {

uintptr_t Refuse(ThreadEntry, void*, unsigned) { return kThreadStartFailed; }

// Starts the entry on a thread of its own and tells when it has returned. The
// test joins the thread: one still ending when the process exits holds glibc's
// per-thread error text, which the leak checker would report.
std::promise<void> ended;
std::thread watched;
unsigned requestedStack = 0;
uintptr_t StartWatched(ThreadEntry entry, void* arg, unsigned stackSize) {
    requestedStack = stackSize;
    watched = std::thread([entry, arg] {
        entry(arg);
        ended.set_value();
    });
    return 1;
}

TEST(WindowThread, RefusedStartIsReported) {
    const ThreadStarter previous = SetThreadStarterForTesting(Refuse);
    testing::internal::CaptureStdout();
    const bool started = GUIStart();
    const std::string out = testing::internal::GetCapturedStdout();
    SetThreadStarterForTesting(previous);
    EXPECT_FALSE(started);
    EXPECT_EQ(out, "ERROR : Could not create GUI thread.\n");
}

// Without a display the thread says so and ends; the caller has its start line.
TEST(WindowThread, WithoutDisplayTheThreadReportsAndEnds) {
    unsetenv("DISPLAY");
    const ThreadStarter previous = SetThreadStarterForTesting(StartWatched);
    testing::internal::CaptureStdout();
    const bool started = GUIStart();
    const bool threadEnded =
        ended.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const std::string out = testing::internal::GetCapturedStdout();
    SetThreadStarterForTesting(previous);
    EXPECT_TRUE(started);
    if (!threadEnded) watched.detach();
    ASSERT_TRUE(threadEnded);
    watched.join();
    // The thread runs at once, so its line may come first.
    const std::string start = "EVENT : Main windowthread created successfully.\n";
    const std::string noDisplay = "ERROR : Could not open the display: there is no window\n";
    EXPECT_TRUE(out == start + noDisplay || out == noDisplay + start) << out;
    // GTK, Pango and the file chooser need far more than a Win32 thread's 64 KiB.
    EXPECT_GE(requestedStack, 1u << 20);
}

}  // namespace
