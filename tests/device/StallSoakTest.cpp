// A link paced at 115200 baud whose ends stop now and then, as on a busy host:
// the simulated device before a request it is given, the editor's reading
// between two polls, each for 20 to 400 ms. A long soak of what the editor
// does on the driven clock: monitor passes with the probe running and MIDI
// played through it, parameter edits bracketed as the properties pane
// brackets them, pipes inserted and removed, pings. Stops shorter than the
// retry budget cost nothing; one stop longer than it ends in one "Sync
// Timeout", and a reconnect resumes in sync. Afterwards the document and the
// device hold the same image and both ends count the same sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/MidiEvent.h"
#include "tests/device/SyncRig.h"

namespace {

using engine::pipe_id_t;

constexpr uint32_t LINE_BYTES_PER_SECOND = 11520;  // 115200 baud, 8N1

struct SoakCase {
    const char* what;
    uint32_t seed;
    double deviceStalls;     // rate per request the device takes
    double readingStalls;    // rate per poll of the editor that found nothing
    int64_t beyondBudgetMs;  // one stop of the device this long, halfway (0: none)
};

void PrintTo(const SoakCase& c, std::ostream* os) { *os << c.what; }

class StallSoak : public ::testing::TestWithParam<SoakCase> {
protected:
    bool deviceMatchesDocument() {
        const engine::MidiPipes& doc = rig.document;
        for (unsigned c = 0; c < engine::CHAIN_COUNT; ++c)
            if (rig.device.head(c) != doc.head(c)) return false;
        for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i)
            if (!(rig.device.pipe(pipe_id_t(i)) == *doc.pipe(pipe_id_t(i)))) return false;
        return true;
    }
    // After a reported loss: connect again and give the device the document.
    void resume() {
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        int result = 0;
        ASSERT_TRUE(rig.sync.uploadPipeline(rig.document, rig.document, &result)) << result;
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED);
        ASSERT_TRUE(rig.sync.setProbe(transpose));
    }

    SyncRig rig;
    pipe_id_t transpose = 0;
    pipe_id_t delay = 0;  // a pipe the soak inserts after the transpose and removes again
};

TEST_P(StallSoak, EditsAndTheMonitorRideOutStalledEnds) {
    const SoakCase& c = GetParam();
    constexpr int STEPS = 3000;
    transpose = rig.buildTransposeOnDevice(0, 2);
    ASSERT_EQ(rig.connect(), CONNECT_OK);
    rig.synchronize();
    ASSERT_TRUE(rig.sync.setProbe(transpose));

    rig.link().setByteRate(LINE_BYTES_PER_SECOND);
    RandomFaults stalls;
    stalls.stall = c.deviceStalls;
    stalls.stallMinMs = 20;
    stalls.stallMaxMs = 400;
    // One stop at a time: stops that ran into each other would be one longer stop.
    stalls.stallGapMs = 1000;
    stalls.seed = c.seed;
    rig.link().setRandomFaults(stalls);
    rig.clock.setReadingStalls(c.readingStalls, 20, 400, c.seed + 1);

    std::mt19937 rng(c.seed);
    int losses = 0;
    uint8_t note = 60;
    for (int step = 0; step < STEPS; ++step) {
        const size_t errorsBefore = rig.errors.size();
        if (c.beyondBudgetMs > 0 && step == STEPS / 2) {
            rig.link().stallNextRequest(c.beyondBudgetMs);
            rig.sync.monitor();
        } else {
            switch (rng() % 10) {
            case 0:
            case 1:
            case 2:
                rig.sync.monitor();
                break;
            case 3:
            case 4:
            case 5:
                rig.editParam(transpose, 1, int(rng() % 25) - 12);
                break;
            case 6: {
                engine::MidiPipes& image = rig.document;
                image.beginUpdate();
                if (delay == 0) {
                    delay =
                        rig.builder.insert(transpose, engine::builder_records::tempoDelay(uint16_t(1 + rng() % 50)));
                } else if (rig.builder.remove(transpose, delay)) {
                    delay = 0;
                }
                image.endUpdate();
                break;
            }
            case 7:
                rig.sync.ping();
                break;
            default:
                // Something to watch: notes into the probed pipeline.
                rig.device.midiIn(engine::noteOnEvent(0, note, 100));
                rig.device.midiIn(engine::noteOffEvent(0, note));
                note = uint8_t(48 + rng() % 24);
                break;
            }
        }
        // The timers' gaps, as the event loop would leave them.
        rig.clock.advanceMs(int64_t(rng() % 120));

        if (rig.errors.size() != errorsBefore) {
            ++losses;
            EXPECT_EQ(std::vector<int>(rig.errors.begin() + long(errorsBefore), rig.errors.end()),
                      std::vector<int>{SYNC_TIMEOUT})
                << "step " << step << ": one \"Sync Timeout\" for one loss";
            EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
            resume();
            if (::testing::Test::HasFatalFailure()) return;
        }
        ASSERT_EQ(rig.sync.status(), VelmoraSync::SYNCHRONIZED) << "step " << step;
        ASSERT_TRUE(deviceMatchesDocument()) << "a silent difference after step " << step;
    }

    EXPECT_EQ(losses, c.beyondBudgetMs > 0 ? 1 : 0);
    // Both ends count alike: a last exchange goes through at once.
    rig.link().setRandomFaults(RandomFaults());
    rig.clock.setReadingStalls(0, 0, 0, 0);
    const int64_t before = rig.clock.nowMs();
    EXPECT_NE(rig.sync.executeStandard([](DevCom::Responder& e) { return e.requestGetValue(27); }), 0);
    EXPECT_LT(rig.clock.nowMs() - before, 20);
    EXPECT_EQ(rig.sync.endpoint().sequence(), rig.device.endpoint().sequence());
    EXPECT_FALSE(rig.probed.empty()) << "the monitor saw what was played";
    if (c.deviceStalls > 0) {
        EXPECT_GT(rig.link().stats().stalls, 10u);
    }
    if (c.readingStalls > 0) {
        EXPECT_GT(rig.clock.stalls, 10u);
        // Each stop drawn (20 to 400 ms) held the editor's reading that long.
        EXPECT_GE(rig.clock.stalledMs, int64_t(rig.clock.stalls) * 20);
        EXPECT_EQ(rig.clock.stoodStillUs, rig.clock.stalledMs * 1000);
    }
}

const SoakCase soakCases[] = {
    {"device_stops", 4201, 0.05, 0, 0},
    {"reading_stops", 4202, 0, 0.01, 0},
    {"both_ends_stop", 4203, 0.05, 0.005, 0},
    {"one_stop_beyond_the_budget", 4204, 0.05, 0.005, 2000},
};

INSTANTIATE_TEST_SUITE_P(Seeds, StallSoak, ::testing::ValuesIn(soakCases),
                         [](const ::testing::TestParamInfo<SoakCase>& i) { return std::string(i.param.what); });

}  // namespace
