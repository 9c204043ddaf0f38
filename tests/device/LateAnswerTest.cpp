// Answers that come late: to an earlier request, an earlier ping, an earlier
// acknowledgement or refusal, read while the editor already waits for
// something else (the failed attempt itself, the ping after the resync, the
// retry, the request after it). Each is recognised and skipped: it is never
// taken for another request's answer, is never answered, and leaves both ends
// counting the same sequence. First against the protocol endpoints alone,
// with the frames in the test's hands; then against the request executor and
// the simulated device.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "device/DevCom.h"
#include "device/ReplyCapture.h"
#include "tests/device/SyncRig.h"

using namespace DevCom;

namespace {

using Bytes = std::vector<uint8_t>;

enum class Late { PING_REPLY, TYPED_REPLY, ACK, REFUSAL, OUT_OF_STEP };
enum class Phase { BEFORE_THE_RESYNC, DURING_THE_RESYNC, DURING_THE_RETRY, AFTER_THE_RETRY };

const char* lateName(Late k) {
    switch (k) {
    case Late::PING_REPLY:
        return "ping_reply";
    case Late::TYPED_REPLY:
        return "typed_reply";
    case Late::ACK:
        return "ack";
    case Late::REFUSAL:
        return "refusal";
    case Late::OUT_OF_STEP:
        return "out_of_step_error";
    }
    return "?";
}

const char* phaseName(Phase p) {
    switch (p) {
    case Phase::BEFORE_THE_RESYNC:
        return "before_the_resync";
    case Phase::DURING_THE_RESYNC:
        return "during_the_resync";
    case Phase::DURING_THE_RETRY:
        return "during_the_retry";
    case Phase::AFTER_THE_RETRY:
        return "after_the_retry";
    }
    return "?";
}

struct LateCase {
    Late late;
    Phase phase;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << lateName(c.late) << " " << phaseName(c.phase); }

std::string caseName(const ::testing::TestParamInfo<LateCase>& i) {
    return std::string(lateName(i.param.late)) + "_" + phaseName(i.param.phase);
}

std::vector<LateCase> everyCase() {
    std::vector<LateCase> out;
    for (Late k : {Late::PING_REPLY, Late::TYPED_REPLY, Late::ACK, Late::REFUSAL, Late::OUT_OF_STEP})
        for (Phase p :
             {Phase::BEFORE_THE_RESYNC, Phase::DURING_THE_RESYNC, Phase::DURING_THE_RETRY, Phase::AFTER_THE_RETRY})
            out.push_back({k, p});
    return out;
}

// ---- The endpoints alone: an editor's and a device's, the frames between
// them queued so the test delivers each when it chooses.

struct Queue : ITransport {
    bool send(const uint8_t* b, uint8_t n) override {
        frames.emplace_back(b, b + n);
        return true;
    }
    bool sendLong(const uint8_t* b, uint16_t n) override {
        frames.emplace_back(b, b + n);
        return true;
    }
    Bytes take() {
        Bytes f = frames.front();
        frames.pop_front();
        return f;
    }
    std::deque<Bytes> frames;
};

// Values 100 + id, acknowledged writes; actions are refused.
struct Values : IRequestHandler {
    bool onGetValue(IResponder& r, uint16_t id) override {
        r.sendValue(id, 100u + id);
        return true;
    }
    bool onSetValue(IResponder& r, uint16_t, uint32_t) override {
        r.sendAck();
        return true;
    }
};

struct Calls : ReplyCapture {
    void onError(uint8_t s, uint8_t c) override {
        ReplyCapture::onError(s, c);
        ++calls;
    }
    void onAck(uint8_t s) override {
        ReplyCapture::onAck(s);
        ++calls;
    }
    void onValue(uint8_t s, uint16_t id, uint32_t v) override {
        ReplyCapture::onValue(s, id, v);
        ++calls;
    }
    int calls = 0;
};

struct Endpoints {
    Endpoints() {
        editor.setTransport(&toDevice);
        editor.setListener(&replies);
        device.setTransport(&toEditor);
        device.setRequestHandler(&values);
    }
    // The device takes everything sent to it so far.
    void deviceTakes() {
        while (!toDevice.frames.empty()) {
            const Bytes m = toDevice.take();
            device.decode(m.data(), m.size());
        }
    }
    uint8_t editorReads(const Bytes& m) { return editor.decode(m.data(), m.size()); }

    Queue toDevice, toEditor;
    Responder editor, device;
    Values values;
    Calls replies;
};

class LateAtTheEndpoint : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateAtTheEndpoint, IsSkippedAndLeavesBothEndsInStep) {
    const LateCase& c = GetParam();
    Endpoints e;
    // Some traffic first, so the counters stand away from their start.
    for (uint16_t id = 0; id < 5; ++id) {
        const uint8_t seq = e.editor.requestGetValue(id);
        e.deviceTakes();
        ASSERT_EQ(e.editorReads(e.toEditor.take()), seq);
    }

