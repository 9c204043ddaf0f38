// Note repeater and arpeggiator.
#include <gtest/gtest.h>

#include "TimedPipesTestKit.h"
#include "engine/ArpPipes.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"

using namespace engine;
using namespace timedtest;

namespace {

// With 1 in the last byte the reset covers all channels, whatever the channel nibble holds; with 0
// it would reset a single one.
const midi_event_t RESET_ALL = makeEvent(0x00, 0x80, 0x00, 0x01);

// Repeats leave with the header byte 0xF9, so plain equality tells them from an event that has the
// same channel, note and velocity under another header.
midi_event_t repeat(uint8_t ch, uint8_t note, uint8_t vel) { return makeEvent(0xF9, uint8_t(0x90 | ch), note, vel); }

// Sends n clocks, ticks between them, and collects what came out.
Events clocks(PipeRig& rig, int n, uint32_t ticksBetween = 10) {
    Events all;
    for (int i = 0; i < n; ++i) {
        rig.process(CLOCK);
        // Time passes before the events are collected, so a note released between two clocks is
        // gathered with the clock before it.
        rig.advance(ticksBetween);
        for (midi_event_t e : rig.take())
            if (e != CLOCK) all.push_back(e);
    }
    return all;
}

TEST(NoteRepeaterTest, RepeatsHeldNotesEveryDivision) {
    PipeRig rig(makeNoteRepeaterPipe());
    rig.processAll({noteOn(0, 60, 100), noteOn(0, 64, 100)});
    EXPECT_TRUE(rig.take().empty());  // the note-ons sound at the next step
    Events out = clocks(rig, 24);
    // Counting clocks from 0, steps fall on 0 and 12. The reset on clock 12 ends the first pair
    // just ahead of the second, and clock 24, the third step, is not sent.
    EXPECT_EQ(out, (Events{repeat(0, 60, 100), repeat(0, 64, 100), RESET_ALL, repeat(0, 60, 100), repeat(0, 64, 100)}));
    rig.process(noteOff(0, 64));
    EXPECT_EQ(rig.take(), (Events{noteOff(0, 64)}));
}

TEST(NoteRepeaterTest, QuantizedLengthCutsEachRepeat) {
    pipe_t p = makeNoteRepeaterPipe();
    noteRepeaterSetNoteLength(p, 6);
    PipeRig rig(p);
    rig.process(noteOn(0, 60, 100));
    rig.process(CLOCK);
    EXPECT_EQ(rig.take(), (Events{repeat(0, 60, 100), CLOCK}));
    for (int i = 1; i < 6; ++i) {
        rig.process(CLOCK);
        EXPECT_EQ(rig.take(), (Events{CLOCK})) << i;
    }
    rig.process(CLOCK);  // the sixth clock after the step
    EXPECT_EQ(rig.take(), (Events{RESET_ALL, CLOCK}));
}

TEST(NoteRepeaterTest, SwingDelaysAndAccentLiftsOddSteps) {
    pipe_t p = makeNoteRepeaterPipe();
    noteRepeaterSetSwing(p, 160);
    noteRepeaterSetAccent(p, 255);
    PipeRig rig(p);
    rig.process(noteOn(0, 60, 100));
    // Twelve clocks of 10 ticks make 120. The odd step is due on clock 12 but swing holds it back
    // by 60 ticks, so 59 ticks stay silent and the next one plays it, with the accent raising
    // velocity 100 to 127.
    clocks(rig, 12, 10);  // even step at clock 0; 120 ticks pass before the odd step
    rig.process(CLOCK);   // the even step's length of 12 clocks ends here
    EXPECT_EQ(rig.take(), (Events{RESET_ALL, CLOCK}));
    rig.advance(59, 1);
    EXPECT_TRUE(rig.take().empty());
    rig.advance(1, 1);  // half the time since the even step
    EXPECT_EQ(rig.take(), (Events{repeat(0, 60, 127)}));
}

TEST(NoteRepeaterTest, PressureSetsTheRepeatVelocity) {
    PipeRig rig(makeNoteRepeaterPipe());
    rig.processAll({noteOn(0, 60, 100), makeEvent(0x0D, 0xD0, 90, 0)});
    EXPECT_EQ(notesOn(clocks(rig, 1)), (std::vector<int>{60}));
    rig.process(makeEvent(0x0D, 0xD0, 90, 0));
    rig.take();
    // One clock and then eleven use up clocks 0 to 11, so the clock after them is the second step.
    // Its reset comes first and the repeat last, hence the look at the back of the list.
    clocks(rig, 11);
    Events out = clocks(rig, 1);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(eventData2(out.back()), 90);
}

TEST(NoteRepeaterTest, ATimeDivisionOfZeroIsNeverAModulus) {
    PipeRig rig(makeNoteRepeaterPipe());
    // The parameter path lifts 0 to 1, but a record can still hold 0, so processing has to cope
    // with it too. The song position at the end has no expected output: handling it must simply
    // not divide by zero.
    rig.setParam(NR_DIVISION, 0);
    EXPECT_EQ(rig.getParam(NR_DIVISION), 1);
    noteRepeaterSetTimeDivision(rig.record, 0);  // as a record from elsewhere may hold it
    rig.process(noteOn(0, 60, 100));
    EXPECT_EQ(notesOn(clocks(rig, 3)).size(), 3u);  // every clock is a step
    rig.process(makeEvent(0x03, 0xF2, 10, 0));      // song position
}

TEST(NoteRepeaterTest, BypassStopsWhatIsSounding) {
    PipeRig rig(makeNoteRepeaterPipe());
    rig.process(noteOn(0, 60, 100));
    clocks(rig, 1);
    rig.setParam(0, 1);
    EXPECT_EQ(rig.take(), (Events{RESET_ALL}));
}

// ---- Arpeggiator --------------------------------------------------------------------

pipe_t arp(uint8_t type, int8_t octaves = 0, uint8_t reps = 1) {
    pipe_t p = makeArpeggiatorPipe();
    // A division of 1 makes each clock a step, so the tests below can count clocks as steps.
    noteRepeaterSetTimeDivision(p, 1);
    arpeggiatorSetType(p, type);
    arpeggiatorSetOctaveRange(p, octaves);
    arpeggiatorSetRepetitions(p, reps);
    return p;
}

std::vector<int> arpNotes(PipeRig& rig, int steps) { return notesOn(clocks(rig, steps)); }

TEST(ArpeggiatorTest, OrdersFromAReset) {
    struct Case {
        uint8_t type;
        std::vector<int> notes;
    };
    // The plain up-down orders turn without repeating the end notes, while the INCL ones play them
    // twice. LOW_UP and HIGH_UP return to the lowest or highest key between the others.
    const Case cases[] = {
        {ARP_UP, {60, 64, 67, 60, 64, 67}},
        {ARP_DOWN, {67, 64, 60, 67}},
        {ARP_UP_DOWN, {60, 64, 67, 64, 60, 64}},
        {ARP_DOWN_UP, {64, 67, 64, 60, 64, 67}},
        {ARP_UP_DOWN_INCL, {60, 64, 67, 67, 64, 60, 60}},
        {ARP_DOWN_UP_INCL, {60, 64, 67, 67, 64, 60, 60, 64}},
        {ARP_LOW_UP, {60, 64, 60, 67, 60, 64}},
        {ARP_HIGH_UP, {60, 67, 64, 67, 60, 67}},
        {ARP_CHORDS, {60, 64, 67, 60, 64, 67}},
    };
    for (const Case& c : cases) {
        PipeRig rig(arp(c.type));
        // The keys go down as 67, 60, 64, so a rising result shows that the pitches are sorted and
        // not played in the order of arrival.
        rig.processAll({noteOn(0, 67, 100), noteOn(0, 60, 100), noteOn(0, 64, 100)});
        // A chord step plays all three keys at once, so two steps already give the six notes
        // listed.
        int steps = c.type == ARP_CHORDS ? 2 : int(c.notes.size());
        EXPECT_EQ(arpNotes(rig, steps), c.notes) << int(c.type);
    }
}

TEST(ArpeggiatorTest, OctaveRangeAndRepetitions) {
    PipeRig up(arp(ARP_UP, 1));
    up.processAll({noteOn(0, 60, 100), noteOn(0, 64, 100), noteOn(0, 67, 100)});
    // Three keys over two octaves make a cycle of six notes, and the seventh step shows the wrap
    // back to 60.
    EXPECT_EQ(arpNotes(up, 7), (std::vector<int>{60, 64, 67, 72, 76, 79, 60}));
    PipeRig twice(arp(ARP_UP, 0, 2));
    twice.processAll({noteOn(0, 60, 100), noteOn(0, 64, 100)});
    EXPECT_EQ(arpNotes(twice, 6), (std::vector<int>{60, 60, 64, 64, 60, 60}));
    PipeRig entirely(arp(ARP_ENTIRELY_UP_DOWN, 1));
    entirely.processAll({noteOn(0, 60, 100), noteOn(0, 64, 100)});
    EXPECT_EQ(arpNotes(entirely, 8), (std::vector<int>{60, 64, 72, 76, 72, 64, 60, 64}));
}

TEST(ArpeggiatorTest, EachStepEndsThePreviousNote) {
    PipeRig rig(arp(ARP_UP));
    rig.processAll({noteOn(0, 60, 100), noteOn(0, 64, 100)});
    Events out = clocks(rig, 2);
    // The second step ends 60 before it starts 64, with a note-off of its own rather than a reset
    // of all channels.
    EXPECT_EQ(out, (Events{noteOn(0, 60, 100), noteOff(0, 60), noteOn(0, 64, 100)}));
}

TEST(ArpeggiatorTest, AnOctaveShiftedNoteIsEndedAfterItsKeyIsReleased) {
    PipeRig rig(arp(ARP_UP, 1));
    rig.process(noteOn(0, 60, 100));
    EXPECT_EQ(arpNotes(rig, 2), (std::vector<int>{60, 72}));
    rig.process(noteOff(0, 60));  // passes: it ends 60, not the 72 sounding now
    EXPECT_EQ(rig.take(), (Events{noteOff(0, 60)}));
    EXPECT_EQ(clocks(rig, 1), (Events{noteOff(0, 72)}));
    // And through bypass.
    rig.process(noteOn(0, 62, 100));
    clocks(rig, 2);
    rig.process(noteOff(0, 62));
    rig.take();
    rig.setParam(0, 1);
    Events out = rig.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(isNoteOff(out[0]));
    // Which octave sounds after two steps is left open. It only matters that the one note-off is
    // not for 62, whose own release has already passed through.
    EXPECT_NE(eventData1(out[0]), 62);
}

TEST(ArpeggiatorTest, TypeParameter) {
    PipeRig rig(arp(ARP_UP));
    rig.setParam(ARP_TYPE, 14);
    EXPECT_EQ(rig.getParam(ARP_TYPE), ARP_UP);
    EXPECT_TRUE(rig.take().empty());
    rig.setParam(ARP_TYPE, ARP_RANDOM);
    EXPECT_EQ(rig.take(), (Events{RESET_ALL}));
    EXPECT_EQ(rig.getParam(ARP_TYPE), ARP_RANDOM);
}

TEST(ArpeggiatorTest, RandomPicksHeldNotesWithinTheOctaveRange) {
    PipeRig rig(arp(ARP_RANDOM, 2));
    rig.processAll({noteOn(0, 60, 100), noteOn(0, 64, 100)});
    for (int n : arpNotes(rig, 40)) {
        // 60, 72 and 84 belong to key 60 and anything else is checked against 64. For example 76
        // is 64 plus one octave. The check holds for whatever sequence the random order yields.
        int base = (n - 60) % 12 == 0 ? 60 : 64;
        EXPECT_TRUE((n - base) % 12 == 0 && n >= base && n <= base + 24) << n;
    }
}

TEST(ArpeggiatorTest, WithoutAHostNothingPlays) {
    PipeRig rig(arp(ARP_UP));
    rig.ctx.host = nullptr;
    rig.process(noteOn(0, 60, 100));
    rig.process(CLOCK);
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100), CLOCK}));
}

