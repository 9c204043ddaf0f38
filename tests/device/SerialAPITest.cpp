#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include "device/LinkClient.h"
#include "device/ReplyWait.h"
#include "device/SerialAPI.h"
#include "tests/support/fakeserial/FakeSerial.h"
#include "tests/support/sim/SimDevice.h"
#include "tests/support/sim/SimPtyServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Ports come only from this test's registry, not from simulators running elsewhere.
class SerialAPITest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeserial::clearRegisteredPorts();
        fakeserial::setScanDirectory("");
    }
    void TearDown() override {
        fakeserial::clearRegisteredPorts();
        fakeserial::setScanDirectory("");
    }

    static std::vector<std::string> names(const SerialAPI& api) {
        std::vector<std::string> out;
        for (const PortRef& p : api.ports()) out.push_back(api.portName(p.id).value_or("?"));
        return out;
    }

    // Waits, bounded, until cond holds.
    template <class F>
    static bool eventually(F cond, int ms = 3000) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return cond();
    }
};

struct PortsListener : ICommAPI::IListener {
    std::vector<uint32_t> appeared, vanished;
    int calls = 0;
    void portsChanged(const std::vector<PortRef>& a, const std::vector<PortRef>& v) override {
        ++calls;
        appeared.clear();
        vanished.clear();
        for (auto& p : a) appeared.push_back(p.id);
        for (auto& p : v) vanished.push_back(p.id);
    }
};

TEST_F(SerialAPITest, ListsOnlyDevicePorts) {
    const fakeserial::PortInfo ports[] = {
        {"/dev/fake0", "VL-1234567", true},
        {"/dev/fake1", "fw_VL-1234568", true},  // bootloader: listed without the prefix
        {"/dev/fake2", "FW_VL-1234569", true},
        {"/dev/fake3", "RN-1234567", true},     // another product
        {"/dev/fake4", "VL-123456", true},      // 9 characters
        {"/dev/fake5", "VL-1234560", false},    // not USB
        {"/dev/fake6", "", true},               // no serial number
        {"/dev/fake7", "fw-VL-1234561", true},  // not the prefix
        {"/dev/fake8", "VL-12U4567", true},     // not a code
    };
    for (const auto& p : ports) fakeserial::registerPort(p);
    SerialAPI api;
    EXPECT_EQ(names(api), (std::vector<std::string>{"VL-1234567", "VL-1234568", "VL-1234569"}));
    for (const PortRef& p : api.ports()) {
        EXPECT_EQ(p.api, &api);
        EXPECT_TRUE(api.isPresent(p.id));
        EXPECT_EQ(api.portKind(p.id), PORT_BOTH);
    }
    EXPECT_FALSE(api.portName(99).has_value());
    EXPECT_FALSE(api.errorText(99).has_value());
}

TEST_F(SerialAPITest, DevicesKeepTheirIdsAcrossUnplugging) {
    fakeserial::registerPort({"/dev/fakeA", "VL-AAAAAAA", true});
    fakeserial::registerPort({"/dev/fakeB", "VL-BBBBBBB", true});
    SerialAPI api;
    PortsListener listener;
    api.setListener(&listener);
    ASSERT_EQ(api.ports().size(), 2u);
    const uint32_t idA = api.ports()[0].id, idB = api.ports()[1].id;
    EXPECT_EQ(api.portName(idA), std::string("VL-AAAAAAA"));

    fakeserial::unregisterPort("/dev/fakeA");
    api.refresh();
    EXPECT_EQ(listener.vanished, (std::vector<uint32_t>{idA}));
    EXPECT_EQ(listener.appeared, (std::vector<uint32_t>{idB}));  // every present port is renewed
    EXPECT_FALSE(api.isPresent(idA));
    EXPECT_FALSE(api.open(idA));
    EXPECT_EQ(api.ports().size(), 2u);
    EXPECT_EQ(api.writeFrame(idA, reinterpret_cast<const uint8_t*>("x"), 1), -1);

    fakeserial::registerPort({"/dev/fakeA2", "vl-aaaaaaa", true});  // same device, new path, other case
    fakeserial::registerPort({"/dev/fakeC", "VL-CCCCCCC", true});
    api.refresh();
    // The text differs in case, so it is a serial text of its own.
    EXPECT_EQ(api.ports().size(), 4u);
    fakeserial::unregisterPort("/dev/fakeA2");
    fakeserial::registerPort({"/dev/fakeA3", "VL-AAAAAAA", true});
    api.refresh();
    EXPECT_TRUE(api.isPresent(idA));
    EXPECT_EQ(api.ports().size(), 4u);
    api.setListener(nullptr);
}