    // The earlier exchange, whose answer the editor gave up on.
    switch (c.late) {
    case Late::PING_REPLY:
        e.editor.requestPing();
        break;
    case Late::TYPED_REPLY:
        e.editor.requestGetValue(9);
        break;
    case Late::ACK:
        e.editor.requestSetValue(9, 1);
        break;
    case Late::REFUSAL:
        e.editor.requestRunAction(1, 0);
        break;
    case Late::OUT_OF_STEP:
        // A request the device never got: the next one is out of step there.
        e.editor.requestSetValue(9, 1);
        e.toDevice.frames.clear();
        e.editor.requestGetValue(9);
        break;
    }
    e.deviceTakes();
    const Bytes late = e.toEditor.take();
    if (c.late == Late::OUT_OF_STEP) {
        // A ping puts the two back in step before the exchanges below.
        const uint8_t ping = e.editor.requestPing();
        e.deviceTakes();
        ASSERT_EQ(e.editorReads(e.toEditor.take()), ping);
        ASSERT_EQ(e.editor.sequence(), e.device.sequence());
    }

    // Hands the late answer over, then the answer of what is awaited now.
    auto lateThenAnswer = [&](uint8_t awaited, const char* what) {
        e.deviceTakes();
        const uint8_t counter = e.editor.sequence();
        const int calls = e.replies.calls;
        EXPECT_EQ(e.editorReads(late), 0) << what;
        EXPECT_EQ(e.replies.calls, calls) << what << ": a late answer reached the listener";
        EXPECT_EQ(e.editor.sequence(), counter) << what << ": a late answer moved the counter";
        EXPECT_TRUE(e.toDevice.frames.empty()) << what << ": the editor answered a late answer";
        ASSERT_FALSE(e.toEditor.frames.empty()) << what;
        EXPECT_EQ(e.editorReads(e.toEditor.take()), awaited) << what << ": its own answer was not taken";
    };

    // The attempt that fails: its answer is lost on the way unless the late
    // answer comes while it is still awaited.
    const uint8_t attempt = e.editor.requestGetValue(27);
    if (c.phase == Phase::BEFORE_THE_RESYNC) {
        lateThenAnswer(attempt, "awaiting the attempt");
        EXPECT_EQ(e.replies.value.value, 127u);
    } else {
        e.deviceTakes();
        e.toEditor.frames.clear();
        const uint8_t ping = e.editor.requestPing();
        if (c.phase == Phase::DURING_THE_RESYNC) {
            lateThenAnswer(ping, "awaiting the ping");
        } else {
            e.deviceTakes();
            ASSERT_EQ(e.editorReads(e.toEditor.take()), ping);
            const uint8_t retry = e.editor.requestGetValue(27);
            if (c.phase == Phase::DURING_THE_RETRY) {
                lateThenAnswer(retry, "awaiting the retry");
                EXPECT_EQ(e.replies.value.value, 127u);
            } else {
                e.deviceTakes();
                ASSERT_EQ(e.editorReads(e.toEditor.take()), retry);
                lateThenAnswer(e.editor.requestGetValue(28), "awaiting the next request");
                EXPECT_EQ(e.replies.value.value, 128u);
            }
        }
    }

    // In step: the next request is the device's next, and is answered.
    e.deviceTakes();
    e.toEditor.frames.clear();
    EXPECT_EQ(e.editor.sequence(), e.device.sequence());
    const uint8_t ping = e.editor.requestPing();
    e.deviceTakes();
    ASSERT_EQ(e.editorReads(e.toEditor.take()), ping);
    const uint8_t last = e.editor.requestGetValue(3);
    e.deviceTakes();
    EXPECT_EQ(e.editorReads(e.toEditor.take()), last);
    EXPECT_EQ(e.replies.value.value, 103u);
    EXPECT_EQ(e.editor.sequence(), e.device.sequence());
}

INSTANTIATE_TEST_SUITE_P(Table, LateAtTheEndpoint, ::testing::ValuesIn(everyCase()), caseName);

// ---- The executor against the simulated device: the device sends the late
// frame just before it answers the message that opens the phase.

class LateAtTheExecutor : public ::testing::TestWithParam<LateCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.device.setValue(SimDevice::VALUE_CURRENT_PRESET, 5);
        rig.device.setValue(SimDevice::VALUE_PRESET_COUNT, 8);
        rig.device.clearReceived();
    }
    // The late frame: an answer to the exchange before the one that fails
    // (before the resync), or to the failed attempt itself (later on).
    Bytes lateFrame(uint8_t seq, uint8_t counterBefore) const {
        switch (GetParam().late) {
        case Late::PING_REPLY:
            return {0x81, seq, counterBefore};
        case Late::TYPED_REPLY:
            return {0x83, seq, 0x00, 27, 0x00, 0x00, 0x00, 0x03};
        case Late::ACK:
            return {0x82, seq};
        case Late::REFUSAL:
            return {0x80, seq, 13, 0x00};
        case Late::OUT_OF_STEP:
            return {0x80, counterBefore, ERROR_SEQUENCE, 0x00};
        }
        return {};
    }
    int repliesReceived() const {
        int n = 0;
        for (const auto& m : rig.device.received()) n += m.size() >= 1 && (m[0] & REPLY_BIT);
        return n;
    }

    SyncRig rig;
};

