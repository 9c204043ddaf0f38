// SIGPIPE raised on a thread inside the block is taken there, in a process
// that leaves the signal at its default; one the host had blocked stays
// pending for the host.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

#include "support/std/SigpipeBlock.h"

namespace {

bool pipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

sigset_t pipeOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// Each runs in a child process with SIGPIPE at its default and exits with 0
// when the block kept its promise.
[[noreturn]] void raiseInsideBlocks() {
    std::signal(SIGPIPE, SIG_DFL);
    for (int i = 0; i < 3; ++i) {
        SigpipeBlock quiet;
        pthread_kill(pthread_self(), SIGPIPE);
    }
    std::exit(pipePending() ? 2 : 0);
}

[[noreturn]] void raiseUnblocked() {
    std::signal(SIGPIPE, SIG_DFL);
    pthread_kill(pthread_self(), SIGPIPE);
    std::exit(0);
}

[[noreturn]] void raiseWhereTheHostBlocked() {
    std::signal(SIGPIPE, SIG_DFL);
    const sigset_t pipe = pipeOnly();
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    {
        SigpipeBlock quiet;
        pthread_kill(pthread_self(), SIGPIPE);
    }
    sigset_t after;
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    // Still blocked, and the signal still waits for the host.
    std::exit(sigismember(&after, SIGPIPE) == 1 && pipePending() ? 0 : 2);
}

TEST(SigpipeBlockDeathTest, ARaisedSigpipeEndsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(raiseInsideBlocks(), ::testing::ExitedWithCode(0), "");
    // Without the block the same signal ends the process: the check above is not empty.
    EXPECT_EXIT(raiseUnblocked(), ::testing::KilledBySignal(SIGPIPE), "");
}

TEST(SigpipeBlockDeathTest, TheHostsOwnBlockAndPendingSignalStay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(raiseWhereTheHostBlocked(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
