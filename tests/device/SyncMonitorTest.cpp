/*
 * Checks what monitor() brings from the device to the host. A pass reads the current preset, then
 * a bitmap of changed records and the records it names, then the probe stream in up to four
 * pieces; it returns flags for the changes it found and emits the details as signals. The probe
 * tests play MIDI into the simulated device and compare the decoded events and their times with
 * the rig's clock. The remaining tests cover the timers, lost connections and live parameter
 * values.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/DefaultPipes.h"
#include "engine/MidiEvent.h"
#include "engine/PipeFields.h"
#include "tests/device/SyncRig.h"

using namespace DevCom;
using engine::makeEvent;

namespace {

class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        transpose = rig.buildTransposeOnDevice(0, 2);
        ASSERT_EQ(rig.connect(), CONNECT_OK);
        rig.synchronize();
        rig.device.clearReceived();
    }
    std::vector<std::string> log() { return rig.device.requestLog(); }
    // Counts by prefix, unlike an exact match: "GET_PIPE" counts the reads of all records, and
    // "GET_PIPE 9" would count a read of record 90 too.
    int count(const std::string& prefix) {
        const auto l = log();
        return int(std::count_if(l.begin(), l.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
    }
    // The string 33 replies carry this bitmap from now on.
    void bitmapIs(std::vector<uint8_t> bitmap) {
        // The bitmap is captured by value because the handler outlives this call. It takes over
        // all string requests, so the probe string comes back empty while it is installed.
        rig.device.answerCommand(CMD_GET_STRING, [bitmap](IResponder& r, const std::vector<uint8_t>& req) {
            const uint16_t id = uint16_t(req[2] << 8 | req[3]);
            if (id == STRING_CHANGED_RECORDS)
                r.sendString(id, bitmap.data(), bitmap.size());
            else
                r.sendString(id, nullptr, 0);
            return true;
        });
    }

    SyncRig rig;
    engine::pipe_id_t transpose = 0;
};

TEST_F(Monitor, AQuietPass) {
    EXPECT_EQ(rig.sync.monitor(), 0);
    EXPECT_EQ(log(), (std::vector<std::string>{"GET_VALUE 27", "GET_STRING 33", "GET_STRING 49", "GET_STRING 49",
                                               "GET_STRING 49", "GET_STRING 49"}));
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
    EXPECT_TRUE(rig.sync.isPingTimerActive());
    EXPECT_TRUE(rig.pipeChanges.empty());
    EXPECT_TRUE(rig.probed.empty());
}

TEST_F(Monitor, AParameterChangedOnTheDeviceArrivesAsPipeChanged) {
    rig.device.deviceSetParam(transpose, 1, 9);
    EXPECT_EQ(rig.sync.monitor(), ISync::CHANGE_DEVICE_EDITS);
    ASSERT_EQ(rig.pipeChanges.size(), 1u);
    EXPECT_EQ(rig.pipeChanges[0].first, transpose);
    EXPECT_EQ(engine::transposeGetSemitones(rig.pipeChanges[0].second), 9);
    // A changed parameter leaves the chains as they are, so no heads are delivered.
    EXPECT_TRUE(rig.pipelineChanges.empty());
    // Reported once.
    EXPECT_EQ(rig.sync.monitor(), 0);
    EXPECT_EQ(rig.pipeChanges.size(), 1u);
}

TEST_F(Monitor, ANewPipelineOnTheDeviceArrivesWithAllChainHeads) {
    ASSERT_TRUE(rig.device.builder().addInput(3).appendOutput(3));
    EXPECT_EQ(rig.sync.monitor(), ISync::CHANGE_DEVICE_EDITS);
    // A change of structure makes the pass read all chain heads again, not just the head of chain
    // 3.
    EXPECT_EQ(count("GET_CHAIN_HEAD"), engine::CHAIN_COUNT);
    ASSERT_EQ(rig.pipelineChanges.size(), size_t(engine::CHAIN_COUNT));
    for (uint8_t c = 0; c < engine::CHAIN_COUNT; ++c) {
        EXPECT_EQ(rig.pipelineChanges[c].first, c);
        EXPECT_EQ(rig.pipelineChanges[c].second, rig.device.head(c));
    }
    EXPECT_NE(rig.device.head(3), 0);
    // Every changed record first, then the heads; the document can apply them as they come.
    for (const auto& change : rig.pipeChanges) rig.document.MidiPipes::setPipe(change.first, change.second);
    for (const auto& head : rig.pipelineChanges) rig.document.MidiPipes::setHead(head.first, head.second, false);
    // Compares all records, so one missing from the bitmap or the signals would be found here.
    for (unsigned i = 0; i < SimDevice::PIPE_CAPACITY; ++i)
        EXPECT_EQ(*rig.document.MidiPipes::pipe(engine::pipe_id_t(i)), rig.device.pipe(engine::pipe_id_t(i))) << i;
}

TEST_F(Monitor, TheBitmapNamesTheRecordsToRead) {
    // Bit b of byte n stands for record 8 * n + b: byte 1 with bit 1 set gives 8 + 1 = 9.
    bitmapIs({0x00, 0x02});
    EXPECT_EQ(rig.sync.monitor(), ISync::CHANGE_DEVICE_EDITS);
    EXPECT_EQ(count("GET_PIPE"), 1);
    EXPECT_EQ(count("GET_PIPE 9"), 1);

    rig.device.clearReceived();
    bitmapIs({});
    EXPECT_EQ(rig.sync.monitor(), 0);
    EXPECT_EQ(count("GET_PIPE"), 0);

    // Bits past record 255 name nothing.
    rig.device.clearReceived();
    // 40 bytes hold 320 bits, 64 more than there are record numbers.
    std::vector<uint8_t> wide(40, 0);
    // Byte 31, bit 7 is 31 * 8 + 7 = 255, the last record that can be named.
    wide[31] = 0x80;
    // These bits would be records 312 to 319 and must not wrap round to low numbers.
    wide[39] = 0xFF;
    bitmapIs(wide);
    EXPECT_EQ(rig.sync.monitor(), ISync::CHANGE_DEVICE_EDITS);
    EXPECT_EQ(count("GET_PIPE"), 1);
    EXPECT_EQ(count("GET_PIPE 255"), 1);
}

TEST_F(Monitor, APresetSwitchOnTheDevice) {
    rig.device.switchPreset(2);
    // A switch is reported as just that, without the flag for device edits. The second pass
    // returns 0 because the new preset is now the known one.
    EXPECT_EQ(rig.sync.monitor(), ISync::CHANGE_PRESET_SWITCHED);
    EXPECT_EQ(rig.presetChanges, (std::vector<uint8_t>{2}));
    EXPECT_EQ(rig.sync.currentPreset(), 2);
    EXPECT_EQ(rig.sync.monitor(), 0);
}

TEST_F(Monitor, ProbeRepliesAreDrainedUpToFourRequests) {
    // The reply sizes to give in turn, and the number of requests the pass should make for them.
    struct Case {
        std::vector<size_t> replies;
        int requests;
    };
    // A reply of 1 to 49 bytes ends the reading, while an empty one or one of 50 bytes and more
    // leads to another request, up to four. So 60, 60, 10 stops at the third, and 49 stops at
    // once.
    for (const Case& c : {Case{{60, 60, 10}, 3}, Case{{0, 0, 0, 0}, 4}, Case{{49}, 1}, Case{{50, 50, 50, 50}, 4}}) {
        // Starts at 0 for each case; the handler installed below advances it by one for each probe
        // request answered.
        size_t next = 0;
        rig.device.answerCommand(CMD_GET_STRING, [&](IResponder& r, const std::vector<uint8_t>& req) {
            const uint16_t id = uint16_t(req[2] << 8 | req[3]);
            // Bytes outside any record: the decoder skips them.
            const std::vector<uint8_t> bytes(id == STRING_PROBE && next < c.replies.size() ? c.replies[next++] : 0,
                                             0x10);
            r.sendString(id, bytes.data(), bytes.size());
            return true;
        });
        rig.device.clearReceived();
        rig.sync.monitor();
        EXPECT_EQ(count("GET_STRING 49"), c.requests);
    }
    EXPECT_TRUE(rig.probed.empty());
}

TEST_F(Monitor, TheProbeStreamCarriesWhatThePipeMadeOfTheMidi) {
    ASSERT_TRUE(rig.sync.setProbe(transpose));
    EXPECT_EQ(rig.device.value(SimDevice::VALUE_PROBE_PIPE), transpose);
    // Note 60 passes through a transpose of 2 and leaves as 62. The probe records both sides of
    // the pipe, so one note gives two events, incoming before outgoing.
    rig.device.midiIn(makeEvent(0x09, 0x90, 60, 100));
    ASSERT_EQ(rig.device.midiOut(), (std::vector<engine::midi_event_t>{makeEvent(0x09, 0x90, 62, 100)}));
    rig.sync.monitor();
    ASSERT_EQ(rig.probed.size(), 2u);
    EXPECT_EQ(rig.probed[0].kind, ProbeDecoder::KIND_EVENT);
    EXPECT_EQ(rig.probed[0].outgoing, 0);
    EXPECT_EQ(rig.probed[0].word(), makeEvent(0x09, 0x90, 60, 100));
    EXPECT_EQ(rig.probed[1].outgoing, 1);
    EXPECT_EQ(rig.probed[1].word(), makeEvent(0x09, 0x90, 62, 100));
    // Times start near zero when probing starts and follow the device's clock.
    EXPECT_EQ(rig.probed[0].time, 0u);

    rig.clock.advanceMs(100);
    rig.device.midiIn(makeEvent(0x08, 0x80, 60, 0));
    rig.sync.monitor();
    ASSERT_EQ(rig.probed.size(), 4u);
    EXPECT_EQ(rig.probed[3].word(), makeEvent(0x08, 0x80, 62, 0));
    // Event times run at 3.125 units per millisecond: 100 ms should give 312.5, within 2 units.
    EXPECT_NEAR(double(rig.probed[2].time), 100 * 3.125, 2.0);

    // Switching the probe off stops the stream.
    ASSERT_TRUE(rig.sync.setProbe(0));
    // Pipe id 0 switches probing off, so the note played next adds nothing to the four events.
    EXPECT_FALSE(rig.sync.isProbing());
    rig.device.midiIn(makeEvent(0x09, 0x90, 61, 100));
    rig.sync.monitor();
    EXPECT_EQ(rig.probed.size(), 4u);
}

// The device's clock drifts against the host's (USB allows 0.25 %): through
// twelve minutes of a note every 5 s, the monitor passing every half second,
// the times follow the device's clock.
TEST_F(Monitor, ProbeTimesFollowADriftingDeviceClock) {
    // 2000 ppm is 0.2 %. Over the 745 s from the first note to the last it adds up to 1490 ms, far
    // beyond the 1 ms allowed below, so an uncorrected clock would fail.
    for (const int ppm : {-2000, 2000}) {
        SCOPED_TRACE(ppm);
        rig.device.setClockDrift(ppm);
        ASSERT_TRUE(rig.sync.setProbe(transpose));
        // Drops the events of the previous drift, so that the times of this run start at index 0.
        rig.probed.clear();
        std::vector<int64_t> playedAt;
        for (int n = 0; n < 150; ++n) {
            for (int pass = 0; pass < 10; ++pass) {
                rig.clock.advanceMs(500);
                rig.sync.monitor();
            }
            playedAt.push_back(rig.clock.nowMs());
            rig.device.midiIn(makeEvent(0x09, 0x90, 60, 100));
            rig.sync.monitor();
        }
        std::vector<uint32_t> times;
        // Only incoming events count, one per note, so that the times pair up with playedAt.
        for (const ProbeDecoder::event_t& e : rig.probed)
            if (e.outgoing == 0) times.push_back(e.time);
        ASSERT_EQ(times.size(), playedAt.size());
        for (size_t i = 1; i < times.size(); ++i) {
            // Host time converted to the device's clock: at 2000 ppm, 5000 ms between two notes
            // become 5010 ms.
            const double deviceMs = double(playedAt[i] - playedAt[0]) * (1e6 + ppm) / 1e6;
            ASSERT_NEAR(double(times[i] - times[0]) / 3.125, deviceMs, 1.0) << "note " << i;
        }
    }
}

// Notes played while the monitor was stopped wait on the device, however many
// passes then take to read them. Whatever those passes read tells an earlier
// time than theirs, so the estimate of the device's clock stays, and a note
// after a quiet spell shows when the device saw it; so do the waited ones.
TEST_F(Monitor, ABacklogAfterAStoppedMonitorKeepsToTheDevicesClock) {
    // Each note leaves two events in the stream, so longer backlogs need more passes to read.
    struct Case {
        int notes;
        int passes;  // to read them
    };
    for (const Case& c : {Case{20, 1}, Case{60, 2}, Case{150, 4}}) {
        SCOPED_TRACE(std::to_string(c.notes) + " notes");
        ASSERT_TRUE(rig.sync.setProbe(transpose));
        rig.probed.clear();
        std::vector<int64_t> playedAt;
        auto play = [&] {
            // Stored before the note number is worked out, so the size is at least 1. The numbers
            // cycle through 30 to 89, and two semitones more still fit a MIDI note.
            playedAt.push_back(rig.clock.nowMs());
            rig.device.midiIn(makeEvent(0x09, 0x90, uint8_t(30 + playedAt.size() % 60), 100));
        };
        // Read at once by a running monitor, this note is the reference that the later times are
        // measured from.
        play();
        rig.sync.monitor();

        rig.sync.stopMonitor();
        const int64_t stopAt = rig.clock.nowMs();
        for (int n = 0; n < c.notes; ++n) {
            // At 100 ms apart, 150 notes take 15 s, which leaves another 15 s of silence before
            // the monitor resumes.
            rig.clock.advanceMs(100);
            play();
        }
        // Two wraps of the stamps and more after the stop, the monitor runs again.
        rig.clock.advanceMs(stopAt + 30000 - rig.clock.nowMs());
        int passes = 0;
        // The limit of ten passes keeps a stream that does not drain from hanging the test; the
        // expected pass count below then fails instead.
        for (; passes < 10 && !rig.device.probeStream().empty(); ++passes) {
            rig.sync.monitor();
            rig.clock.advanceMs(100);
        }
        EXPECT_EQ(passes, c.passes);
        // Thirty passes over 3 s with nothing to read. They must not disturb the clock estimate
        // that the last note relies on.
        for (int quiet = 0; quiet < 3000; quiet += 100) {
            rig.sync.monitor();
            rig.clock.advanceMs(100);
        }
        play();
        rig.sync.monitor();

        std::vector<uint32_t> times;
        for (const ProbeDecoder::event_t& e : rig.probed)
            if (e.outgoing == 0) times.push_back(e.time);
        // The notes of the backlog plus the one before and the one after it; a lost or doubled
        // event would shift the pairs compared below.
        ASSERT_EQ(times.size(), playedAt.size());
        for (size_t i = 1; i < times.size(); ++i)
            ASSERT_NEAR(double(times[i] - times[0]) / 3.125, double(playedAt[i] - playedAt[0]), 1.0) << "note " << i;
    }
}

TEST_F(Monitor, AStreamLongerThanOneReplyArrivesWhole) {
    ASSERT_TRUE(rig.sync.setProbe(transpose));
    for (uint8_t n = 0; n < 40; ++n) rig.device.midiIn(makeEvent(0x09, 0x90, uint8_t(30 + n), 100));
    // Guards the premise: with a stream of more than two full replies, events may be split between
    // replies, and the decoder has to join them.
    ASSERT_GT(rig.device.probeStream().size(), 2 * SimDevice::PROBE_REPLY_BYTES);
    while (!rig.device.probeStream().empty()) rig.sync.monitor();
    ASSERT_EQ(rig.probed.size(), 80u);
    for (uint8_t n = 0; n < 40; ++n) {
        // Events come in pairs. For n = 0, event 0 is the incoming 30 and event 1 the outgoing 32.
        EXPECT_EQ(rig.probed[2 * n].word(), makeEvent(0x09, 0x90, uint8_t(30 + n), 100));
        EXPECT_EQ(rig.probed[2 * n + 1].word(), makeEvent(0x09, 0x90, uint8_t(32 + n), 100));
    }
}

TEST_F(Monitor, AFullProbeBufferMarksTheLoss) {
    ASSERT_TRUE(rig.sync.setProbe(transpose));
    // More notes than the device's probe buffer can hold while no pass reads it.
    for (int i = 0; i < 400; ++i) rig.device.midiIn(makeEvent(0x09, 0x90, 60, 100));
    rig.device.midiIn(makeEvent(0x09, 0x90, 61, 100));
    while (!rig.device.probeStream().empty()) rig.sync.monitor();
    // Played after the buffer was emptied, to show that recording resumes after the loss.
    rig.device.midiIn(makeEvent(0x09, 0x90, 62, 100));
    while (!rig.device.probeStream().empty()) rig.sync.monitor();
    const auto overflow = std::find_if(rig.probed.begin(), rig.probed.end(), [](const ProbeDecoder::event_t& e) {
        return e.kind == ProbeDecoder::KIND_OVERFLOW;
    });
    ASSERT_NE(overflow, rig.probed.end());
    // The last event is the outgoing side of note 62, which is 62 + 2 = 64.
    EXPECT_EQ(rig.probed.back().word(), makeEvent(0x09, 0x90, 64, 100));
}

TEST_F(Monitor, BeginChangeDeliversDeviceEditsFirst) {
    rig.device.deviceSetParam(transpose, 1, 4);
    // Unlike a preset switch, an edit made on the device does not cancel the user's. The device's
    // 4 is delivered first, then 6 overwrites it.
    EXPECT_EQ(rig.editParam(transpose, 1, 6), ISync::CHANGE_DEVICE_EDITS);
    ASSERT_EQ(rig.pipeChanges.size(), 1u);
    EXPECT_EQ(engine::transposeGetSemitones(rig.pipeChanges[0].second), 4);
    EXPECT_EQ(engine::transposeGetSemitones(rig.device.pipe(transpose)), 6);
}

TEST_F(Monitor, ALostDeviceEndsThePassAndItsTimers) {
    rig.device.setMuted(true);
    // A failed pass returns 0 just like a quiet one, so a caller has to look at the status to tell
    // them apart.
    EXPECT_EQ(rig.sync.monitor(), 0);
    EXPECT_EQ(rig.sync.status(), VelmoraSync::DISCONNECTED);
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
    EXPECT_FALSE(rig.sync.isPingTimerActive());
    EXPECT_EQ(rig.errors, (std::vector<int>{SYNC_TIMEOUT}));
}

TEST_F(Monitor, LiveParameterValues) {
    EXPECT_EQ(rig.sync.paramValue(transpose, 1), 2u);
    // The request packs two numbers into one: the parameter index from bit 24 up and the pipe id
    // below it. For index 1 that is 16777216 plus the id.
    EXPECT_EQ(log(), (std::vector<std::string>{"GET_VALUE_ARG 57 " + std::to_string(1u << 24 | transpose)}));
    rig.device.clearReceived();
    // Index 69 is answered on the host with a fixed value, without asking the device.
    EXPECT_EQ(rig.sync.paramValue(transpose, 69), 0x0C0FEEFEu);
    EXPECT_TRUE(log().empty());

    // Older firmware takes the parameter index 27 bits up.
    SyncRig older;
    // Set before connecting, so that the whole connection runs against the older version.
    older.device.setFirmwareVersion(1, 16, 3);
    const engine::pipe_id_t id = older.buildTransposeOnDevice(0, 5);
    ASSERT_EQ(older.connect(), CONNECT_OK);
    older.device.clearReceived();
    EXPECT_EQ(older.sync.paramValue(id, 1), 5u);
    EXPECT_EQ(older.device.requestLog(),
              (std::vector<std::string>{"GET_VALUE_ARG 57 " + std::to_string(1u << 27 | id)}));

    // With no reply the result is 0xFFFFFFFF, which differs from the value given for index 69.
    older.device.setMuted(true);
    EXPECT_EQ(older.sync.paramValue(id, 1), 0xFFFFFFFFu);
}

TEST_F(Monitor, TheProbeNeedsAConnection) {
    ASSERT_TRUE(rig.sync.setProbe(transpose));
    EXPECT_TRUE(rig.sync.isProbing());
    // Disconnecting ends probing as well. The attempt after it is refused without traffic and must
    // not leave the probe marked as on.
    rig.sync.disconnectPorts();
    rig.device.clearReceived();
    EXPECT_FALSE(rig.sync.setProbe(transpose));
    EXPECT_FALSE(rig.sync.isProbing());
    EXPECT_TRUE(log().empty());
}

TEST_F(Monitor, StartAndStop) {
    rig.sync.stopMonitor();
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
    rig.sync.startMonitor();
    EXPECT_TRUE(rig.sync.isMonitorTimerActive());
    // Entering the bootloader state stops the monitor, and startMonitor() has no effect while it
    // lasts. The ping timer keeps running.
    rig.sync.setStatus(VelmoraSync::BOOTLOADER);
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
    rig.sync.startMonitor();
    EXPECT_FALSE(rig.sync.isMonitorTimerActive());
    EXPECT_TRUE(rig.sync.isPingTimerActive());
}

}  // namespace
