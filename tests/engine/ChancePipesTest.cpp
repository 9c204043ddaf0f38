// Chance and randomizer.
#include <gtest/gtest.h>

#include <set>

#include "TimedPipesTestKit.h"
#include "engine/ChancePipes.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"

using namespace engine;
using namespace timedtest;

namespace {

// The timed chance defaults to 100, so a test that names just a percentage measures the note
// chance by itself. With sync off the period counts ticks of 0.32 ms, which makes 3125 one second.
pipe_t chance(uint8_t percent, uint8_t granularity = 0, uint16_t period = 0, uint8_t timed = 100) {
    pipe_t p = makeChancePipe();
    chanceSetChance(p, percent);
    chanceSetGranularity(p, granularity);
    chanceSetSync(p, 0);
    chanceSetPeriod(p, period);
    chanceSetTimedChance(p, timed);
    return p;
}

// Counts what comes out for the note-ons; the second take() throws away whatever the note-offs
// produced. Each key is released before the next one is struck, so keys can repeat after 100 notes
// without overlapping.
int passedOf(PipeRig& rig, int n, uint8_t velocity = 100) {
    int passed = 0;
    for (int i = 0; i < n; ++i) {
        rig.process(noteOn(0, uint8_t(i % 100), velocity));
        passed += int(rig.take().size());
        rig.process(noteOff(0, uint8_t(i % 100)));
        rig.take();
    }
    return passed;
}

TEST(ChancePipeTest, CertainAndImpossibleNotes) {
    PipeRig always(chance(100));
    // Copied by value before the first note, so that the state after 50 notes can be compared with
    // it byte for byte. A single draw would step the generator and show up here.
    Xoshiro128State before = always.host.random.state();
    EXPECT_EQ(passedOf(always, 50), 50);
    EXPECT_EQ(std::memcmp(&before, &always.host.random.state(), sizeof before), 0);  // nothing drawn
    PipeRig never(chance(0));
    EXPECT_EQ(passedOf(never, 50), 0);
}

TEST(ChancePipeTest, VelocityIsTheChance) {
    pipe_t p = chance(50);
    chanceSetUseVelocity(p, 1);
    PipeRig rig(p);
    // At velocity 127 all 100 notes pass although the record says 50, so the stored percentage
    // plays no part once velocity is used. Velocity 64 is about half the range: some 500 of 1000
    // notes are expected, and the limits 400 and 600 lie about six standard deviations away.
    EXPECT_EQ(passedOf(rig, 100, 127), 100);
    int half = passedOf(rig, 1000, 64);
    EXPECT_GT(half, 400);
    EXPECT_LT(half, 600);
}

TEST(ChancePipeTest, NoteOffsFollowTheirNotes) {
    PipeRig rig(chance(50));
    int passed = 0, dropped = 0;
    for (uint8_t n = 0; n < 100; ++n) {
        rig.process(noteOn(0, n, 100));
        bool on = !rig.take().empty();
        rig.process(noteOff(0, n));
        bool off = !rig.take().empty();
        // A dropped note must take its note-off with it, and a note that passed must get one, or
        // it would hang.
        EXPECT_EQ(on, off) << int(n);
        (on ? passed : dropped)++;
    }
    // Both outcomes have to occur, otherwise the pairing above would also hold for a pipe that
    // passes or drops everything.
    EXPECT_GT(passed, 0);
    EXPECT_GT(dropped, 0);
}

TEST(ChancePipeTest, ChordNotesShareOneDecision) {
    PipeRig rig(chance(50, 1));
    for (int chord = 0; chord < 20; ++chord) {
        rig.processAll({noteOn(0, 60, 100), noteOn(0, 64, 100)});
        // The third note comes 40 ticks, about 13 ms, after the first two and must still fall
        // under their decision. So 0 or 3 notes come out, never 1 or 2, and the note-offs below
        // match that number.
        rig.advance(40, 20);
        rig.process(noteOn(0, 67, 100));
        size_t n = rig.take().size();
        EXPECT_TRUE(n == 0 || n == 3) << chord;
        rig.processAll({noteOff(0, 60), noteOff(0, 64), noteOff(0, 67)});
        EXPECT_EQ(rig.take().size(), n);
        // Leaves a gap between the chords, so that the next one is not taken as a late part of
        // this one.
        rig.advance(100);
    }
}

TEST(ChancePipeTest, TimedChanceMutesWholePeriods) {
    PipeRig muted(chance(100, 0, 3125, 0));
    muted.process(START);
    // Empties the output first, because passedOf would count anything START left there as a passed
    // note.
    muted.take();
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(passedOf(muted, 10), 0) << s;
        muted.advance(3125);
    }
    // The same setup with a timed chance of 100 is the counter-check: the silence above comes from
    // the timed chance and not from the period or from START.
    PipeRig open(chance(100, 0, 3125, 100));
    open.process(START);
    open.take();
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(passedOf(open, 10), 10) << s;
        open.advance(3125);
    }
}

