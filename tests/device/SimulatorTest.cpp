/*
 * Exercises the simulated device through a real client link: requests go from the client's
 * endpoint over a simulated port to the device, and the replies come back through the same link,
 * which can drop, damage, split or delay them on command. Time stands on a manual clock, so a late
 * reply arrives when a test advances it and not by waiting. Most tests ping first, which brings
 * the sequence counters of both ends into step, then arm a fault, send a request and check what
 * the client saw and whether the next request goes through. The last test drives the port list by
 * itself, without a client.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/LinkClient.h"
#include "tests/support/sim/SimCommAPI.h"
#include "tests/support/sim/SimDevice.h"

using namespace DevCom;

namespace {

// The members are declared in the order they depend on each other: the port API is built on the
// clock, and the client on the API and the port id. Destruction runs backwards, so the client goes
// first. Keep that order when adding members.
class SimulatorTest : public ::testing::Test {
protected:
    SimulatorTest() : device(SerialNumber::fromText("VL-1A2B3C4")), api(clock) {
        id = api.addDevice(device);
        // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_TRUE(api.open(id));
        client = std::make_unique<LinkClient>(api, id);
    }
    SimLink& link() { return *api.link(id); }
    bool ping() { return client->await(client->endpoint.requestPing()); }
    bool getValue(uint16_t v) { return client->await(client->endpoint.requestGetValue(v)); }

    ManualClock clock;
    SimDevice device;
    SimCommAPI api;
    uint32_t id = 0;
    std::unique_ptr<LinkClient> client;
};

TEST_F(SimulatorTest, AnswersPingValuesAndStrings) {
    ASSERT_TRUE(ping());
    EXPECT_EQ(client->endpoint.synced(), 1);
    ASSERT_TRUE(getValue(SimDevice::VALUE_FIRMWARE_VERSION));
    // Version 1.16.4 packed a byte per part: 1 is 0x01, 16 is 0x10, 4 is 0x04.
    EXPECT_EQ(client->value.value, 0x011004u);
    ASSERT_TRUE(getValue(SimDevice::VALUE_PROTOCOL));
    EXPECT_EQ(client->value.value, 5u);
    ASSERT_TRUE(client->await(client->endpoint.requestGetString(SimDevice::STRING_SERIAL)));
    EXPECT_EQ(client->text(), "VL-1A2B3C4");
    ASSERT_TRUE(client->await(client->endpoint.requestSetValue(34, 1)));
    EXPECT_EQ(client->acks, 1u);
    EXPECT_EQ(device.value(34), 1u);
    const uint8_t name[] = {'B', 'o', 'x'};
    ASSERT_TRUE(client->await(client->endpoint.requestSetString(SimDevice::STRING_NAME, name, 3)));
    ASSERT_TRUE(client->await(client->endpoint.requestGetString(SimDevice::STRING_NAME)));
    EXPECT_EQ(client->text(), "Box");
    ASSERT_TRUE(client->await(client->endpoint.requestGetValueArg(1, 77)));
    EXPECT_EQ(client->value.id, 1);
    // The two plain value reads above; the read with an argument is a command of its own and is
    // not counted here, though it answers with the same kind of value reply.
    EXPECT_EQ(device.requestCount(CMD_GET_VALUE), 2);
    EXPECT_EQ(device.usbSerial(), "VL-1A2B3C4");
    device.setRunMode(SimDevice::RUN_BOOTLOADER);
    EXPECT_EQ(device.usbSerial(), "fw_VL-1A2B3C4");
}

TEST_F(SimulatorTest, RefusesWhatItDoesNotModel) {
    EXPECT_FALSE(getValue(999));
    // A refusal of the device's own carries the number of the refused command as its error code,
    // unlike the injected errors of the next test.
    EXPECT_EQ(client->errors, (std::vector<uint8_t>{CMD_GET_VALUE}));
    EXPECT_FALSE(client->await(client->endpoint.requestGetTuning(9, 0)));
    EXPECT_EQ(client->errors.back(), CMD_GET_TUNING);
    device.setString(40, std::string(104, 'x'));
    EXPECT_FALSE(client->await(client->endpoint.requestGetString(40)));
    EXPECT_EQ(client->errors.back(), CMD_GET_STRING);
    // After refusals the counters still agree.
    EXPECT_TRUE(getValue(0));
}

TEST_F(SimulatorTest, InjectedErrorsCarryTheirCode) {
    // Code 7 for the next two value reads; the third is answered normally, with no recovery in
    // between.
    device.failCommand(CMD_GET_VALUE, 7, 2);
    EXPECT_FALSE(getValue(1));
    EXPECT_FALSE(getValue(1));
    EXPECT_TRUE(getValue(1));
    EXPECT_EQ(client->errors, (std::vector<uint8_t>{7, 7}));
    device.failCommand(CMD_REBOOT, 9);
    EXPECT_FALSE(client->await(client->endpoint.requestReboot(1)));
    EXPECT_EQ(client->errors.back(), 9);
}

TEST_F(SimulatorTest, OutOfStepRequestGetsSequenceErrorAndPingRealigns) {
    ASSERT_TRUE(ping());
    // A hand-made value request for id 1 with a sequence number that is out of step. It goes out
    // as it stands, so the client's own counter does not move for it.
    const uint8_t stale[] = {CMD_GET_VALUE, 0x33, 0x00, 0x01};
    ASSERT_TRUE(client->endpoint.sendMessage(stale, sizeof stale));
    uint8_t buf[128];
    int n = 0;
    // A read may return 0 before the frame is through, so it is tried up to eight times.
    for (int i = 0; i < 8 && n == 0; ++i) n = api.readFrame(id, buf, sizeof buf);
    ASSERT_EQ(n, 4);
    // The device took a number for it and names the one it expected.
    const uint8_t expected = uint8_t(device.endpoint().sequence());
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x80, expected, 0x01, 0x00}));
    EXPECT_FALSE(getValue(1));  // the client's counter is now behind the device's
    EXPECT_TRUE(ping());
    EXPECT_TRUE(getValue(1));
}

TEST_F(SimulatorTest, SequenceNumbersWrapOnBothSides) {
    // Sequence numbers travel as one byte, so 600 requests pass the 256 mark twice.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(getValue(3)) << i;
    EXPECT_EQ(client->endpoint.sequence(), device.endpoint().sequence());
}

// What the client sees of one reply under each fault, and that the link recovers.
struct FaultCase {
    const char* what;
    FrameFault fault;
    // Whether the request hit by the fault still gets its answer without a recovery.
    bool firstAttemptSucceeds;
    // Whether the client counts a damaged frame. This is independent of the field above: noise
    // ahead of a good reply is counted, yet the reply gets through.
    bool badFrame;
};

// GoogleTest finds this overload by its name and prints the case's label in failures instead of
// the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

// SimulatorTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SimulatorFaults : public SimulatorTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimulatorFaults, OneFaultyReplyIsSurvived) {
    const FaultCase& c = GetParam();
    // The ping comes before the fault is queued, so that the fault meets the value reply and not
    // the ping's.
    ASSERT_TRUE(ping());
    link().queueFault(c.fault);
    EXPECT_EQ(getValue(1), c.firstAttemptSucceeds);
    EXPECT_EQ(client->badFrames > 0, c.badFrame);
    if (!c.firstAttemptSucceeds) {
        EXPECT_TRUE(client->recover());
    }
    EXPECT_TRUE(getValue(1));
    EXPECT_EQ(client->value.value, 0x011004u);
    // Exactly one: the fault was really used, and it did not touch the recovery or the second
    // read.
    EXPECT_EQ(link().stats().faultsApplied, 1u);
}

// The value reply is 8 bytes, 12 on the wire with 2 of length in front and 2 of check behind. A
// length of 3 ends the frame inside the message, so the wrong bytes are taken for the check. Split
// pieces without a gap are all there at once and merely have to be joined.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatorFaults,
    ::testing::Values(FaultCase{"drop", FrameFault::drop(), false, false},
                      FaultCase{"corrupt check", FrameFault::corruptCheck(), false, true},
                      FaultCase{"impossible length", FrameFault::corruptLength(0xFFFF), false, true},
                      // A length that fits holds the reader until a resync clears it.
                      FaultCase{"long length", FrameFault::corruptLength(700), false, false},
                      FaultCase{"short length", FrameFault::corruptLength(3), false, true},
                      FaultCase{"wrong sequence", FrameFault::wrongSequence(), false, false},
                      FaultCase{"split in bytes", FrameFault::split(1), true, false},
                      FaultCase{"split in threes", FrameFault::split(3), true, false},
                      FaultCase{"noise before", FrameFault::noise({0x5A, 0xA5, 0x3C}), true, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        // GoogleTest does not accept spaces in test names, so the label is rewritten with
        // underscores.
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST_F(SimulatorTest, AWronglySequencedReplyIsSkippedWithoutAWord) {
    ASSERT_TRUE(ping());
    link().queueFault(FrameFault::wrongSequence());
    const size_t before = device.received().size();
    // No recovery is needed before the read at the end: the device did take this request, so both
    // counters have moved on alike.
    EXPECT_FALSE(getValue(1));
    // It answers no request the client awaits; telling the device so would help nobody.
    EXPECT_EQ(device.received().size(), before + 1);
    EXPECT_EQ(device.received().back()[0], CMD_GET_VALUE);
    EXPECT_TRUE(getValue(1));
}

TEST_F(SimulatorTest, CoalescedRepliesComeOutOneFrameACall) {
    ASSERT_TRUE(ping());
    link().queueFault(FrameFault::coalesce());
    uint8_t a = client->endpoint.requestGetValue(0);
    EXPECT_FALSE(link().hasPendingOutput());  // held back
    uint8_t buf[128];
    EXPECT_EQ(api.readFrame(id, buf, sizeof buf), 0);
    // A second request releases both replies in one chunk.
    const uint8_t ping2[] = {CMD_PING, 0xEE};
    api.writeFrame(id, ping2, 2);
    EXPECT_EQ(api.readFrame(id, buf, sizeof buf), 8);  // the value reply
    // Decoding returns the sequence number the reply answers, here that of the first request.
    EXPECT_EQ(client->endpoint.decode(buf, 8), a);
    EXPECT_EQ(api.readFrame(id, buf, sizeof buf), 3);  // the ping reply, from what was buffered
    EXPECT_EQ(buf[0], 0x81);
}

TEST_F(SimulatorTest, DelayedReplyArrivesWhenTheClockGetsThere) {
    ASSERT_TRUE(ping());
    link().queueFault(FrameFault::delay(500));
    uint8_t seq = client->endpoint.requestGetValue(1);
    // A failed wait does not cancel the request: the same number is awaited again below, and
    // succeeds at 500 ms but not at 499.
    EXPECT_FALSE(client->await(seq, 20));
    clock.advance(499);
    EXPECT_FALSE(client->await(seq, 20));
    clock.advance(1);
    EXPECT_TRUE(client->await(seq, 20));
    // From here the latency belongs to the link and not to one queued fault.
    link().setReplyLatency(100);
    seq = client->endpoint.requestPing();
    EXPECT_FALSE(client->await(seq, 20));
    clock.advance(100);
    EXPECT_TRUE(client->await(seq, 20));
}

TEST_F(SimulatorTest, SplitPiecesWithGapsNeedTheClock) {
    ASSERT_TRUE(ping());
    link().queueFault(FrameFault::split(4, 10));
    uint8_t seq = client->endpoint.requestGetValue(1);  // 12 bytes: three pieces
    // The pieces of 4 bytes arrive at 0, 10 and 20 ms, so the frame is complete after the second
    // advance and not before.
    EXPECT_FALSE(client->await(seq, 20));
    clock.advance(10);
    EXPECT_FALSE(client->await(seq, 20));
    clock.advance(10);
    EXPECT_TRUE(client->await(seq, 20));
}

// A resync while a reply is half in: its start is kept, so the rest completes
// it (a late reply, skipped) instead of being read as the start of a frame,
// which would swallow the answers after it. The complete frames before it go.
TEST_F(SimulatorTest, AResyncKeepsAFrameStillArrivingWhole) {
    ASSERT_TRUE(ping());
    link().queueFault(FrameFault::split(4, 10));
    const uint8_t late = client->endpoint.requestGetValue(1);  // 12 bytes: three pieces
    EXPECT_FALSE(client->await(late, 20));
    ASSERT_TRUE(api.resync(id));
    // At the resync 4 of the 12 bytes were in; this brings the other 8.
    clock.advance(20);
    EXPECT_TRUE(ping());
    EXPECT_TRUE(getValue(SimDevice::VALUE_PROTOCOL));
    EXPECT_EQ(client->value.value, 5u);
    // Had the first 4 bytes been thrown away, the remaining 8 would have been taken for a damaged
    // frame.
    EXPECT_EQ(client->badFrames, 0);

    // Two replies in, the resync drops them unread.
    client->endpoint.requestGetValue(0);
    client->endpoint.requestGetValue(1);
    ASSERT_TRUE(api.resync(id));
    uint8_t buf[128];
    EXPECT_EQ(api.readFrame(id, buf, sizeof buf), 0);
}

TEST_F(SimulatorTest, ResyncBurstRealignsTheDeviceAfterHalfAFrame) {
    ASSERT_TRUE(ping());
    const uint8_t half[] = {0x00, 0x09, 0x03, 0x07};  // promises 9 bytes, sends 2
    link().hostWrite(half, sizeof half);
    EXPECT_FALSE(getValue(1));  // swallowed by the half frame
    // The zeros of the resync run the half frame out, so that the device looks for a new start and
    // the counters can be aligned again.
    EXPECT_TRUE(client->recover());
    EXPECT_GE(link().stats().zeroBytesIn, 1000u);
    EXPECT_TRUE(getValue(1));
    EXPECT_GE(api.resyncCount(id), 2);  // open and recover
}

TEST_F(SimulatorTest, DroppedRequestsAndAMutedDevice) {
    link().dropIncoming(1);
    EXPECT_FALSE(ping());
    // The lost ping needs no recovery, since the next one realigns the counters by itself.
    EXPECT_TRUE(ping());
    EXPECT_EQ(link().stats().droppedIn, 1u);
    device.setMuted(true);
    // execute takes a function that sends the request, not a number already sent, so the request
    // can be issued anew with a fresh number.
    EXPECT_FALSE(client->execute([](Responder& r) { return r.requestGetValue(1); }));
    device.setMuted(false);
    EXPECT_TRUE(client->execute([](Responder& r) { return r.requestGetValue(1); }));
}

TEST_F(SimulatorTest, RandomFaultsAreSurvivedWithRetries) {
    RandomFaults rates;
    rates.drop = 0.1;
    rates.corruptCheck = 0.1;
    rates.split = 0.2;
    rates.noise = 0.1;
    // A fixed seed, so a failure can be repeated.
    rates.seed = 42;
    link().setRandomFaults(rates);
    // Each poll moves the clock by 1 ms; otherwise it would stand still during the waits.
    client->onPoll = [this] { clock.advance(1); };
    int done = 0;
    for (uint16_t i = 0; i < 100; ++i) {
        // Every id gets its own value, for instance 105 holds 15, and both are compared below. A
        // late answer to an earlier request would therefore not pass for the right one.
        device.setValue(uint16_t(100 + i), i * 3u);
        if (client->execute([i](Responder& r) { return r.requestGetValue(uint16_t(100 + i)); }, 8) &&
            client->value.id == 100 + i && client->value.value == i * 3u)
            ++done;
    }
    EXPECT_EQ(done, 100);
    // Guards the test itself: without a fair number of faults the hundred successes would prove
    // little.
    EXPECT_GT(link().stats().faultsApplied, 20u);
}

TEST(SimCommAPI, PortsComeAndGoKeepingTheirIds) {
    struct Listener : ICommAPI::IListener {
        std::vector<uint32_t> appeared, vanished;
        void portsChanged(const std::vector<PortRef>& a, const std::vector<PortRef>& v) override {
            for (auto& p : a) appeared.push_back(p.id);
            for (auto& p : v) vanished.push_back(p.id);
        }
    } listener;
    ManualClock clock;
    SimDevice a, b;
    // Declared after the listener, the clock and the devices it refers to, so it is destroyed
    // before them.
    SimCommAPI api(clock);
    api.setListener(&listener);
    uint32_t ia = api.addDevice(a), ib = api.addDevice(b);
    api.refresh();
    EXPECT_EQ(listener.appeared, (std::vector<uint32_t>{ia, ib}));
    EXPECT_EQ(api.portName(ia), std::string(a.serial().text()));
    EXPECT_EQ(api.portKind(ia), PORT_BOTH);
    EXPECT_FALSE(api.portName(99).has_value());
    ASSERT_TRUE(api.open(ia));
    api.setPresent(ia, false);
    // Unplugging closes the port at once, but the list and the listener learn of it at the next
    // refresh: two ports are still listed below.
    EXPECT_FALSE(api.isOpen(ia));
    EXPECT_FALSE(api.open(ia));
    EXPECT_EQ(api.ports().size(), 2u);
    api.refresh();
    EXPECT_EQ(listener.vanished, (std::vector<uint32_t>{ia}));
    api.setPresent(ia, true);
    api.refresh();
    EXPECT_EQ(listener.appeared.back(), ia);
    EXPECT_TRUE(api.open(ia));
    api.setOpenError(ib, "Permission denied");
    EXPECT_FALSE(api.open(ib));
    EXPECT_EQ(api.errorText(ib), std::string("Permission denied"));
}

}  // namespace
