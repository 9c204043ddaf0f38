#include "support/std/DeadlineWatchdog.h"

#include "support/std/SigpipeBlock.h"

DeadlineWatchdog::DeadlineWatchdog(Clock::time_point deadline, std::function<void()> expire)
    : deadline_(deadline), expire_(std::move(expire)) {
    thread_ = std::thread([this] {
        // A stop() may write a TLS close-notify to a connection the peer has dropped.
        SigpipeBlock quiet;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_ && Clock::now() < deadline_) changed_.wait_until(lock, deadline_);
        if (done_) return;
        expired_ = true;
        // An HTTP client's stop() only ends an exchange that has its socket: one
        // that lands before the connection is made is lost. Repeated until the
        // watchdog is destroyed, the stop reaches the exchange whenever it starts.
        while (!done_) {
            lock.unlock();
            expire_();
            lock.lock();
            changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
        }
    });
}

DeadlineWatchdog::~DeadlineWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void DeadlineWatchdog::bringForward(Clock::time_point deadline) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (deadline >= deadline_) return;
        deadline_ = deadline;
    }
    changed_.notify_all();
}

bool DeadlineWatchdog::expired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
}
