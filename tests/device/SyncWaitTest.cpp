// Waits that run the event loop, and what a slot run from that loop may do:
// every device request it starts is refused without traffic, and the wait it
// interrupted ends as it would have without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "engine/MidiEvent.h"
#include "tests/device/SyncRig.h"

using namespace DevCom;

namespace {

class NestedWait : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        transpose = rig.buildTransposeOnDevice();
        rig.synchronize();
        // Late replies make every wait poll, and a wait with events run them.
        rig.link().setReplyLatency(5);
        rig.device.clearReceived();
        rig.statuses.clear();
    }

    // Runs f from the event loop of the next wait that processes events and
    // records whether it sent anything.
    void fromNextWait(std::function<void()> f) {
        QMetaObject::invokeMethod(
            &rig.sync,
            [this, f] {
                const size_t before = rig.device.received().size();
                f();
                sentFromSlot = rig.device.received().size() - before;
                ++slotRuns;
            },
            Qt::QueuedConnection);
    }

    // One request that processes events while it waits.
    bool outerRequest() {
        rig.device.setValue(SimDevice::VALUE_CURRENT_PRESET, 3);
        return rig.sync.executeTimedEvents([](Responder& e) { return e.requestGetValue(VALUE_CURRENT_PRESET); },
                                           VelmoraSync::STANDARD_TIMEOUT_MS, true) != 0 &&
               rig.sync.currentPreset() == 3;
    }

    // Learning a note played at the third poll; the loop pauses with events between polls.
    bool learnANote() {
        const engine::midi_event_t noteOn = engine::makeEvent(0x29, 0x93, 60, 100);
        int polls = 0;
        rig.device.setRequestObserver([&](uint8_t command, const uint8_t* m, size_t length) {
            if (command == CMD_GET_VALUE && length >= 4 && m[3] == VALUE_LEARNED_MESSAGE && ++polls == 3)
                rig.device.midiIn(noteOn);
        });
        uint32_t learned = 0;
        const bool ok = rig.sync.learnMessage(&learned);
        rig.device.setRequestObserver(nullptr);
        return ok && learned == noteOn;
    }

    SyncRig rig;
    engine::pipe_id_t transpose = 0;
    size_t sentFromSlot = 0;
    int slotRuns = 0;
};

// ---- The waits that process events, each interrupted by a request

struct OuterWait {
    const char* name;
    std::function<bool(NestedWait&)> run;
};

void PrintTo(const OuterWait& c, std::ostream* os) { *os << c.name; }

class OuterWaits : public NestedWait, public ::testing::WithParamInterface<OuterWait> {};

const OuterWait outerWaits[] = {
    {"request_with_events", [](NestedWait& t) { return t.outerRequest(); }},
    {"learning", [](NestedWait& t) { return t.learnANote(); }},
};

