#include "tools/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

struct Seen {
    std::atomic<bool> done{false};
    std::thread::id id;
    int deepest = 0;
};

// Uses a good part of the small stack the window and CPU threads are started with.
void UseStack(void* arg) {
    auto* seen = static_cast<Seen*>(arg);
    volatile char scratch[32 * 1024];
    std::memset(const_cast<char*>(scratch), 1, sizeof scratch);
    seen->deepest = scratch[sizeof scratch - 1];
    seen->id = std::this_thread::get_id();
    seen->done.store(true);
}

TEST(Thread, RunsEntryWithArgumentOnAThreadOfItsOwn) {
    Seen seen;
    EXPECT_NE(StartThread(UseStack, &seen, 65535), kThreadStartFailed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seen.done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(seen.done.load());
    EXPECT_NE(seen.id, std::this_thread::get_id());
    EXPECT_EQ(seen.deepest, 1);
}

// The platform's own refusal comes back as the failure value (on Windows the
// runtime's -1).
TEST(Thread, RefusedStartGivesTheFailureValue) {
    EXPECT_EQ(StartThread(nullptr, nullptr, 65535), kThreadStartFailed);
}

}  // namespace
