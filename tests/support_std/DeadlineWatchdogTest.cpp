// The deadline of a blocking exchange: an expiry that finds nothing to stop yet
// (an HTTP stop() before the connection is made is lost) comes again until the
// exchange is over, and a watchdog done in time never fires.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/std/DeadlineWatchdog.h"

namespace {

using Clock = DeadlineWatchdog::Clock;

bool waitUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(DeadlineWatchdog, AnExpiryRepeatsUntilTheExchangeIsOverAndNoLonger) {
    std::atomic<int> stops{0};
    std::atomic<bool> exchangeRunning{false};
    std::atomic<bool> stopped{false};
    {
        DeadlineWatchdog watchdog(Clock::now(), [&] {
            ++stops;
            if (exchangeRunning) stopped = true;
        });
        ASSERT_TRUE(waitUntil([&] { return stops >= 1; }));
        EXPECT_TRUE(watchdog.expired());
        // The exchange starts only after the first stop: a later one still ends it.
        exchangeRunning = true;
        ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
    }
    const int atEnd = stops;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(stops, atEnd) << "a destroyed watchdog stops nothing more";
}

TEST(DeadlineWatchdog, DoneBeforeItsDeadlineItNeverExpires) {
    std::atomic<int> stops{0};
    {
        DeadlineWatchdog watchdog(Clock::now() + std::chrono::seconds(30), [&] { ++stops; });
        EXPECT_FALSE(watchdog.expired());
    }
    EXPECT_EQ(stops, 0);

    DeadlineWatchdog brought(Clock::now() + std::chrono::seconds(30), [&] { ++stops; });
    brought.bringForward(Clock::now() + std::chrono::hours(1));  // never later
    brought.expireNow();
    EXPECT_TRUE(waitUntil([&] { return stops >= 1; }));
}

}  // namespace
