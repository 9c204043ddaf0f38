/*
 * Checks the helpers that the pipe processors share: the default bypass mapping, the table of held
 * notes, range remapping and the equalizer curve. The held-note tests follow one path, from events
 * that set and clear bits in the table, through the note-offs or resets built from those bits, to
 * the release that sends them and empties the table. A recording transport catches what is sent,
 * so both the events and their order can be compared. The cases are mostly tables of input and
 * expected state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/BasePipe.h"
#include "engine/DefaultPipes.h"
#include "engine/MidiPipes.h"
#include "engine/PipeRegistry.h"

using namespace engine;
using enginetest::RecordingTransport;

namespace {

struct ParamLog : MidiPipes::IListener {
    std::vector<int> params;  // id * 1000 + param * 10 + value
    void onPipeChanged(pipe_id_t, pipe_t, pipe_t) override {}
    void onParamChanged(pipe_id_t id, int param, int value) override {
        params.push_back(id * 1000 + param * 10 + value);
    }
    void onHeadChanged(uint8_t, pipe_id_t) override {}
    void onOrderChanged(pipe_id_t, uint8_t) override {}
    void onReset() override {}
    void onBeginUpdate() override {}
    void onEndUpdate() override {}
};

// The parameter index travels in the second byte of the mapping word, where applyMapping looks for
// it.
uint32_t nodeWord1(uint8_t param) { return uint32_t(param) << 8; }

TEST(BasePipe, BypassMappingCommitsOnlyAChange) {
    pipe_t records[4] = {};
    records[2] = makeTransposePipe(3);
    MidiPipes image(records, 4, nullptr, nullptr);
    ParamLog log;
    image.setListener(&log);
    pipe_t copy = records[2];
    PipeContext ctx;
    ctx.image = &image;
    // The context points at a copy while the image keeps the original, so the test can tell a
    // change to the working record from a change to the stored one.
    ctx.pipe = &copy;
    ctx.id = 2;
    // A processor that keeps BasePipe's own applyMapping.
    struct PlainPipe : BasePipe {
        void setParam(const PipeContext& c, int index, int value) const override {
            if (index == 0) setBypass(c, value);
        }
        int getParam(const PipeContext& c, int index) const override { return index == 0 ? getBypass(c) : 0; }
        bool process(const PipeContext&, midi_event_t) const override { return false; }
    };
    const PlainPipe plain;
    const IPipe& pipe = plain;

    // Controller values up to 63 mean off and from 64 on. The result is true only when that
    // differs from the current bypass, so a repeated value causes no second commit.
    EXPECT_FALSE(pipe.applyMapping(ctx, nullptr, 1, 0, nodeWord1(0), 63));  // already off
    EXPECT_TRUE(pipe.applyMapping(ctx, nullptr, 1, 0, nodeWord1(0), 64));
    EXPECT_TRUE(pipeGetBypass(copy));
    EXPECT_FALSE(pipeGetBypass(records[2]));  // the copy is what the caller commits
    EXPECT_FALSE(pipe.applyMapping(ctx, nullptr, 1, 0, nodeWord1(0), 64));
    EXPECT_TRUE(pipe.applyMapping(ctx, nullptr, 1, 0, nodeWord1(0), 0));
    EXPECT_FALSE(pipeGetBypass(copy));
    EXPECT_FALSE(pipe.applyMapping(ctx, nullptr, 1, 0, nodeWord1(5), 127));  // not its parameter
    // Only the two real changes reached the listener: 2 * 1000 + 0 * 10 + 1 gives 2001 for
    // switching on, and 2000 stands for switching off.
    EXPECT_EQ(log.params, (std::vector<int>{2001, 2000}));
}

struct TrackCase {
    const char* name;
    midi_event_t event;
    uint16_t word60;  // channels holding note 60 afterwards
    unsigned held;    // bits set in the whole table afterwards
};

// Bit n of a note's word stands for channel n, so channels 0, 3 and 5 give 0x0029, and note 61
// brings the total to four bits. A note-on with velocity 0 clears bit 3 and leaves 0x0021. All
// notes off on channel 3 takes note 61 as well, leaving two. The header decides what an event is,
// so sysex bytes change nothing.
TEST(HeldNotes, TrackingFollowsNotesControllersAndResets) {
    // Before each event: note 60 held on channels 0, 3 and 5, note 61 on channel 3.
    const TrackCase cases[] = {
        {"note on", makeEvent(0x09, 0x91, 60, 1), 0x002B, 5},
        {"note on velocity 0", makeEvent(0x09, 0x93, 60, 0), 0x0021, 3},
        {"note off", makeEvent(0x08, 0x85, 60, 64), 0x0009, 3},
        {"note off of a note not held", makeEvent(0x08, 0x81, 60, 0), 0x0029, 4},
        {"all notes off ch 3", makeEvent(0x0B, 0xB3, 123, 0), 0x0021, 2},
        {"other controller", makeEvent(0x0B, 0xB3, 122, 0), 0x0029, 4},
        {"reset ch 3", makeEvent(0x00, 0x83, 0, 0), 0x0021, 2},
        {"reset all", makeEvent(0x00, 0x83, 0, 1), 0x0000, 0},
        {"pitch bend", makeEvent(0x0E, 0xE3, 60, 64), 0x0029, 4},
        {"sysex bytes that look like a controller", makeEvent(0x04, 0xB3, 123, 0), 0x0029, 4},
    };
    for (const auto& c : cases) {
        HeldNoteTable t{};
        t.setHeld(60, 0, true);
        t.setHeld(60, 3, true);
        t.setHeld(60, 5, true);
        t.setHeld(61, 3, true);
        trackHeldNote(t, c.event);
        EXPECT_EQ(t.word(60), c.word60) << c.name;
        EXPECT_EQ(t.heldCount(), c.held) << c.name;
    }
}

TEST(HeldNotes, NoteOffsInTableOrder) {
    HeldNoteTable t{};
    t.setHeld(60, 2, true);
    t.setHeld(60, 0, true);
    t.setHeld(10, 5, true);
    RecordingTransport out;
    sendHeldNoteOffs(&out, 3, 0xFF, t);
    // The order is by note and then by channel, not by when the notes were set. The 3 passed in
    // becomes the high nibble of the header, 0x38.
    EXPECT_EQ(out.events, (std::vector<midi_event_t>{makeEvent(0x38, 0x85, 10, 0), makeEvent(0x38, 0x80, 60, 0),
                                                     makeEvent(0x38, 0x82, 60, 0)}));
    out.events.clear();
    sendHeldNoteOffs(&out, 0, 2, t);
    EXPECT_EQ(out.events, (std::vector<midi_event_t>{makeEvent(0x08, 0x82, 60, 0)}));
    out.events.clear();
    // 0xFF selects all channels and 0 to 15 a single one; 16 and 127 are neither and send nothing.
    // Sending also leaves the table as it was, which the final count of three confirms.
    sendHeldNoteOffs(&out, 0, 16, t);
    sendHeldNoteOffs(&out, 0, 127, t);
    sendHeldNoteOffs(nullptr, 0, 0xFF, t);
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(t.heldCount(), 3u);
}

TEST(HeldNotes, NotesResetWords) {
    RecordingTransport out;
    sendNotesReset(0x8005, &out);
    // 0x8005 has bits 0, 2 and 15 set, so three resets go out, lowest channel first.
    EXPECT_EQ(out.events, (std::vector<midi_event_t>{0x00008000u, 0x00008200u, 0x00008F00u}));
    out.events.clear();
    sendNotesResetAll(&out);
    EXPECT_EQ(out.events, (std::vector<midi_event_t>{0x01008000u}));
    sendNotesReset(0xFFFF, nullptr);
    sendNotesResetAll(nullptr);
}

TEST(HeldNotes, ReleaseNeedsStateAndTransport) {
    PipeState state;
    state.clear();
    HeldNoteTable& t = state.as<HeldNoteTable>();
    t.setHeld(60, 1, true);
    t.setHeld(70, 4, true);
    RecordingTransport out;
    PipeContext ctx;
    ctx.state = &state;
    // The table must survive a release that cannot be sent, or the record of what still sounds
    // would be lost.
    releaseHeldNotes(ctx);  // no transport: nothing happens
    EXPECT_EQ(t.heldCount(), 2u);
    ctx.transport = &out;
    releaseHeldNotes(ctx);
    EXPECT_EQ(out.events, (std::vector<midi_event_t>{notesResetEvent(1), notesResetEvent(4)}));
    EXPECT_EQ(t.heldCount(), 0u);
    EXPECT_EQ(heldNotes(PipeContext{}), nullptr);
}

struct RemapCase {
    uint8_t v, inLow, inHigh, outLow, outHigh;
    bool inside;
    uint8_t result;
};

TEST(RemapRange, MapsInsideAndLeavesOutside) {
    // The value is replaced only inside the input range, whose ends may come in either order.
    // Results round to nearest: 64 * 63 / 127 is 31.75 and gives 32. An input range of one value
    // maps to outLow, which also avoids a division by zero.
    const RemapCase cases[] = {
        {0, 0, 127, 127, 0, true, 127},     {127, 0, 127, 127, 0, true, 0},  {64, 0, 127, 127, 0, true, 63},
        {20, 100, 20, 0, 127, true, 127},   {100, 100, 20, 0, 127, true, 0}, {19, 100, 20, 0, 127, false, 19},
        {101, 100, 20, 0, 127, false, 101}, {50, 50, 50, 9, 100, true, 9},   {60, 0, 127, 30, 30, true, 30},
        {64, 0, 127, 0, 63, true, 32},      {1, 0, 2, 0, 3, true, 2},        {5, 10, 20, 0, 127, false, 5},
    };
    for (const auto& c : cases) {
        uint8_t v = c.v;
        EXPECT_EQ(remapRange(v, c.inLow, c.inHigh, c.outLow, c.outHigh), c.inside) << int(c.v);
        EXPECT_EQ(v, c.result) << int(c.v) << " in " << int(c.inLow) << "-" << int(c.inHigh);
    }
}

TEST(EqualizerCurve, FitsThroughTheThreeBands) {
    EqualizerCurveCache cache{};
    fitEqualizerCurve(cache, 64, 64, 64);
    EXPECT_TRUE(cache.valid());
    EXPECT_EQ(cache.a(), 0.0f);
    EXPECT_EQ(cache.b(), 0.0f);
    EXPECT_NEAR(cache.c(), 64.0f, 1e-4f);

    // A valid cache is left alone until invalidated.
    fitEqualizerCurve(cache, 0, 127, 30);
    EXPECT_NEAR(cache.c(), 64.0f, 1e-4f);
    cache.invalidate();
    fitEqualizerCurve(cache, 0, 127, 30);
    // The bands sit at 24, 60 and 96, and the parabola has to pass through the three gains given
    // for them.
    auto y = [&](float x) { return cache.a() * x * x + cache.b() * x + cache.c(); };
    EXPECT_NEAR(y(24), 0.0f, 1e-3f);
    EXPECT_NEAR(y(60), 127.0f, 1e-3f);
    EXPECT_NEAR(y(96), 30.0f, 1e-3f);
}

}  // namespace
