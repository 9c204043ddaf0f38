// The deadline of a blocking exchange: an expiry that finds nothing to stop yet
// (an HTTP stop() before the connection is made is lost) comes again until the
// exchange is over, a watchdog done in time never fires, and a stop that
// writes to a connection the server has dropped ends no process.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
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

// A loopback connection; the server's end is dropped with a reset.
struct DroppedConnection {
    int client = -1;
    int server = -1;

    DroppedConnection() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::exit(3);
        client = socket(AF_INET, SOCK_STREAM, 0);
        if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) std::exit(3);
        server = accept(listener, nullptr, nullptr);
        close(listener);
        if (server < 0) std::exit(3);
    }
    void drop() {
        const linger reset{1, 0};
        setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(server);
    }
};

// In a process with SIGPIPE at its default, as a host that never touched it:
// the stop writes (as a TLS close-notify does, where no MSG_NOSIGNAL can be
// passed) on a connection the server drops while the stops go on. Exits with
// 0 once a write met the dropped connection and the process lived on.
[[noreturn]] void stopOnADroppedConnection() {
    std::signal(SIGPIPE, SIG_DFL);
    DroppedConnection connection;
    std::atomic<int> stops{0};
    std::atomic<bool> broken{false};
    {
        DeadlineWatchdog watchdog(Clock::now(), [&] {
            if (send(connection.client, "x", 1, 0) < 0 && errno == EPIPE) broken = true;
            ++stops;
        });
        if (!waitUntil([&] { return stops >= 1; })) std::exit(4);
        connection.drop();
        if (!waitUntil([&] { return broken.load(); })) std::exit(5);
    }
    std::exit(0);
}

}  // namespace

TEST(DeadlineWatchdogDeathTest, AStopOnAConnectionTheServerDroppedEndsNoProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopOnADroppedConnection(), ::testing::ExitedWithCode(0), "");
}
