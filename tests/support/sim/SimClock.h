#pragma once
// Time source of the simulator, in milliseconds. Tests drive a ManualClock so
// that delayed replies arrive exactly when they advance it; the pseudo-terminal
// server and the tool run on the SteadyClock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class SimClock {
public:
    virtual ~SimClock() = default;
    virtual int64_t nowMs() const = 0;
    // Finer time for a link paced at a byte rate.
    virtual int64_t nowUs() const { return nowMs() * 1000; }
    // Lets real time pass until the clock reads us; a clock a test drives returns at once.
    virtual void sleepUntilUs(int64_t /*us*/) const {}
};

class SteadyClock : public SimClock {
public:
    int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int64_t nowUs() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepUntilUs(int64_t us) const override {
        const int64_t left = us - nowUs();
        if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
    static const SteadyClock& instance() {
        static SteadyClock clock;
        return clock;
    }
};

class ManualClock : public SimClock {
public:
    explicit ManualClock(int64_t start = 0) : now_(start) {}
    int64_t nowMs() const override { return now_.load(); }
    void advance(int64_t ms) { now_ += ms; }
    void set(int64_t ms) { now_ = ms; }

private:
    std::atomic<int64_t> now_;
};