TEST(ChancePipeTest, SyncedStartBeginsANewPeriod) {
    pipe_t p = chance(100, 0, 24, 0);
    chanceSetSync(p, 1);
    PipeRig rig(p);
    // While synced and before any START the timed chance of 0 does not mute yet, so all five notes
    // pass. START opens the first period, and from then on the same notes are dropped.
    EXPECT_EQ(passedOf(rig, 5), 5);
    rig.process(START);
    EXPECT_EQ(rig.take(), (Events{START}));
    EXPECT_EQ(passedOf(rig, 5), 0);
    // No clock was sent, yet one of the 24 clocks is already used up after START.
    EXPECT_EQ(rig.st<ChanceState>().countdown, 23);
}

TEST(ChancePipeTest, ParametersClampAndSyncSwapsThePeriod) {
    PipeRig rig(chance(50));
    rig.setParam(CP_CHANCE, 150);
    EXPECT_EQ(rig.getParam(CP_CHANCE), 100);
    rig.setParam(CP_SYNC, 1);
    // Switching sync also replaces the period, since its unit changes: 24 clocks when synced, 1563
    // ticks (about 500 ms) when free. A period set before the switch does not survive it.
    EXPECT_EQ(rig.getParam(CP_PERIOD), 24);
    rig.setParam(CP_SYNC, 0);
    EXPECT_EQ(rig.getParam(CP_PERIOD), 1563);
    rig.ctx.image = nullptr;
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(CP_PERIOD), 127));
    // The top mapping value gives 62500 ticks, which is 20 seconds and still fits into 16 bits.
    EXPECT_EQ(rig.getParam(CP_PERIOD), 62500);
}

// ---- Randomizer ---------------------------------------------------------------------

pipe_t randomizer(uint8_t parameter, uint8_t positive, uint8_t negative) {
    pipe_t p = makeRandomizerPipe();
    randomizerSetParameter(p, parameter);
    randomizerSetPositive(p, positive);
    randomizerSetNegative(p, negative);
    return p;
}

// Velocity 5 with an offset from -10 to 10 could reach -5 to 15. Both ends have to turn up within
// the 300 notes.
TEST(RandomizerPipeTest, VelocityMovesWithinItsRange) {
    PipeRig rig(randomizer(RT_VELOCITY, 10, 10));
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        rig.process(noteOn(0, 60, 5));
        Events out = rig.take();
        ASSERT_EQ(out.size(), 1u);
        int v = eventData2(out[0]);
        EXPECT_LE(v, 15);
        seen.insert(v);
    }
    EXPECT_TRUE(seen.count(0));  // clamped at the bottom and sent as velocity 0
    EXPECT_TRUE(seen.count(15));
}

