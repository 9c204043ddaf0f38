/*
 * Calls a function on its own thread once a deadline passes, unless the object is destroyed first.
 */
#include "support/core/DeadlineWatchdog.h"

DeadlineWatchdog::DeadlineWatchdog(Clock::time_point deadline, std::function<void()> expire)
    : deadline_(deadline), expire_(std::move(expire)) {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_ && Clock::now() < deadline_) changed_.wait_until(lock, deadline_);
        if (done_) return;
        expired_ = true;
        // Released first, so the callback can call expired() or bringForward() without deadlock.
        lock.unlock();
        expire_();
    });
}

DeadlineWatchdog::~DeadlineWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    // Waits for a callback already under way.
    thread_.join();
}

void DeadlineWatchdog::bringForward(Clock::time_point deadline) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The deadline only moves earlier; a later one is ignored.
        if (deadline >= deadline_) return;
        deadline_ = deadline;
    }
    changed_.notify_all();
}

bool DeadlineWatchdog::expired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
}
