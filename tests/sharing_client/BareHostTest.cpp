// The client library in a host that never ignored SIGPIPE: a server that drops
// the connection mid-request fails the request, never ends the host.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/https/HttpsTestServer.h"

extern char** environ;

namespace {

#if defined(VELMORA_BARE_HOST)

TEST(BareHost, OutlivesAServerThatDropsEveryRequest) {
    HttpsTestServer server;
    server.setInterceptor([&server](const httplib::Request& req, httplib::Response& res) {
        server.hangUp(req, res);
        return true;
    });
    ASSERT_TRUE(server.start());
    const std::string out = server.tempDir() + "/host.out";

    std::vector<std::string> args = {VELMORA_BARE_HOST, server.origin(), server.caBundlePath(), "5"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This test program ignores SIGPIPE (the server's set-up does); the host starts at the default.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    std::ifstream printed(out);
    std::stringstream results;
    results << printed.rdbuf();
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << strsignal(WTERMSIG(status)) << " after:\n" << results.str();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << results.str();
    // Every request reached the server and failed as a dropped connection does.
    const std::string round = "init -1\ndetails -1\ndownload -5\nsearch -1\n";
    EXPECT_EQ(results.str(), round + round + round + round + round);
    EXPECT_GE(server.requestCount(), 20u);
}

#endif

}  // namespace