TEST_F(SerialAPITest, OpenFailureKeepsTheErrorText) {
    fakeserial::registerPort({"/nonexistent/tty", "VL-1234567", true});
    SerialAPI api;
    ASSERT_EQ(api.ports().size(), 1u);
    const uint32_t id = api.ports()[0].id;
    EXPECT_FALSE(api.open(id));
    EXPECT_FALSE(api.isOpen(id));
    EXPECT_NE(api.errorText(id).value_or("").find("No such file"), std::string::npos);
    uint8_t buf[8];
    EXPECT_EQ(api.readFrame(id, buf, sizeof buf), -1);
    EXPECT_FALSE(api.resync(id));
}

// One simulated device on a pseudo-terminal, opened through SerialAPI.
class SerialAPIPty : public SerialAPITest {
protected:
    void SetUp() override {
        SerialAPITest::SetUp();
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        fakeserial::registerPort({server.path(), device.usbSerial(), true});
        api = std::make_unique<SerialAPI>();
        ASSERT_EQ(api->ports().size(), 1u);
        id = api->ports()[0].id;
        ASSERT_TRUE(api->open(id)) << api->errorText(id).value_or("");
        client = std::make_unique<LinkClient>(*api, id);
    }
    void TearDown() override {
        client.reset();
        api.reset();
        server.stop();
        SerialAPITest::TearDown();
    }
    // Replies come within milliseconds; the short wait is for those that must not.
    bool request(uint16_t value, int timeoutMs = 2000) {
        return client->await(client->endpoint.requestGetValue(value), 1 << 30, timeoutMs);
    }
    bool requestFails(uint16_t value) { return !request(value, 300); }
    bool recover() { return client->recover(1 << 30, 2000); }
    template <class F>
    auto withLink(F f) {
        return server.with([&](SimDevice&, SimLink& link) { return f(link); });
    }

    SimDevice device{SerialNumber::fromText("VL-7777777")};
    SimPtyServer server{device};
    std::unique_ptr<SerialAPI> api;
    uint32_t id = 0;
    std::unique_ptr<LinkClient> client;
};

TEST_F(SerialAPIPty, PingsTheSimulatorAndSurvivesACorruptedFrame) {
    // Opening resynchronised the port: the device saw the burst of zeros (its
    // last two wait for the next bytes, as they might begin an empty frame).
    EXPECT_TRUE(eventually([&] { return withLink([](SimLink& l) { return l.stats().zeroBytesIn; }) >= 1022; }));
    ASSERT_TRUE(client->await(client->endpoint.requestPing(), 1 << 30, 2000));
    ASSERT_TRUE(request(1));
    EXPECT_EQ(client->value.value, 0x011004u);

    withLink([](SimLink& l) { l.queueFault(FrameFault::corruptCheck()); });
    EXPECT_TRUE(requestFails(1));
    EXPECT_GE(client->badFrames, 1);
    EXPECT_TRUE(recover());
    ASSERT_TRUE(request(45));
    EXPECT_EQ(client->value.value, 5u);
}

TEST_F(SerialAPIPty, CorruptedLengthIsRecoveredByResync) {
    ASSERT_TRUE(client->await(client->endpoint.requestPing(), 1 << 30, 2000));
    // A length that can never arrive is refused at once.
    withLink([](SimLink& l) { l.queueFault(FrameFault::corruptLength(0xFFFF)); });
    EXPECT_TRUE(requestFails(1));
    EXPECT_TRUE(recover());
    EXPECT_TRUE(request(1));
    // A length that could arrive holds the reader; the resync must drop it, or
    // every reply after it is read as part of the phantom frame.
    withLink([](SimLink& l) { l.queueFault(FrameFault::corruptLength(700)); });
    EXPECT_TRUE(requestFails(1));
    EXPECT_TRUE(recover());
    EXPECT_TRUE(request(1));
    EXPECT_TRUE(request(0));
}

