/*
 * Drives a sustain pipe with notes, pedal moves and mode changes and compares what comes out,
 * event by event. Most behaviour is written as scripts: lists of steps played in order into a
 * fresh pipe, with the output of the steps joined into one list. The remaining tests cover running
 * out of room for held keys, running with no state, and how mapped controller values turn into
 * parameter values.
 */
#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/SustainPipe.h"

using namespace testkit;

namespace {

// One step of a sustain script: an event in, or a parameter change.
struct Step {
    midi_event_t event;
    // Negative marks an event step; otherwise it is the parameter to set and the event field is
    // ignored.
    int index;
    int value;
};
Step in(midi_event_t e) { return {e, -1, 0}; }
Step pedal(int on) { return {0, SUSTAIN_PARAM_PEDAL, on}; }
Step mode(int m) { return {0, SUSTAIN_PARAM_MODE, m}; }
// Parameter 0 is the bypass switch.
Step bypass(int on) { return {0, 0, on}; }

struct Script {
    const char* name;
    std::vector<Step> steps;
    Events out;
};

// A note-off made from a note-on: same note and velocity byte.
midi_event_t restrike(uint8_t channel, uint8_t note, uint8_t velocity) { return F(channel, note, velocity); }

TEST(SustainPipe, HoldsNoteOffsWhileThePedalIsDown) {
    // In the second script the note-on with velocity 90 finds 60 still held, so a note-off
    // carrying 90 goes out before the new note-on. The release after it is held again and only
    // appears at pedal(0).
    const Script scripts[] = {
        {"all: released keys wait for the pedal",
         {pedal(1), in(N(0, 60, 9)), in(N(0, 64, 9)), in(F(0, 60)), in(F(0, 64)), pedal(0)},
         {N(0, 60, 9), N(0, 64, 9), F(0, 60), F(0, 64)}},
        {"all: a held note struck again is ended first, with the new velocity",
         {pedal(1), in(N(0, 60, 100)), in(F(0, 60)), in(N(0, 60, 90)), in(F(0, 60)), pedal(0)},
         {N(0, 60, 100), restrike(0, 60, 90), N(0, 60, 90), F(0, 60)}},
        {"chord: a new chord ends the held one",
         {mode(1), pedal(1), in(N(0, 60, 1)), in(N(0, 64, 1)), in(N(0, 67, 1)), in(F(0, 60)), in(F(0, 64)),
          in(F(0, 67)), in(N(0, 62, 1))},
         {N(0, 60, 1), N(0, 64, 1), N(0, 67, 1), F(0, 60), F(0, 64), F(0, 67), N(0, 62, 1)}},
        {"sostenuto: only the keys down at the pedal are held",
         {mode(3), in(N(0, 48, 1)), pedal(1), in(F(0, 48)), in(N(0, 72, 1)), in(F(0, 72)), pedal(0)},
         {N(0, 48, 1), N(0, 72, 1), F(0, 72), F(0, 48)}},
        {"semi sostenuto: striking a captured note frees it",
         {mode(2), in(N(0, 48, 1)), pedal(1), in(F(0, 48)), in(N(0, 48, 5)), in(F(0, 48)), pedal(0)},
         {N(0, 48, 1), restrike(0, 48, 5), N(0, 48, 5), F(0, 48)}},
        {"a key down twice needs two note-offs before the pedal holds it",
         {in(N(0, 60, 1)), in(N(0, 60, 2)), pedal(1), in(F(0, 60)), in(F(0, 60)), pedal(0)},
         {N(0, 60, 1), restrike(0, 60, 2), N(0, 60, 2), F(0, 60)}},
        {"pedal values other than 0 and 1 change nothing",
         {pedal(2), in(N(0, 60, 1)), in(F(0, 60))},
         {N(0, 60, 1), F(0, 60)}},
        {"bypass on sends the held notes, keys still down keep sounding",
         {pedal(1), in(N(0, 60, 1)), in(N(0, 62, 1)), in(F(0, 60)), bypass(1), in(F(0, 62))},
         {N(0, 60, 1), N(0, 62, 1), F(0, 60), F(0, 62)}},
        {"bypassed, the pedal holds nothing",
         {bypass(1), pedal(1), in(N(0, 60, 1)), in(F(0, 60)), pedal(0)},
         {N(0, 60, 1), F(0, 60)}},
        {"other messages pass", {pedal(1), in(C(0, 64, 127)), in(RT(0xF8))}, {C(0, 64, 127), RT(0xF8)}},
    };
    // Each script gets its own pipe, so held notes, pedal and mode can't leak into the next one.
    for (const Script& s : scripts) {
        PipeThrough t(makeSustainPipe());
        ASSERT_TRUE(t.started);
        Events out;
        for (const Step& step : s.steps) {
            Events got = step.index < 0 ? t.send({step.event}) : t.set(step.index, step.value);
            out.insert(out.end(), got.begin(), got.end());
        }
        // Joining the steps checks the order of events, but not which step sent each one.
        EXPECT_EQ(out, s.out) << s.name;
    }
}

TEST(SustainPipe, DropsANoteOnWhenEveryWordIsTaken) {
    SinglePipe p(makeSustainPipe());
    p.set(SUSTAIN_PARAM_PEDAL, 1);
    // 137 different keys: notes 0 to 127 on channel 0, then 0 to 8 on channel 1. Each must still
    // pass.
    for (int i = 0; i < 137; ++i) {
        ASSERT_EQ(p.run(N(uint8_t(i / 128), uint8_t(i % 128), 1)).size(), 1u) << i;
    }
    // The 138th different key finds no room, so its note-on is swallowed.
    EXPECT_TRUE(p.run(N(2, 0, 1)).empty());
    // An already known key still re-strikes.
    EXPECT_EQ(p.run(N(0, 5, 1)).size(), 2u);
}

TEST(SustainPipe, WithoutAStatePassesEverything) {
    SinglePipe p(makeSustainPipe());
    // Cleared before the pedal goes down, so the note-off below passes even though the pedal was
    // pressed.
    p.ctx.state = nullptr;
    p.set(SUSTAIN_PARAM_PEDAL, 1);
    EXPECT_EQ(p.run({N(0, 60, 1), F(0, 60)}), (Events{N(0, 60, 1), F(0, 60)}));
}

TEST(SustainPipe, MappedValues) {
    const uint8_t values[] = {0, 31, 32, 63, 64, 95, 96, 127};
    for (uint8_t v : values) {
        SinglePipe p(makeSustainPipe());
        p.map(SUSTAIN_PARAM_MODE, v);
        // Four equal bands of 32: 31 gives mode 0, 32 gives 1 and 127 gives 3.
        EXPECT_EQ(p.get(SUSTAIN_PARAM_MODE), v / 32) << int(v);
    }
    SinglePipe p(makeSustainPipe());
    // The pedal switches at the middle of the controller range, between 63 and 64.
    EXPECT_FALSE(p.map(SUSTAIN_PARAM_PEDAL, 63));
    EXPECT_TRUE(p.map(SUSTAIN_PARAM_PEDAL, 64));
    EXPECT_EQ(p.get(SUSTAIN_PARAM_PEDAL), 1);
    // A mode outside 0 to 3 is not kept: 9 reads back as 0.
    p.set(SUSTAIN_PARAM_MODE, 9);
    EXPECT_EQ(p.get(SUSTAIN_PARAM_MODE), 0);
}

}  // namespace
