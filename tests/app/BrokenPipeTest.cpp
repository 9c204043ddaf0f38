// Every program takes a peer that hung up as a failed write (EPIPE): a
// request's deadline may close a socket its own thread then writes a TLS
// close-notify to, and a client may leave a server mid-answer. Each program
// is started with SIGPIPE at its default and must ignore it from its start.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#if defined(VELMORA_EDITOR_PROGRAM) && defined(VELMORA_SIM_TOOL) && defined(VELMORA_SAMPLE_SERVER)

namespace {

// The process's ignored signals from /proc, or -1 once it has ended.
long long ignoredSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigIgn:", 0) == 0) return std::stoll(line.substr(7), nullptr, 16);
    return -1;
}

TEST(BrokenPipe, EveryProgramIgnoresSigpipeFromItsStart) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::vector<std::vector<std::string>> programs = {
        {VELMORA_EDITOR_PROGRAM},
        {VELMORA_SIM_TOOL, "--dir", home.path().toStdString() + "/sim", "--seconds", "20"},
        {VELMORA_SAMPLE_SERVER},
    };
    // Settings and data of the started programs stay in the scratch folder.
    const std::string dir = home.path().toStdString();
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir, "XDG_CONFIG_HOME=" + dir,
                                    "XDG_DATA_HOME=" + dir, "XDG_RUNTIME_DIR=" + dir};
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (kv.rfind("PATH=", 0) == 0 || kv.rfind("LD_", 0) == 0 || kv.rfind("ASAN_", 0) == 0 ||
            kv.rfind("LSAN_", 0) == 0 || kv.rfind("UBSAN_", 0) == 0)
            env.push_back(kv);
    }
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);

    for (std::vector<std::string> args : programs) {
        SCOPED_TRACE(args[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // This test program ignores SIGPIPE itself; its children start at the default.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);

        const long long pipeBit = 1LL << (SIGPIPE - 1);
        long long ignored = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ignored = ignoredSignals(pid)) >= 0 && !(ignored & pipeBit) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(ignored >= 0 && (ignored & pipeBit)) << "SigIgn " << std::hex << ignored;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

#endif
