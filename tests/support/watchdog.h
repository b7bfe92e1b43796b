// A watchdog for tests whose threads could hang: it ends the test program with a
// message when no progress has been reported for a while, so that a hang fails
// the test instead of holding ctest until its timeout.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class Watchdog {
   public:
    Watchdog(std::string What, std::chrono::seconds Patience)
        : what_(std::move(What)), patience_(Patience), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Progress() { progress_.fetch_add(1, std::memory_order_relaxed); }

   private:
    void Watch() {
        std::unique_lock lock(mutex_);
        unsigned long seen = progress_.load(std::memory_order_relaxed);
        auto last = std::chrono::steady_clock::now();
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
            const unsigned long now = progress_.load(std::memory_order_relaxed);
            if (now != seen) {
                seen = now;
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last > patience_) {
                std::fprintf(stderr, "watchdog: %s made no progress for %lld s: hung\n",
                             what_.c_str(), static_cast<long long>(patience_.count()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const std::string what_;
    const std::chrono::seconds patience_;
    std::atomic<unsigned long> progress_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;  // last: started once the rest is in place
};