TEST(ArpeggiatorTest, ParametersCompareBeforeTheyChange) {
    PipeRig rig(arp(ARP_UP));
    rig.ctx.image = nullptr;
    // Without an image the record in the context still changes. 10 reads back as 2, and 16 leaves
    // that 2 alone.
    rig.setParam(ARP_OCTAVES, 10);
    EXPECT_EQ(rig.getParam(ARP_OCTAVES), 2);
    rig.setParam(ARP_OCTAVES, 16);
    EXPECT_EQ(rig.getParam(ARP_OCTAVES), 2);
    rig.setParam(ARP_REPETITIONS, 17);
    EXPECT_EQ(rig.getParam(ARP_REPETITIONS), 1);
    EXPECT_EQ(rig.getParam(ARP_RETRIGGER_REPETITIONS), 1);
    // The result tells whether the record changed: 100 means on, which the flag already is, while
    // 10 switches it off and clears bit 0x40 of byte 8.
    EXPECT_FALSE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(ARP_RETRIGGER_REPETITIONS), 100));
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(ARP_RETRIGGER_REPETITIONS), 10));
    EXPECT_EQ(rig.record.bytes[8] & 0x40, 0);
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(ARP_OCTAVES), 127));
    EXPECT_EQ(rig.getParam(ARP_OCTAVES), 7);
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(NR_DIVISION), 127));
    EXPECT_EQ(rig.getParam(NR_DIVISION), 1536);
}

}  // namespace