// A resync while a reply is arriving: the replies already complete are read
// and dropped (nobody awaits them now), and the one still arriving comes
// through whole once its rest is there. Flushing the terminal's input would
// cut it in two.
TEST_F(SerialAPIPty, AResyncKeepsTheFrameStillArriving) {
    ASSERT_TRUE(client->await(client->endpoint.requestPing(), 1 << 30, 2000));
    const uint64_t takenBefore = withLink([](SimLink& l) { return l.bytesTaken(); });
    const uint64_t repliesBefore = withLink([](SimLink& l) { return l.stats().framesOut; });
    // The value's reply stops after its first 5 bytes until the test lets the rest go.
    withLink([](SimLink& l) { l.faultReplyTo(DevCom::CMD_GET_VALUE, FrameFault::split(5, 3600 * 1000)); });
    ASSERT_NE(client->endpoint.requestPing(), 0);
    const uint8_t valueSeq = client->endpoint.requestGetValue(45);
    // Both replies left the device; what was sent of them waits at the terminal.
    ASSERT_TRUE(eventually([&] {
        const uint64_t taken = withLink([&](SimLink& l) {
            return l.stats().framesOut == repliesBefore + 2 && l.hostAvailable() == 0 && l.hasPendingOutput()
                       ? l.bytesTaken() - takenBefore
                       : 0;
        });
        return taken > 5 && server.inputWaiting() == int(taken);
    }));

    ASSERT_TRUE(api->resync(id));
    withLink([](SimLink& l) { l.deliverPending(); });
    uint8_t buf[128];
    int n = 0;
    ASSERT_TRUE(eventually([&] { return (n = api->readFrame(id, buf, sizeof buf)) != 0; }));
    ASSERT_GT(n, 0);
    EXPECT_EQ(client->endpoint.decode(buf, size_t(n)), valueSeq) << "the resync drops the ping's reply";
    EXPECT_EQ(client->value.value, 5u);
    EXPECT_EQ(api->readFrame(id, buf, sizeof buf), 0);
}

TEST_F(SerialAPIPty, SplitAndDelayedRepliesArriveWhole) {
    ASSERT_TRUE(client->await(client->endpoint.requestPing(), 1 << 30, 2000));
    withLink([](SimLink& l) { l.queueFault(FrameFault::split(2, 15)); });
    EXPECT_TRUE(request(1));
    withLink([](SimLink& l) { l.queueFault(FrameFault::delay(100)); });
    EXPECT_TRUE(request(1));
    withLink([](SimLink& l) { l.queueFault(FrameFault::noise({0x01, 0x02, 0x03})); });
    EXPECT_TRUE(request(1, 300) || (recover() && request(1)));
}

TEST_F(SerialAPIPty, FrameSizeLimits) {
    std::vector<uint8_t> big(1024, 0x42);
    big[1] = 0;  // sequence 0: the device ignores it
    EXPECT_EQ(api->writeFrame(id, big.data(), 1024), -1);
    EXPECT_EQ(api->writeFrame(id, big.data(), 1023), 1023);
    EXPECT_TRUE(eventually([&] {
        return server.with(
            [](SimDevice& d, SimLink&) { return !d.received().empty() && d.received().back().size() == 1023; });
    }));
    EXPECT_EQ(api->writeFrame(id, nullptr, 3), -1);
    uint8_t buf[4];
    EXPECT_EQ(api->readFrame(id, buf, 0), 0);
    // A reply larger than the caller's buffer is refused and discarded.
    client->endpoint.requestGetString(SimDevice::STRING_SERIAL);
    int r = 0;
    EXPECT_TRUE(eventually([&] { return (r = api->readFrame(id, buf, sizeof buf)) != 0; }));
    EXPECT_EQ(r, -1);
}

