#pragma once
// Ends a blocking exchange at a deadline: a thread of its own runs `expire`
// (e.g. an HTTP client's stop()) when the time is up, and again every 10 ms
// until the watchdog is destroyed, unless it was destroyed first. Per-read time-outs alone let a server that trickles
// its answer, or holds back its first byte, keep a request going for ever. Standard C++ only; expireNow() may be called
// from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class DeadlineWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineWatchdog(Clock::time_point deadline, std::function<void()> expire);
    // Joins the thread: `expire` runs no more.
    ~DeadlineWatchdog();
    DeadlineWatchdog(const DeadlineWatchdog&) = delete;
    DeadlineWatchdog& operator=(const DeadlineWatchdog&) = delete;

    // Moves the deadline earlier (never later); now or past expires at once.
    void bringForward(Clock::time_point deadline);
    void expireNow() { bringForward(Clock::now()); }
    bool expired() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point deadline_;
    bool done_ = false;
    bool expired_ = false;
    std::function<void()> expire_;
    std::thread thread_;
};
