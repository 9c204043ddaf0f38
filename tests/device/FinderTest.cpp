/*
 * Runs device discovery against simulated devices and checks which devices are listed, what the
 * listener hears and which ports stay open. A refresh probes the API's ports, updates the finder's
 * device list and reports the differences as descriptions. Most tests share one device, API and
 * finder on a driven clock, so time limits can be checked in exact milliseconds. The rest cover
 * text truncation, reply matching and a synchronous session, and the last one takes the same path
 * through the serial layer and a pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "device/ReplyWait.h"
#include "device/SerialAPI.h"
#include "device/Utf8.h"
#include "device/VelmoraFinder.h"
#include "device/VelmoraSession.h"
#include "tests/device/SyncRig.h"
#include "tests/support/fakeserial/FakeSerial.h"
#include "tests/support/sim/SimPtyServer.h"

using namespace DevCom;
using Velmora = VelmoraFinder::Velmora;

namespace {

// Holds only the latest notification, because both lists are cleared on each call, while calls
// keeps counting. A test that wants an earlier change must check it before the next refresh.
struct Changes : VelmoraFinder::IListener {
    void devicesChanged(const std::vector<Velmora>& a, const std::vector<Velmora>& r) override {
        ++calls;
        added.clear();
        removed.clear();
        for (const auto& d : a) added.push_back(d.description);
        for (const auto& d : r) removed.push_back(d.description);
    }
    int calls = 0;
    std::vector<std::string> added, removed;
};

class Finder : public ::testing::Test {
protected:
    Finder()
        : device((ensureCoreApplication(), SerialNumber::fromText("VL-1A2B3C4"))),
          silent(SerialNumber::fromText("VL-0000001")),
          busy(SerialNumber::fromText("VL-0000002")),
          api(clock),
          finder(&api, &clock) {
        port = api.addDevice(device);
        // Set in the body because changes is declared after finder and does not exist yet while
        // the initialisers run.
        finder.setListener(&changes);
    }

    // Declaration order matters from here on: api and finder refer to the clock, and members are
    // destroyed in reverse, so the clock has to come first.
    DrivenClock clock;
    SimDevice device;
    SimDevice silent, busy;  // attached only by the tests that want them; they outlive the api
    SimCommAPI api;
    uint32_t port = 0;
    VelmoraFinder finder;
    Changes changes;
};

TEST_F(Finder, FindsAndIdentifiesADevice) {
    device.setName("Stage Box");
    finder.refresh(true);
    EXPECT_EQ(changes.added, (std::vector<std::string>{"Stage Box v1.16.4 VL-1A2B3C4"}));
    ASSERT_EQ(finder.devices().size(), 1u);
    const Velmora d = finder.devices()[0];
    EXPECT_EQ(d.serialNumber, device.serial());
    EXPECT_EQ(d.inApi, &api);
    EXPECT_EQ(d.inPort, port);
    EXPECT_EQ(d.outPort, port);
    EXPECT_EQ(d.firmwareVersion, SimDevice::packVersion(1, 16, 4));
    EXPECT_EQ(d.hardwareVersion, SimDevice::packVersion(1, 0, 0));
    EXPECT_EQ(d.runMode, 2u);
    EXPECT_EQ(d.value3, 1u);
    // The port of a found device stays open for the connection that follows.
    EXPECT_TRUE(api.isOpen(port));

    // Found again: nothing changed, and the listener is still told.
    finder.refresh(false);
    // The count goes from 1 to 2 although both lists are empty, so a listener cannot take a call
    // to mean that something changed.
    EXPECT_EQ(changes.calls, 2);
    EXPECT_TRUE(changes.added.empty());
    EXPECT_TRUE(changes.removed.empty());

    Velmora out;
    // The serial is written in lower case and still matches; the one below, with 5 for the final
    // 4, does not.
    EXPECT_TRUE(finder.findBySerial(SerialNumber::fromText("vl-1a2b3c4"), &out));
    EXPECT_TRUE(finder.findByDescription("Stage Box v1.16.4 VL-1A2B3C4", &out));
    EXPECT_FALSE(finder.findBySerial(SerialNumber::fromText("VL-1A2B3C5"), &out));
}

// In each case the device is found all the same, and its description starts with "Velmora" in
// place of a name. Only the name falls back: version and serial are still the device's own.
TEST_F(Finder, TheDefaultName) {
    struct Case {
        const char* what;
        std::function<void(SimDevice&)> setUp;
        const char* version;
    };
    const Case cases[] = {
        {"empty", [](SimDevice& d) { d.setName(""); }, "1.16.4"},
        {"33 bytes", [](SimDevice& d) { d.setName(std::string(33, 'n')); }, "1.16.4"},
        {"unanswered", [](SimDevice& d) { d.removeString(SimDevice::STRING_NAME); }, "1.16.4"},
        {"older firmware", [](SimDevice& d) { d.setFirmwareVersion(1, 12, 0); }, "1.12.0"},
    };
    for (const Case& c : cases) {
        // A new device for each case keeps one case's settings out of the next. It is declared
        // before the API it is attached to and so outlives it.
        SimDevice d(SerialNumber::fromText("VL-0000009"));
        d.setName("Named");
        c.setUp(d);
        SimCommAPI a(clock);
        a.addDevice(d);
        VelmoraFinder f(&a, &clock);
        f.refresh(false);
        ASSERT_EQ(f.devices().size(), 1u) << c.what;
        EXPECT_EQ(f.devices()[0].description, std::string("Velmora v") + c.version + " VL-0000009") << c.what;
    }
}

TEST_F(Finder, ADeviceThatFailsAnIdentificationRequestIsSkipped) {
    device.answerCommand(CMD_GET_VALUE, [this](IResponder& r, const std::vector<uint8_t>& req) {
        // The value id is sent high byte first in bytes 2 and 3, so 0x00 0x03 gives 3. The other
        // ids get the device's real value, which leaves exactly one request failing.
        const uint16_t id = uint16_t(req[2] << 8 | req[3]);
        if (id == 3) return false;
        r.sendValue(id, device.value(id));
        return true;
    });
    finder.refresh(false);
    EXPECT_TRUE(finder.devices().empty());
    EXPECT_EQ(changes.calls, 1);
}

TEST_F(Finder, DevicesThatGoOrChangeAreReported) {
    finder.refresh(false);
    ASSERT_EQ(changes.added.size(), 1u);
    device.setFirmwareVersion(1, 16, 5);
    finder.refresh(false);
    // A device whose firmware version changes counts as one removal and one addition: the 1.16.4
    // entry goes and the 1.16.5 entry comes in the same notification.
    EXPECT_EQ(changes.removed, (std::vector<std::string>{"Velmora v1.16.4 VL-1A2B3C4"}));
    EXPECT_EQ(changes.added, (std::vector<std::string>{"Velmora v1.16.5 VL-1A2B3C4"}));
    api.setPresent(port, false);
    finder.refresh(true);
    EXPECT_EQ(changes.removed, (std::vector<std::string>{"Velmora v1.16.5 VL-1A2B3C4"}));
    EXPECT_TRUE(finder.devices().empty());
}

TEST_F(Finder, FindsABootloader) {
    device.setRunMode(SimDevice::RUN_BOOTLOADER);
    device.setFirmwareVersion(1, 14, 0);
    finder.refresh(false);
    ASSERT_EQ(finder.devices().size(), 1u);
    EXPECT_EQ(finder.devices()[0].runMode, 1u);
    EXPECT_EQ(finder.devices()[0].description, "Velmora v1.14.0 VL-1A2B3C4");
}

TEST_F(Finder, PortsItDidNotOpenStayAsTheyWere) {
    silent.setMuted(true);
    const uint32_t silentPort = api.addDevice(silent);
    const uint32_t busyPort = api.addDevice(busy);
    api.setOpenError(busyPort, "busy");

    // A connected synchroniser's port: the search may ping it but never closes it.
    TestableSync sync(nullptr, &clock);
    // Connecting first means the port is already open when the search starts. The silent port is
    // one the finder can open but gets no answer from, and the busy one refuses to open.
    ASSERT_EQ(sync.connectPorts(nullptr, nullptr, nullptr, 0, &api, port, &api, port), CONNECT_OK);
    finder.refresh(false);
    EXPECT_EQ(finder.devices().size(), 1u);
    EXPECT_TRUE(api.isOpen(port));
    EXPECT_FALSE(api.isOpen(silentPort));
    EXPECT_FALSE(api.isOpen(busyPort));
    // The synchroniser still talks to its device.
    sync.monitor();
    EXPECT_EQ(sync.status(), VelmoraSync::CONNECTED);
}

TEST_F(Finder, PutsThePreviousPortsListenerBack) {
    struct Other : ICommAPI::IListener {
        void portsChanged(const std::vector<PortRef>&, const std::vector<PortRef>&) override {}
    } other;
    SimCommAPI a(clock);
    a.setListener(&other);
    {
        // The finder makes itself the API's listener on construction and hands the role back on
        // destruction. The inner block ends its life before the last check.
        VelmoraFinder f(&a, &clock);
        EXPECT_EQ(a.listener(), &f);
    }
    EXPECT_EQ(a.listener(), &other);
}

// One simulated device seen through separate input and output ports, beside a
// software synthesizer's output that must never be written to.
class SplitAPI : public ICommAPI {
public:
    // The ids also index open_, which has four slots so that 3 is valid; slot 0 goes unused.
    enum : uint32_t { IN = 1, OUT = 2, SYNTH = 3 };
    SplitAPI(SimCommAPI& sim, uint32_t port) : sim_(sim), port_(port) {}

    IListener* listener() const override { return nullptr; }
    void setListener(IListener*) override {}
    void refresh() override {}
    std::vector<PortRef> ports() const override {
        auto* self = const_cast<SplitAPI*>(this);
        return {{self, IN}, {self, OUT}, {self, SYNTH}};
    }
    bool open(uint32_t id) override {
        if (id == SYNTH) synthTouched = true;
        open_[id] = true;
        // IN and OUT share one simulated port, so the second of them to open must succeed without
        // opening it again.
        return sim_.isOpen(port_) || sim_.open(port_);
    }
    // Clears only this id's flag. The simulated port stays open, so closing one direction does not
    // cut off the other.
    void close(uint32_t id) override { open_[id] = false; }
    int portKind(uint32_t id) const override { return id == IN ? PORT_INPUT : PORT_OUTPUT; }
    bool isOpen(uint32_t id) const override { return open_[id]; }
    bool isPresent(uint32_t) const override { return true; }
    std::optional<std::string> portName(uint32_t id) const override {
        return id == SYNTH ? "Microsoft GS Wavetable Synth" : "Velmora " + std::to_string(id);
    }
    std::optional<std::string> errorText(uint32_t) const override { return std::string(); }
    // Data flows one way per id: writes reach the device only through OUT and reads only through
    // IN, and the wrong direction returns -1. A finder has to pair the two to get an answer.
    int writeFrame(uint32_t id, const uint8_t* b, size_t n) override {
        if (id == SYNTH) synthTouched = true;
        return id == OUT ? sim_.writeFrame(port_, b, n) : -1;
    }
    int readFrame(uint32_t id, uint8_t* b, size_t n) override { return id == IN ? sim_.readFrame(port_, b, n) : -1; }
    bool resync(uint32_t) override { return true; }

    bool synthTouched = false;

private:
    SimCommAPI& sim_;
    uint32_t port_;
    bool open_[4] = {};
};

// Opening a port sends the 1024-byte resync burst ahead of the ping: on a
// line paced at 115200 baud the answer comes some 90 ms later, and the
// device is found; the wait ends with the answer, and a silent port costs
// the whole wait and no more.
TEST_F(Finder, ADevicePacedAt115200BaudIsFound) {
    // At ten bits a byte, 115200 baud is 11520 bytes a second, so the 1024-byte burst takes 1024 /
    // 11520 s, about 88.9 ms. That is the 89 in the bounds below.
    api.link(port)->setByteRate(11520);
    const int64_t start = clock.nowMs();
    finder.refresh(true);
    ASSERT_EQ(finder.devices().size(), 1u);
    const int64_t took = clock.nowMs() - start;
    EXPECT_GT(took, 89);
    EXPECT_LT(took, 89 + VelmoraFinder::PROBE_REPLY_WAIT_MS);

    device.setMuted(true);
    // The first refresh left the port open. Closing it makes the next search open it afresh, this
    // time with no answer coming.
    api.close(port);
    const int64_t again = clock.nowMs();
    finder.refresh(true);
    EXPECT_TRUE(finder.devices().empty());
    EXPECT_LE(clock.nowMs() - again, VelmoraFinder::PROBE_REPLY_WAIT_MS + 2);
}

TEST_F(Finder, SeparateInputAndOutputPorts) {
    SplitAPI split(api, port);
    VelmoraFinder f(&split, &clock);
    // Calls the search directly with a port list, so neither the finder's own list nor a listener
    // is involved.
    const std::vector<Velmora> found = f.findDevices(split.ports());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].inPort, uint32_t(SplitAPI::IN));
    EXPECT_EQ(found[0].outPort, uint32_t(SplitAPI::OUT));
    EXPECT_EQ(found[0].description, "Velmora v1.16.4 VL-1A2B3C4");
    EXPECT_FALSE(split.synthTouched);
    // Every port it opened is closed again.
    EXPECT_FALSE(split.isOpen(SplitAPI::IN));
    EXPECT_FALSE(split.isOpen(SplitAPI::OUT));
}

TEST(Utf8, TruncationKeepsCharactersWhole) {
    // The bytes are G, r, two for each of the next two characters, and e: 7 in all. The literal is
    // split before the e because e is a hex digit and would be read as part of the \x9F escape.
    const QString word = QString::fromUtf8(
        "Gr\xC3\xB6\xC3\x9F"
        "e");
    ASSERT_EQ(word.toUtf8().size(), 7);
    // A limit of 3 falls inside the two-byte character at bytes 2 and 3, so the whole character
    // goes; a limit of 4 just fits it.
    EXPECT_EQ(utf8Truncated(word, 3), QByteArray("Gr"));
    EXPECT_EQ(utf8Truncated(word, 4), QByteArray("Gr\xC3\xB6"));
    EXPECT_EQ(utf8Truncated(word, 7), word.toUtf8());
    EXPECT_EQ(utf8Truncated(word, 0), QByteArray());
    EXPECT_EQ(utf8Truncated(QString::fromUtf8("\xC3\xB6"), 1), QByteArray());
}

TEST(ReplyMatch, ARequestIsAnsweredByItsOwnKind) {
    EXPECT_EQ(replyCommandFor(CMD_PING), 0x81);
    EXPECT_EQ(replyCommandFor(CMD_GET_VALUE_ARG), 0x83);
    EXPECT_EQ(replyCommandFor(CMD_READ_LONG), 0x9A);
    // Different requests can share a reply command, so the command alone does not tell which
    // request was answered. A request with no known reply gives 0, as 30 does below.
    EXPECT_EQ(replyCommandFor(CMD_SET_PIPE), 0x82);
    EXPECT_EQ(replyCommandFor(CMD_REBOOT), 0x82);
    EXPECT_EQ(replyCommandFor(30), 0);
    // The first byte is compared with the reply command and the second with the request's own
    // number, here 5. Both must match.
    const uint8_t value[] = {0x83, 5, 0, 27, 0, 0, 0, 1};
    EXPECT_TRUE(isReplyTo(value, sizeof value, 5, 0x83));
    EXPECT_FALSE(isReplyTo(value, sizeof value, 6, 0x83));
    EXPECT_FALSE(isReplyTo(value, sizeof value, 5, 0x82));
    // One byte holds the right command but no request number, so it is refused.
    EXPECT_FALSE(isReplyTo(value, 1, 5, 0x83));
}

TEST_F(Finder, ASessionOfSynchronousRequests) {
    VelmoraSession session(&api, port, &api, port, &clock);
    ASSERT_TRUE(session.isOpen());
    uint32_t v = 0;
    EXPECT_TRUE(session.getValue(1, &v));
    EXPECT_EQ(v, SimDevice::packVersion(1, 16, 4));
    std::vector<uint8_t> serial;
    EXPECT_TRUE(session.getString(2, &serial));
    EXPECT_EQ(std::string(serial.begin(), serial.end()), "VL-1A2B3C4");
    EXPECT_TRUE(session.setValue(16, 3));
    EXPECT_EQ(device.value(16), 3u);

    // A refused request fails at once and leaves its error behind.
    device.failCommand(CMD_SET_VALUE, 9);
    const int64_t start = clock.nowMs();
    EXPECT_FALSE(session.setValue(16, 4));
    // The refusal has to end the wait itself; a session that sat out its timeout would go past 10
    // ms on the driven clock.
    EXPECT_LT(clock.nowMs() - start, 10);
    EXPECT_EQ(session.lastError().code, 9);
    // A rebooting device may answer with an error; that still answers.
    device.failCommand(CMD_REBOOT, 18);
    EXPECT_TRUE(session.reboot(1));
    device.setMuted(true);
    // With the device muted there is no answer at all, and that is what makes a reboot request
    // fail.
    EXPECT_FALSE(session.reboot(1));

    session.close();
    EXPECT_FALSE(api.isOpen(port));
    EXPECT_FALSE(session.getValue(1, &v));
}

// The whole way over a pseudo-terminal: the serial layer lists a bootloader by
// its "fw_" serial, the finder identifies it and the synchroniser connects.
TEST(FinderOverSerial, ABootloaderOnAPseudoTerminal) {
    ensureCoreApplication();
    // Registered ports are kept outside the test, so they are cleared here and again at the end to
    // keep tests apart.
    fakeserial::clearRegisteredPorts();
    fakeserial::setScanDirectory("");
    SimDevice device(SerialNumber::fromText("VL-7777777"));
    device.setRunMode(SimDevice::RUN_BOOTLOADER);
    device.setFirmwareVersion(1, 14, 0);
    SimPtyServer server(device);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    fakeserial::registerPort({server.path(), device.usbSerial(), true});
    {
        // The inner block destroys the synchroniser, finder and API before the server behind their
        // port is stopped.
        SerialAPI api;
        ASSERT_EQ(api.ports().size(), 1u);
        EXPECT_EQ(api.portName(api.ports()[0].id), std::string("VL-7777777"));
        VelmoraFinder finder(&api);
        // A loaded machine may need another round.
        for (int i = 0; i < 20 && finder.devices().empty(); ++i) finder.refresh(false);
        ASSERT_EQ(finder.devices().size(), 1u);
        const Velmora d = finder.devices()[0];
        EXPECT_EQ(d.runMode, 1u);

        VelmoraSync sync;
        version_info_t hw, fw;
        uint32_t mode = 0;
        EXPECT_EQ(sync.connectPorts(&hw, &fw, &mode, 1, d.inApi, d.inPort, d.outApi, d.outPort), CONNECT_OK);
        // The connection succeeds, but a bootloader gets a status of its own, so code that waits
        // for CONNECTED will not see it here.
        EXPECT_EQ(sync.status(), VelmoraSync::BOOTLOADER);
        EXPECT_EQ(fw, version_info_t::of(1, 14, 0));
        EXPECT_TRUE(sync.hasFeature(ISync::FEATURE_NAMES));
        sync.disconnectPorts();
    }
    server.stop();
    fakeserial::clearRegisteredPorts();
}

}  // namespace