// CPU time of the calling thread: the simulator's own thread is not counted.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A reply wait on the steady clock sleeps on the port: through a silence that
// lasts its whole timeout, and until a late reply's bytes wake it. Its CPU
// time stays far below its wall time (a spinning wait uses all of it). A wait
// that processes events still does so every few milliseconds.
TEST_F(SerialAPIPty, AReplyWaitSleepsOnThePort) {
    ASSERT_TRUE(client->await(client->endpoint.requestPing(), 1 << 30, 2000));
    PortReader reader(api.get(), id);
    struct Case {
        const char* name;
        FrameFault fault;
        int timeoutMs;
        bool events;
        bool replied;
    };
    const Case cases[] = {
        {"silence", FrameFault::drop(), 400, false, false},
        {"late reply", FrameFault::delay(250), 3000, false, true},
        {"silence while events are processed", FrameFault::drop(), 400, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withLink([&c](SimLink& l) { l.queueFault(c.fault); });
        int eventRounds = 0;
        std::function<void()> events;
        if (c.events) events = [&eventRounds] { ++eventRounds; };
        const auto wallStart = Clock::now();
        const double cpuStart = threadCpuSeconds();
        const uint8_t seq = client->endpoint.requestGetValue(1);
        EXPECT_EQ(waitForFrameReply(reader, client->endpoint, seq, c.timeoutMs,
                                    DevCom::replyCommandFor(DevCom::CMD_GET_VALUE), DeviceClock::steady(), {}, events),
                  c.replied);
        const double cpu = threadCpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        EXPECT_GE(wall, 0.2) << "the wait lasted until its reply or its timeout";
        EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " s over " << wall << " s";
        // 400 ms in slices of at most EVENT_SLICE_MS; loosely, as the machine may be busy.
        if (c.events) {
            EXPECT_GE(eventRounds, 400 / EVENT_SLICE_MS / 4);
        }
    }
}

// An empty frame read together with the reply behind it: the read returns the
// empty frame as nothing, and the wait must not sleep on a port that has
// nothing more to give while the reply is already buffered.
TEST_F(SerialAPIPty, AWaitDoesNotSleepOverABufferedReply) {
    ASSERT_TRUE(client->await(client->endpoint.requestPing(), 1 << 30, 2000));
    PortReader reader(api.get(), id);
    withLink([](SimLink& l) { l.queueFault(FrameFault::noise({0, 0, 0, 0})); });
    const uint64_t repliesBefore = withLink([](SimLink& l) { return l.stats().framesOut; });
    const uint8_t seq = client->endpoint.requestGetValue(1);
    // Both pieces are on their way to the terminal before the first read.
    ASSERT_TRUE(eventually([&] { return withLink([](SimLink& l) { return l.stats().framesOut; }) > repliesBefore; }));
    // A wait that slept over the buffered reply would take its whole timeout;
    // the bound leaves a busy machine ample room below that.
    const auto start = Clock::now();
    EXPECT_TRUE(
        waitForFrameReply(reader, client->endpoint, seq, 20000, DevCom::replyCommandFor(DevCom::CMD_GET_VALUE)));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(10000));
}

TEST_F(SerialAPIPty, RefreshReopensAnOpenPortAndCloseClearsIt) {
    ASSERT_TRUE(client->await(client->endpoint.requestPing(), 1 << 30, 2000));
    api->refresh();
    EXPECT_TRUE(api->isOpen(id));
    EXPECT_TRUE(request(1));
    api->close(id);
    EXPECT_FALSE(api->isOpen(id));
    EXPECT_EQ(api->errorText(id), std::string());
    uint8_t buf[8];
    EXPECT_EQ(api->readFrame(id, buf, sizeof buf), -1);
    ASSERT_TRUE(api->open(id));
    EXPECT_TRUE(recover());
}

TEST_F(SerialAPITest, FindsDevicesPublishedByAnotherProcess) {
    char dirTemplate[] = "/tmp/velmora-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    fakeserial::setScanDirectory(dir);

    // A file of a process that is gone and one naming a missing terminal are skipped.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    std::ofstream(dir + "/stale.port") << "serial=VL-1111111\npath=/dev/null\npid=" << gone << "\n";
    std::ofstream(dir + "/missing.port") << "serial=VL-2222222\npath=/dev/pts/999999\npid=" << getpid() << "\n";
    {
        SerialAPI api;
        EXPECT_TRUE(api.ports().empty());
    }

    // The simulator tool publishes its devices there; the serial layer finds and pings them.
    const std::string tool = VELMORA_SIM_TOOL;
    std::vector<std::string> args = {tool, "--dir", dir, "--seconds", "30", "-s", "VL-3333333", "--firmware", "1.14.2"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool found = eventually([] { return fakeserial::listPorts().size() == 1; }, 5000);
    if (found) {
        SerialAPI api;
        ASSERT_EQ(api.ports().size(), 1u);
        const uint32_t id = api.ports()[0].id;
        EXPECT_EQ(api.portName(id), std::string("VL-3333333"));
        ASSERT_TRUE(api.open(id));
        LinkClient client(api, id);
        EXPECT_TRUE(client.await(client.endpoint.requestPing(), 1 << 30, 2000));
        EXPECT_TRUE(client.await(client.endpoint.requestGetValue(1), 1 << 30, 2000));
        EXPECT_EQ(client.value.value, 0x010E02u);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(found);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The tool took its files away when it stopped.
    EXPECT_TRUE(fakeserial::listPorts().empty());
    std::remove((dir + "/stale.port").c_str());
    std::remove((dir + "/missing.port").c_str());
    rmdir(dir.c_str());
}

}  // namespace
