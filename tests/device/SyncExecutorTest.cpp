/*
 * Checks how a request goes through executeStandard(): sent up to three times, with a ping after
 * each lost reply, until a matching answer ends the wait. The tests plant a fault in the rig's
 * link or simulated device, ask for value 27 and compare the device's request log, the reported
 * errors and the status. When the third attempt fails, the link is taken down first and the error
 * reported afterwards. Elapsed time is read from the rig's clock, so the tests can count the
 * timeouts spent.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/device/SyncRig.h"

using namespace DevCom;

namespace {

// Starts each test on an open connection with an empty request log, so the logs compared below
// hold just the test's own traffic.
class Executor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.device.clearReceived();
        rig.statuses.clear();
    }
    // Returns nonzero on success and 0 once the executor has given up. The lambda is run again for
    // each attempt, so it must do nothing but send the request.
    uint8_t getValue(uint16_t id) {
        return rig.sync.executeStandard([id](Responder& e) { return e.requestGetValue(id); });
    }
    std::vector<std::string> log() { return rig.device.requestLog(); }
    // Matches the whole log entry, arguments included.
    int count(const std::string& request) {
        const auto l = log();
        return int(std::count(l.begin(), l.end(), request));
    }

    SyncRig rig;
};

TEST(ExecutorIdle, ARequestWhileDisconnectedSendsAndReportsNothing) {
    SyncRig rig;
    int calls = 0;
    EXPECT_EQ(rig.sync.executeStandard([&](Responder& e) {
        ++calls;
        return e.requestPing();
    }),
              0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_TRUE(rig.statuses.empty());
}

TEST_F(Executor, OneDroppedReplyIsRecoveredByResyncAndPing) {
    rig.link().faultReplyTo(CMD_GET_VALUE, FrameFault::drop());
    // Taken as a baseline, so that resyncs made while connecting do not matter.
    const int resyncs = rig.api.resyncCount(rig.port);
    const int64_t start = rig.clock.nowMs();
    EXPECT_NE(getValue(27), 0);
    EXPECT_EQ(log(), (std::vector<std::string>{"GET_VALUE 27", "PING", "GET_VALUE 27"}));
    EXPECT_EQ(rig.api.resyncCount(rig.port), resyncs + 1);
    // The lost reply cost one standard timeout.
    EXPECT_GE(rig.clock.nowMs() - start, VelmoraSync::STANDARD_TIMEOUT_MS);
    // The upper bound shows that the ping and the second attempt were answered promptly; a second
    // timeout would exceed it.
    EXPECT_LT(rig.clock.nowMs() - start, VelmoraSync::STANDARD_TIMEOUT_MS + 50);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
}

TEST_F(Executor, ThreeDroppedRepliesDisconnectBeforeTheReport) {
    // Three drops cover all three attempts. The pings are still answered, so the failure comes
    // from the request alone.
    rig.link().faultReplyTo(CMD_GET_VALUE, FrameFault::drop(), 3);
    std::vector<VelmoraSync::Status> seenByTheSlot;
    // The slot reads status() while the signal is being emitted. Had the report come before the
    // disconnect, it would record CONNECTED.
    QObject::connect(&rig.sync, &VelmoraSync::errorOccured, [&](int, bool upgrading, int) {
        EXPECT_FALSE(upgrading);
        seenByTheSlot.push_back(rig.sync.status());
    });
    EXPECT_EQ(getValue(27), 0);
    EXPECT_EQ(log(),
              (std::vector<std::string>{"GET_VALUE 27", "PING", "GET_VALUE 27", "PING", "GET_VALUE 27", "PING"}));
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
    EXPECT_EQ(seenByTheSlot, (std::vector<VelmoraSync::Status>{VelmoraSync::DISCONNECTED}));
    EXPECT_EQ(rig.statuses, (std::vector<VelmoraSync::Status>{VelmoraSync::DISCONNECTED}));
    EXPECT_FALSE(rig.api.isOpen(rig.port));
    // Later requests of the operation unwind without traffic.
    rig.device.clearReceived();
    EXPECT_EQ(getValue(27), 0);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(rig.errors.size(), 1u);
}

TEST_F(Executor, TheDevicesErrorCodeIsReportedAfterTheLastAttempt) {
    rig.device.failCommand(CMD_GET_VALUE, 7, 1);
    const int64_t start = rig.clock.nowMs();
    EXPECT_NE(getValue(27), 0);
    EXPECT_TRUE(rig.errors.empty());
    // An error reply ends the wait at once.
    EXPECT_LT(rig.clock.nowMs() - start, 10);

    // With three failures no attempt is left, and the device's own code 7 is reported instead of
    // SYNC_TIMEOUT.
    rig.device.failCommand(CMD_GET_VALUE, 7, 3);
    EXPECT_EQ(getValue(27), 0);
    EXPECT_EQ(rig.errors, (std::vector<int>{7}));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
}

TEST_F(Executor, ALateReplyIsNotTakenForALaterRequest) {
    rig.link().faultReplyTo(CMD_GET_VALUE, FrameFault::delay(1500));
    rig.device.setValue(SimDevice::VALUE_CURRENT_PRESET, 4);
    EXPECT_NE(getValue(27), 0);
    // The reply to GET_VALUE 27 carries the current preset, so the 4 set above proves that the
    // right answer was taken.
    EXPECT_EQ(rig.sync.currentPreset(), 4);
    // Only the first and last entries are checked; how many pings and retries lie between them is
    // left open.
    EXPECT_EQ(log().front(), "GET_VALUE 27");
    EXPECT_EQ(log().back(), "GET_VALUE 27");
    EXPECT_TRUE(rig.errors.empty());
    // Both ends agree on the sequence again.
    EXPECT_NE(getValue(28), 0);
    EXPECT_EQ(rig.sync.endpoint().sequence(), rig.device.endpoint().sequence());
}

TEST_F(Executor, AWronglySequencedReplyIsRetried) {
    rig.link().faultReplyTo(CMD_GET_VALUE, FrameFault::wrongSequence());
    EXPECT_NE(getValue(27), 0);
    // The reply with the wrong number does not count as an answer, so the request goes out a
    // second time.
    EXPECT_EQ(count("GET_VALUE 27"), 2);
    EXPECT_TRUE(rig.errors.empty());
}

// Replies that carry the request's sequence number but are not its answer.
struct StrayReply {
    // Serves as both the printed form and the test name suffix, so it must be unique and hold only
    // letters, digits and underscores.
    const char* what;
    std::function<void(Responder& device, uint8_t seq)> send;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const StrayReply& c, std::ostream* os) { *os << c.what; }

class StrayReplies : public Executor, public ::testing::WithParamInterface<StrayReply> {};

const StrayReply strayReplies[] = {
    {"ping_reply", [](Responder& d, uint8_t seq) { d.sendPingReply(seq); }},
    {"acknowledgement", [](Responder& d, uint8_t) { d.sendAck(); }},
    {"other_kind", [](Responder& d, uint8_t) { d.sendChainHead(3, 4); }},
    {"unknown_command",
     [](Responder& d, uint8_t seq) {
         const uint8_t m[] = {0x80 | 37, seq, 1, 2};
         d.sendMessage(m, sizeof m);
     }},
};

TEST_P(StrayReplies, EndNoWait) {
    const StrayReply& c = GetParam();
    auto& device = rig.device;
    // The stray reply first; then, unless told otherwise, the real one.
    bool answerToo = true;
    // Stays installed for both halves of the test. It captures answerToo by reference, so clearing
    // the flag later changes what the handler sends.
    device.answerCommand(CMD_GET_VALUE, [&](IResponder&, const std::vector<uint8_t>& req) {
        // sendAck(), sendChainHead() and sendValue() take no sequence number, so the request's
        // number is set on the endpoint beforehand.
        device.endpoint().setReplySeq(req[1]);
        c.send(device.endpoint(), req[1]);
        if (answerToo) device.endpoint().sendValue(27, 9);
        return true;
    });
    EXPECT_NE(getValue(27), 0);
    EXPECT_EQ(rig.sync.currentPreset(), 9);
    // One request is enough: the stray reply neither satisfied the wait nor made the executor try
    // again.
    EXPECT_EQ(count("GET_VALUE 27"), 1);

    answerToo = false;
    EXPECT_EQ(getValue(27), 0);
    // The log is not cleared between the halves: one request from the first plus three failed
    // attempts make 4.
    EXPECT_EQ(count("GET_VALUE 27"), 4);
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StrayReplies, ::testing::ValuesIn(strayReplies),
                         [](const ::testing::TestParamInfo<StrayReply>& i) { return std::string(i.param.what); });

TEST_F(Executor, AnUnpluggedDeviceFailsWithoutWaiting) {
    rig.api.setPresent(rig.port, false);
    const int64_t start = rig.clock.nowMs();
    EXPECT_EQ(getValue(27), 0);
    // Nothing can be written, so no attempt waits for a reply.
    EXPECT_LT(rig.clock.nowMs() - start, 10);
    // The code is the same as for a lost reply, although no time was spent waiting.
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    // Plugged back, it connects again on the same port id.
    rig.api.setPresent(rig.port, true);
    EXPECT_EQ(rig.connect(), CONNECT_OK);
}

TEST_F(Executor, ASilentDeviceCostsThreeTimeouts) {
    // Unlike a dropped GET_VALUE reply, muting silences the pings too, so each of them costs a
    // timeout as well.
    rig.device.setMuted(true);
    const int64_t start = rig.clock.nowMs();
    EXPECT_EQ(getValue(27), 0);
    const int64_t spent = rig.clock.nowMs() - start;
    // Three attempts and three pings, each waiting the whole timeout.
    EXPECT_GE(spent, 6 * VelmoraSync::STANDARD_TIMEOUT_MS);
    EXPECT_LT(spent, 6 * VelmoraSync::STANDARD_TIMEOUT_MS + 50);
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
}

TEST_F(Executor, PingKeepsTheLinkAndReportsItsLoss) {
    rig.sync.ping();
    EXPECT_EQ(log(), (std::vector<std::string>{"PING"}));
    EXPECT_TRUE(rig.sync.isPingTimerActive());
    rig.device.setMuted(true);
    rig.sync.ping();
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_FALSE(rig.sync.isPingTimerActive());
    // The loss is told once.
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
    // A timer event after the disconnect reports nothing.
    rig.sync.ping();
    EXPECT_EQ(rig.errors.size(), 1u);
}

TEST_F(Executor, AFailureReportedByACallerLeavesTheLink) {
    // Reporting through syncError() does not disconnect by itself; the link goes down only when
    // the executor gives up.
    rig.sync.syncError(42);
    EXPECT_EQ(rig.errors, (std::vector<int>{42}));
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
    EXPECT_NE(getValue(27), 0);
}

}  // namespace