// The key sends note-off 60 each time, but the receiver may be sounding 61 or 62. The pipe has to
// remember what it sent for the key and end exactly that note.
TEST(RandomizerPipeTest, ShiftedNotesAreEndedByTheirKeys) {
    PipeRig rig(randomizer(RT_SEMITONES, 2, 0));
    std::set<int> seen;
    for (int i = 0; i < 60; ++i) {
        rig.process(noteOn(0, 60, 100));
        Events on = rig.take();
        ASSERT_EQ(on.size(), 1u);
        int n = eventData1(on[0]);
        seen.insert(n);
        rig.process(noteOff(0, 60));
        Events off = rig.take();
        ASSERT_EQ(off.size(), 1u);
        EXPECT_TRUE(isNoteOff(off[0]));
        EXPECT_EQ(eventData1(off[0]), n);
    }
    EXPECT_EQ(seen, (std::set<int>{60, 61, 62}));
}

// An octave above 120 would be 132, beyond the MIDI range, so it is held at 127.
TEST(RandomizerPipeTest, OctavesClampAtTheTop) {
    PipeRig rig(randomizer(RT_OCTAVES, 1, 0));
    std::set<int> seen;
    for (int i = 0; i < 40; ++i) {
        rig.process(noteOn(0, 120, 100));
        seen.insert(eventData1(rig.take().at(0)));
        rig.process(noteOff(0, 120));
        rig.take();
    }
    EXPECT_EQ(seen, (std::set<int>{120, 127}));
}

TEST(RandomizerPipeTest, CentsBendAroundTheCentre) {
    PipeRig rig(randomizer(RT_CENTS, 0, 0));
    for (int i = 0; i < 100; ++i) {
        rig.process(noteOn(0, 60, 100));
        Events out = rig.take();
        ASSERT_EQ(out.size(), 2u);
        ASSERT_TRUE(isPitchBend(out[0]));
        // A pitch bend carries 14 bits, the low seven in the first data byte and the high seven in
        // the second. The centre 8192 is therefore 0 and 64, as 64 << 7 is 8192. The bend has to
        // come before the note so that the note starts at its pitch.
        int b = eventData1(out[0]) | eventData2(out[0]) << 7;
        EXPECT_NEAR(b, 8192, 31);
        EXPECT_EQ(out[1], noteOn(0, 60, 100));
    }
}

TEST(RandomizerPipeTest, ChangingTheParameterEndsShiftedNotesAndForgetsThemAll) {
    PipeRig rig(randomizer(RT_SEMITONES, 5, 0));
    // A fixed seed makes the same shifts come out in every run, so the count checked below does
    // not vary.
    rig.host.seed(9, 8, 7, 6);
    std::vector<int> sent;
    for (uint8_t n = 20; n < 60; ++n) {  // enough entries to reach past the first 64 bytes
        rig.process(noteOn(1, n, 100));
        sent.push_back(eventData1(rig.take().at(0)));
    }
    size_t shifted = rig.st<VelocityNoteRing>().size();
    ASSERT_GT(shifted, 20u);
    rig.setParam(RP_PARAMETER, RT_VELOCITY);
    // One event goes out for each remembered note. None of the 40 keys was released, so without
    // these the shifted notes would sound on.
    EXPECT_EQ(rig.take().size(), shifted);
    PipeState zero{};
    zero.clear();
    // Compares the whole state and not just the ring's size, which also catches old entries left
    // behind an emptied ring.
    EXPECT_EQ(std::memcmp(&rig.state, &zero, sizeof zero), 0);
    // Back on semitones nothing stale is left to end.
    rig.setParam(RP_PARAMETER, RT_SEMITONES);
    rig.take();
    rig.process(noteOff(1, 30));
    EXPECT_EQ(rig.take(), (Events{noteOff(1, 30)}));
}

TEST(RandomizerPipeTest, ZeroRangesPassNotesUnchanged) {
    PipeRig rig(randomizer(RT_SEMITONES, 0, 0));
    rig.processAll({noteOn(0, 60, 100), noteOff(0, 60)});
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100), noteOff(0, 60)}));
}

}  // namespace
