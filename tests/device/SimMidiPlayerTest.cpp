// What the simulator plays into a device's input for a person trying the
// editor without hardware: its timeline, and what the device makes of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/PipeRegistry.h"
#include "tests/device/SyncRig.h"
#include "tests/support/sim/SimDevice.h"
#include "tests/support/sim/SimMidiPlayer.h"

using engine::midi_event_t;

namespace {

struct Count {
    int start = 0, clock = 0, noteOn = 0, noteOff = 0, cc = 0, otherCable = 0;
};

Count count(const std::vector<midi_event_t>& events, uint8_t cable) {
    Count c;
    for (midi_event_t e : events) {
        if (engine::eventCable(e) != cable) ++c.otherCable;
        switch (engine::eventStatus(e) & 0xF0) {
        case 0x90:
            ++c.noteOn;
            break;
        case 0x80:
            ++c.noteOff;
            break;
        case 0xB0:
            ++c.cc;
            break;
        case 0xF0:
            c.start += engine::eventStatus(e) == 0xFA;
            c.clock += engine::eventStatus(e) == 0xF8;
            break;
        }
    }
    return c;
}

TEST(SimMidiPlayer, PlaysClockNotesAndASweepAtItsTempo) {
    struct Case {
        unsigned bpm;
        int64_t spanUs;
        Count expected;  // from the first call to spanUs, both included
    };
    const Case cases[] = {
        // 120 BPM: a pulse every 20,833 us; one second holds pulses 0-48.
        {120, 1000000, {1, 49, 5, 4, 9, 0}},
        // 60 BPM: twice as long between pulses; pulses 0-24.
        {60, 1000000, {1, 25, 3, 2, 5, 0}},
        // Out of range: played at the slowest tempo.
        {5, 1000000, {1, 9, 1, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SimMidiPlayer::Options o;
        o.port = 2;
        o.bpm = c.bpm;
        SimMidiPlayer player(o);
        std::vector<midi_event_t> all;
        // Called at uneven moments, as a busy loop does: nothing is lost or doubled.
        for (int64_t t = 0; t <= c.spanUs; t += 3700) {
            const auto got = player.due(5000000 + t);
            all.insert(all.end(), got.begin(), got.end());
        }
        const auto last = player.due(5000000 + c.spanUs);
        all.insert(all.end(), last.begin(), last.end());
        const Count n = count(all, 2);
        EXPECT_EQ(n.start, c.expected.start) << c.bpm;
        EXPECT_EQ(n.clock, c.expected.clock) << c.bpm;
        EXPECT_EQ(n.noteOn, c.expected.noteOn) << c.bpm;
        EXPECT_EQ(n.noteOff, c.expected.noteOff) << c.bpm;
        EXPECT_EQ(n.cc, c.expected.cc) << c.bpm;
        EXPECT_EQ(n.otherCable, 0) << c.bpm;
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(engine::eventStatus(all.front()), 0xFA) << "Start comes first";
    }
}

TEST(SimMidiPlayer, EveryNoteIsReleasedAndTheSweepStaysInRange) {
    SimMidiPlayer player(SimMidiPlayer::Options{});
    std::vector<uint8_t> held;
    int values = 0;
    for (int64_t t = 0; t <= 20000000; t += 5000) {
        for (midi_event_t e : player.due(t)) {
            const uint8_t status = engine::eventStatus(e);
            if (status == 0x90) {
                EXPECT_TRUE(held.empty()) << "one note at a time";
                held.push_back(engine::eventData1(e));
            } else if (status == 0x80) {
                ASSERT_EQ(held.size(), 1u);
                EXPECT_EQ(held.front(), engine::eventData1(e));
                held.clear();
            } else if (status == 0xB0) {
                EXPECT_EQ(engine::eventData1(e), 1);
                EXPECT_LE(engine::eventData2(e), 127);
                ++values;
            }
        }
    }
    EXPECT_GT(values, 100);
}

// The starter pipeline of the simulator tool (the played port straight to its
// output) with its Input probed: what is played streams out to the monitor,
// and a device asked to learn takes the played controller.
TEST(SimMidiPlayer, ADeviceStreamsWhatIsPlayedAndLearnsAPlayedController) {
    engine::registerPipeTypes();
    ManualClock clock(1000);
    SimDevice device;
    device.setClock(&clock);
    auto input = device.builder().addInput(0);
    ASSERT_TRUE(input.appendOutput(0));
    device.setValue(SimDevice::VALUE_PROBE_PIPE, input.id());

    SimMidiPlayer::Options o;
    o.notes = false;
    SimMidiPlayer player(o);
    device.setValue(SimDevice::VALUE_LEARNED_MESSAGE, 0);  // the editor starts a learn
    for (int i = 0; i < 50; ++i) {
        player.play(device, clock.nowUs());
        clock.advance(10);
    }
    EXPECT_EQ(device.value(SimDevice::VALUE_LEARNED_MESSAGE), engine::controlChangeEvent(0, 1, 0));
    EXPECT_TRUE(device.midiOut().empty()) << "what leaves the device is not kept";
    // Start, 24 clocks and 4 controllers in half a second: records of the watched Input.
    EXPECT_GT(device.probeStream().size(), 100u);

    // Off the bus (restarting) it hears nothing and catches up on nothing.
    const size_t before = device.probeStream().size();
    device.leaveBus(100);
    player.play(device, clock.nowUs());
    EXPECT_EQ(device.probeStream().size(), before);
}

// What the tool's device plays through survives a firmware update: the
// pipeline it starts with is in a backup of its memory, and the restore into
// the device the flash left empty brings it back live.
TEST(SimMidiPlayer, TheSeededPipelineTravelsWithTheDevicesMemory) {
    SyncRig source;
    SimMidiPlayer::seedPipeline(source.device, 0);
    ASSERT_EQ(source.connect(), CONNECT_OK);
    const device_memory_t memory = source.sync.readMemory();
    ASSERT_EQ(memory.valid, 1u);

    SyncRig target("VL-2B3C4D5");
    ASSERT_EQ(target.connect(), CONNECT_OK);
    std::set<uint8_t> failedPresets, failedTunings;
    EXPECT_EQ(target.sync.writeMemory(failedPresets, failedTunings, memory), 0u);
    const engine::pipe_id_t input = target.device.head(0);
    ASSERT_NE(input, 0);
    EXPECT_EQ(engine::pipeTypeId(target.device.pipe(input)), engine::PT_INPUT);
    EXPECT_EQ(engine::pipeTypeId(target.device.pipe(target.device.pipe(input).next)), engine::PT_OUTPUT);
    target.device.midiIn(engine::noteOnEvent(0, 60, 100));
    EXPECT_EQ(target.device.midiOut().size(), 1u) << "what is played comes out again";

    // A device with a pipeline on the port keeps its own.
    SimDevice other;
    other.builder().addInput(0).appendTranspose(1).appendOutput(0);
    const engine::pipe_t first = other.pipe(other.head(0));
    SimMidiPlayer::seedPipeline(other, 0);
    EXPECT_EQ(other.pipe(other.head(0)), first);
    EXPECT_FALSE(other.hasPreset(0));
}

}  // namespace