TEST_P(OuterWaits, RefuseARequestFromTheirEventsAndEndNormally) {
    uint8_t nested = 0xFF;
    fromNextWait(
        [&] { nested = rig.sync.executeStandard([](Responder& e) { return e.requestGetValue(VALUE_PRESET_COUNT); }); });
    EXPECT_TRUE(GetParam().run(*this));
    ASSERT_EQ(slotRuns, 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(sentFromSlot, 0u);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    EXPECT_FALSE(rig.sync.isWaiting());
    // The same request outside any wait goes through.
    EXPECT_NE(rig.sync.executeStandard([](Responder& e) { return e.requestGetValue(VALUE_PRESET_COUNT); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Waits, OuterWaits, ::testing::ValuesIn(outerWaits),
                         [](const ::testing::TestParamInfo<OuterWait>& i) { return std::string(i.param.name); });

// ---- Operations started from inside a wait: each is refused as it is
// without a link, and leaves the link and its status to the outer one.

struct NestedOperation {
    const char* name;
    // True when the operation answered with its refusal.
    std::function<bool(SyncRig&)> refused;
};

void PrintTo(const NestedOperation& c, std::ostream* os) { *os << c.name; }

const NestedOperation nestedOperations[] = {
    {"request", [](SyncRig& r) { return r.sync.executeStandard([](Responder& e) { return e.requestPing(); }) == 0; }},
    {"reply_wait",
     [](SyncRig& r) {
         const int64_t start = r.clock.nowMs();
         return !r.sync.waitForReply(1, 1000, false) && r.clock.nowMs() == start;
     }},
    {"ping",
     [](SyncRig& r) {
         r.sync.ping();
         return true;
     }},
    {"monitor_pass", [](SyncRig& r) { return r.sync.monitor() == 0; }},
    {"begin_change", [](SyncRig& r) { return r.sync.beginChange() == 0; }},
    {"download",
     [](SyncRig& r) {
         int result = 0;
         return r.sync.downloadPipeline(&result, -1) == nullptr && result == ISync::DL_NOT_CONNECTED;
     }},
    {"upload",
     [](SyncRig& r) {
         int result = 0;
         return !r.sync.uploadPipeline(r.document, r.document, &result) && result == VelmoraSync::UL_NOT_CONNECTED;
     }},
    {"read_memory", [](SyncRig& r) { return r.sync.readMemory().valid == 0; }},
    {"write_memory",
     [](SyncRig& r) {
         std::set<uint8_t> presets, tunings;
         device_memory_t memory;
         memory.valid = 1;
         return r.sync.writeMemory(presets, tunings, memory) == VelmoraSync::MEMORY_NOT_CONNECTED;
     }},
    {"learn",
     [](SyncRig& r) {
         uint32_t message = 0;
         return !r.sync.learnMessage(&message);
     }},
    {"reconnect", [](SyncRig& r) { return r.connect() == CONNECT_FAILED; }},
    {"setting", [](SyncRig& r) { return !r.sync.setButtonPorts(0x0F); }},
};

class NestedOperations : public NestedWait, public ::testing::WithParamInterface<NestedOperation> {};

TEST_P(NestedOperations, AreRefusedWithoutTouchingTheOuterWait) {
    bool refused = false;
    fromNextWait([&] { refused = GetParam().refused(rig); });
    EXPECT_TRUE(outerRequest());
    ASSERT_EQ(slotRuns, 1);
    EXPECT_TRUE(refused);
    EXPECT_EQ(sentFromSlot, 0u);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_TRUE(rig.statuses.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    EXPECT_TRUE(rig.api.isOpen(rig.port));
    EXPECT_EQ(rig.device.requestLog(), (std::vector<std::string>{"GET_VALUE 27"}));
}

INSTANTIATE_TEST_SUITE_P(Operations, NestedOperations, ::testing::ValuesIn(nestedOperations),
                         [](const ::testing::TestParamInfo<NestedOperation>& i) { return std::string(i.param.name); });

// A cancel from the dialog of an operation reaches it even when a slot
// started another operation in between: the refused one clears no abort.
TEST_F(NestedWait, ACancelOutlivesARefusedLearn) {
    fromNextWait([&] {
        rig.sync.cancel();
        uint32_t message = 0;
        EXPECT_FALSE(rig.sync.learnMessage(&message));
    });
    // Were the cancel lost, this note would be learned.
    int polls = 0;
    rig.device.setRequestObserver([&](uint8_t command, const uint8_t* m, size_t length) {
        if (command == CMD_GET_VALUE && length >= 4 && m[3] == VALUE_LEARNED_MESSAGE && ++polls == 5)
            rig.device.midiIn(engine::makeEvent(0x29, 0x93, 60, 100));
    });
    uint32_t learned = 0;
    EXPECT_FALSE(rig.sync.learnMessage(&learned));
    ASSERT_EQ(slotRuns, 1);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(sentFromSlot, 0u);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
}

// An edit made inside a wait cannot be mirrored then; it is neither lost nor
// reported as a failure, and goes to the device with the next batch.
TEST_F(NestedWait, AnEditInsideAWaitGoesWithTheNextBatch) {
    fromNextWait([&] { EXPECT_EQ(rig.editParam(transpose, 1, 7), 0); });
    EXPECT_TRUE(outerRequest());
    ASSERT_EQ(slotRuns, 1);
    EXPECT_EQ(sentFromSlot, 0u);

    rig.device.clearReceived();
    rig.editParam(transpose, 1, 9);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
    const std::string param = "SET_PIPE_PARAM " + std::to_string(transpose) + " 1 ";
    const auto l = rig.device.requestLog();
    const auto open = std::find(l.begin(), l.end(), "SET_VALUE 12 1");
    ASSERT_NE(open, l.end());
    EXPECT_EQ(std::vector<std::string>(open, open + 3),
              (std::vector<std::string>{"SET_VALUE 12 1", param + "7", param + "9"}));
}

}  // namespace