TEST_P(LateAtTheExecutor, NeitherAnswersNorMovesAnything) {
    const LateCase& c = GetParam();
    SimDevice& device = rig.device;
    const uint8_t before = rig.sync.endpoint().sequence();
    const uint8_t attempt = before == 255 ? 1 : uint8_t(before + 1);
    const uint8_t earlier = c.phase == Phase::BEFORE_THE_RESYNC ? before : attempt;
    const Bytes late = lateFrame(earlier, uint8_t(before - 1));
    auto sendLate = [&] { device.endpoint().sendMessage(late.data(), uint8_t(late.size())); };

    // GET_VALUE 27: the first attempt goes unanswered, the retry is answered.
    int gets27 = 0, pings = 0, gets28 = 0;
    device.answerCommand(CMD_GET_VALUE, [&](IResponder& r, const Bytes& request) {
        const uint16_t id = uint16_t(request[2] << 8 | request[3]);
        if (id == 27 && ++gets27 == 1) {
            if (c.phase == Phase::BEFORE_THE_RESYNC) sendLate();
            return true;
        }
        if (id == 27 && c.phase == Phase::DURING_THE_RETRY) sendLate();
        if (id == 28 && ++gets28 == 1 && c.phase == Phase::AFTER_THE_RETRY) sendLate();
        r.sendValue(id, device.value(id));
        return true;
    });
    device.setRequestObserver([&](uint8_t command, const uint8_t*, size_t) {
        if (command == CMD_PING && ++pings == 1 && c.phase == Phase::DURING_THE_RESYNC) sendLate();
    });

    EXPECT_NE(rig.sync.executeStandard([](Responder& e) { return e.requestGetValue(27); }), 0);
    EXPECT_EQ(rig.sync.currentPreset(), 5) << "the late answer's value was taken";
    EXPECT_NE(rig.sync.executeStandard([](Responder& e) { return e.requestGetValue(28); }), 0);
    EXPECT_EQ(rig.sync.cachedValue(28), 8u);

    EXPECT_EQ(device.requestLog(), (std::vector<std::string>{"GET_VALUE 27", "PING", "GET_VALUE 27", "GET_VALUE 28"}));
    EXPECT_EQ(repliesReceived(), 0) << "the editor answered a late answer";
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::CONNECTED);
    EXPECT_EQ(rig.sync.endpoint().sequence(), device.endpoint().sequence());
}

INSTANTIATE_TEST_SUITE_P(Table, LateAtTheExecutor, ::testing::ValuesIn(everyCase()), caseName);

// A late refusal of an earlier request is not the reason a later one failed:
// a device that stops answering is reported as a timeout.
TEST(LateAtTheExecutorFailing, ALateRefusalIsNeverTheReportedCode) {
    SyncRig rig;
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    const uint8_t before = rig.sync.endpoint().sequence();
    rig.device.answerCommand(CMD_GET_VALUE, [&](IResponder&, const Bytes&) {
        const Bytes refusal = {0x80, before, 13, 0x00};
        rig.device.endpoint().sendMessage(refusal.data(), uint8_t(refusal.size()));
        return true;
    });
    EXPECT_EQ(rig.sync.executeStandard([](Responder& e) { return e.requestGetValue(27); }), 0);
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
}

// The editor's reading held up past a request's time (a busy GUI thread):
// what came meanwhile is read before the wait gives up, so the answer behind
// a late one still counts and nothing is retried.
TEST(LateAtTheExecutorBusyHost, TheAnswerBehindALateOneIsFoundAfterTheStop) {
    SyncRig rig;
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.link().setByteRate(11520);
    rig.device.setValue(SimDevice::VALUE_CURRENT_PRESET, 5);
    const uint8_t before = rig.sync.endpoint().sequence();
    rig.device.answerCommand(CMD_GET_VALUE, [&](IResponder& r, const Bytes&) {
        const Bytes lateAck = {0x82, before};
        rig.device.endpoint().sendMessage(lateAck.data(), uint8_t(lateAck.size()));
        r.sendValue(27, 5);
        return true;
    });
    rig.device.clearReceived();
    const int resyncs = rig.api.resyncCount(rig.port);
    // The first poll finds the line still busy; then the reading stops for 300 ms.
    rig.clock.setReadingStalls(1.0, 300, 300, 1);
    EXPECT_NE(rig.sync.executeTimed([](Responder& e) { return e.requestGetValue(27); }, 50), 0);
    rig.clock.setReadingStalls(0, 0, 0, 0);
    EXPECT_EQ(rig.clock.stalls, 1u);
    EXPECT_EQ(rig.sync.currentPreset(), 5);
    EXPECT_EQ(rig.device.requestLog(), std::vector<std::string>{"GET_VALUE 27"});
    EXPECT_EQ(rig.api.resyncCount(rig.port), resyncs);
    EXPECT_TRUE(rig.errors.empty());
}

}  // namespace
