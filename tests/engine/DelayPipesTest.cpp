// Delay and note length.
#include <gtest/gtest.h>

#include "TimedPipesTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/DelayPipes.h"
#include "engine/PipeFields.h"

using namespace engine;
using namespace timedtest;

namespace {

// The first byte is that of a USB MIDI packet: cable 15 in the high half and the kind of message,
// 9 for note-on or 8 for note-off, in the low half. Played notes come in on cable 0, so the cable
// tells what the pipe sent later on its own account from what it passed through.
midi_event_t echoOn(uint8_t ch, uint8_t note, uint8_t vel) { return makeEvent(0xF9, uint8_t(0x90 | ch), note, vel); }
midi_event_t echoOff(uint8_t ch, uint8_t note) { return makeEvent(0xF8, uint8_t(0x80 | ch), note, 0); }

// A free-running delay in ticks of 0.32 ms: 781 is about 250 ms and the note length of 312 is
// about 100 ms.
pipe_t freeDelay(uint16_t time = 781, uint8_t reps = 4) {
    pipe_t p = makeDelayPipe();
    delaySetSync(p, false);
    delaySetDelayTime(p, time);
    delaySetRepetitions(p, reps);
    delaySetNoteLength(p, 312);
    return p;
}

struct Timed {
    uint32_t at;
    midi_event_t e;
};

// Runs tick by tick until `until`, noting when each event left.
std::vector<Timed> runUntil(PipeRig& rig, uint32_t until) {
    // The limit is an absolute host time and not a duration. Events still waiting from before the
    // call would be stamped with the first tick, so tests that look at the times empty the output
    // first.
    std::vector<Timed> out;
    while (rig.host.ticks < until) {
        rig.advance(1, 1);
        for (midi_event_t e : rig.take()) out.push_back({rig.host.ticks, e});
    }
    return out;
}

TEST(DelayPipeTest, EchoesDecayByTheFeedback) {
    PipeRig rig(freeDelay());
    rig.process(noteOn(0, 60, 100));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100)}));
    rig.advance(312, 1);
    rig.process(noteOff(0, 60));
    EXPECT_EQ(rig.take(), (Events{echoOff(0, 60)}));
    // Runs one delay time past the fourth echo at 3124, to 3905 and a little more, because the
    // line is removed only then.
    std::vector<Timed> out = runUntil(rig, 5 * 781 + 10);
    // Each echo is worked out from the one before and cut to a whole number, which fits a factor
    // of 115/128: 100 gives 89, 89 gives 79, then 70 and 62.
    const uint8_t velocities[] = {89, 79, 70, 62};
    ASSERT_EQ(out.size(), 8u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[2 * i].e, echoOn(0, 60, velocities[i])) << i;
        EXPECT_EQ(out[2 * i].at, uint32_t(781 * (i + 1))) << i;
        EXPECT_EQ(out[2 * i + 1].e, echoOff(0, 60)) << i;
        EXPECT_EQ(out[2 * i + 1].at - out[2 * i].at, 312u) << i;  // as long as the key was held
    }
    EXPECT_TRUE(rig.st<DelayState>().lines.isEmpty());  // gone one delay time after the last echo
}

TEST(DelayPipeTest, DryWetBalance) {
    pipe_t half = freeDelay(781, 1);
    delaySetDryWet(half, 64);
    PipeRig rig(half);
    rig.process(noteOn(0, 60, 100));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100)}));
    std::vector<Timed> out = runUntil(rig, 800);
    ASSERT_FALSE(out.empty());
    // The key is still held, so the end of the dry note is sent first and the echo is the last
    // event. At balance 64 the dry note keeps its full velocity; at 255, below, it is not sent at
    // all.
    EXPECT_EQ(out.back().e, echoOn(0, 60, 44));  // 89 at half
    pipe_t wet = freeDelay(781, 1);
    delaySetDryWet(wet, 255);
    PipeRig allWet(wet);
    allWet.process(noteOn(0, 60, 100));
    EXPECT_TRUE(allWet.take().empty());
}

TEST(DelayPipeTest, PitchShiftEndsTheLineAtTheTopOfTheRange) {
    pipe_t p = freeDelay(781, 4);
    delaySetPitchShift(p, 12);
    PipeRig rig(p);
    rig.process(noteOn(0, 100, 100));
    rig.advance(100, 1);
    rig.process(noteOff(0, 100));
    rig.take();
    std::vector<Timed> out = runUntil(rig, 5 * 781);
    std::vector<int> notes;
    for (const Timed& t : out)
        if (isNoteOn(t.e)) notes.push_back(eventData1(t.e));
    // The third echo would be note 136, beyond 127, so the line ends after two of its four
    // repetitions and is removed.
    EXPECT_EQ(notes, (std::vector<int>{112, 124}));
    EXPECT_TRUE(rig.st<DelayState>().lines.isEmpty());
}

TEST(DelayPipeTest, AKeyHeldPastTheFirstEchoHandsItsNoteToTheEchoes) {
    PipeRig rig(freeDelay(781, 4));
    rig.process(noteOn(0, 60, 100));
    rig.take();
    std::vector<Timed> out = runUntil(rig, 781);
    ASSERT_EQ(out.size(), 2u);
    // The old note has to end before the echo strikes the same key, or the single note-off from
    // the key would have to serve two note-ons.
    EXPECT_EQ(out[0].e, echoOff(0, 60));  // the dry note ends at the first echo
    EXPECT_EQ(out[1].e, echoOn(0, 60, 89));
    rig.advance(300, 1);
    rig.process(noteOff(0, 60));  // ends the echo sounding now
    EXPECT_EQ(rig.take(), (Events{echoOff(0, 60)}));
}

// With a delay time of 0 there is nothing to wait for, so the dry note and all three echoes leave
// within the one call, with no tick and no key release. Each note is ended before the next begins,
// and all of them stay on the cable of the played note.
TEST(DelayPipeTest, NoDelayTimeSendsTheWholeLineAtOnce) {
    PipeRig rig(freeDelay(0, 3));
    rig.process(noteOn(0, 60, 100));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100), noteOff(0, 60), noteOn(0, 60, 89), noteOff(0, 60),
                                  noteOn(0, 60, 79), noteOff(0, 60), noteOn(0, 60, 70), noteOff(0, 60)}));
}

TEST(DelayPipeTest, SyncedEchoesEndOnStopAndWhenTheClockStops) {
    PipeRig rig(makeDelayPipe());  // synced: 16 clocks
    rig.process(noteOn(0, 60, 100));
    rig.process(noteOff(0, 60));
    rig.take();
    for (int i = 0; i < 16; ++i) rig.process(CLOCK);
    EXPECT_EQ(notesOn(rig.take()), (std::vector<int>{60}));
    rig.process(STOP);
    // The sounding echo is ended ahead of the STOP, so nothing hangs on a stopped receiver.
    EXPECT_EQ(rig.take(), (Events{echoOff(0, 60), STOP}));
    rig.process(noteOn(0, 62, 100));
    rig.process(noteOff(0, 62));
    for (int i = 0; i < 16; ++i) rig.process(CLOCK);
    rig.take();
    // Without further clocks the echo's end would never be reached. After 3200 ticks, a little
    // over a second, the pipe takes the clock for stopped and ends the note by time.
    rig.advance(3200);
    EXPECT_EQ(rig.take(), (Events{echoOff(0, 62)}));
}

TEST(DelayPipeTest, WithoutOverdubAKeyMutesItsEchoesUntilReleased) {
    PipeRig rig(freeDelay(781, 8));
    rig.process(noteOn(0, 60, 100));
    rig.advance(100, 1);
    rig.process(noteOff(0, 60));
    // Written straight into the record once a line exists, so the echoes of the first note go on
    // while new keys are treated by the new setting.
    delaySetOverdub(rig.record, false);
    rig.take();
    runUntil(rig, 790);  // first echo
    rig.process(noteOn(0, 64, 90));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 64, 90)}));  // a new key plays dry only
    rig.process(noteOn(0, 60, 90));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 90)}));
    // The second echo would fall at 1562, within this run, but key 60 is down again and holds it
    // back.
    std::vector<Timed> out = runUntil(rig, 781 * 2 + 10);
    for (const Timed& t : out) EXPECT_FALSE(isNoteOn(t.e));  // the echo is muted
    rig.process(noteOff(0, 60));
    EXPECT_EQ(rig.take(), (Events{echoOff(0, 60)}));
}

TEST(DelayPipeTest, TheThirtyFourthLineDropsTheOldest) {
    PipeRig rig(freeDelay(3000, 2));
    for (uint8_t n = 0; n < 33; ++n) rig.process(noteOn(0, uint8_t(40 + n), 100));
    rig.take();
    rig.process(noteOn(0, 90, 100));
    // There is room for 33 lines. The one dropped still has its key held, so its note is ended
    // first; otherwise nothing would be left to end it.
    EXPECT_EQ(rig.take(), (Events{echoOff(0, 40), noteOn(0, 90, 100)}));
    EXPECT_EQ(rig.st<DelayState>().lines.size(), 33);
}

// ---- Note length -------------------------------------------------------------------

pipe_t freeLength(uint16_t ms = 250, bool atRelease = false) {
    // Length and decay are given in milliseconds here, unlike the ticks of the delay: 250 ms are
    // about 781 ticks. Trigger 1 plays the note when the key is released.
    pipe_t p = makeNoteLengthPipe();
    noteLengthSetSync(p, false);
    noteLengthSetLength(p, ms);
    noteLengthSetTrigger(p, atRelease ? 1 : 0);
    noteLengthSetDecay(p, 1000);
    return p;
}

TEST(NoteLengthPipeTest, EveryNoteLastsTheLengthWhateverTheKey) {
    PipeRig rig(freeLength());
    rig.process(noteOn(0, 60, 100));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100)}));
    rig.advance(775, 1);  // 248 ms
    EXPECT_TRUE(rig.take().empty());
    // Takes the time to 785 ticks or 251 ms, just past the length. The key's own note-off, coming
    // afterwards, is swallowed because the note has already ended.
    rig.advance(10, 1);
    EXPECT_EQ(rig.take(), (Events{echoOff(0, 60)}));  // velocity 0: the key is still down
    rig.process(noteOff(0, 60));
    EXPECT_TRUE(rig.take().empty());
    // Released early, the note-off waits and carries the release velocity.
    rig.process(noteOn(0, 62, 100));
    rig.process(makeEvent(0x08, 0x80, 62, 33));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 62, 100)}));
    rig.advance(800, 1);
    EXPECT_EQ(rig.take(), (Events{makeEvent(0xF8, 0x80, 62, 33)}));
}

TEST(NoteLengthPipeTest, AtReleaseTheVelocityDecaysWithTheHoldTime) {
    PipeRig rig(freeLength(250, true));
    rig.process(noteOn(0, 60, 100));
    EXPECT_TRUE(rig.take().empty());
    rig.advance(781, 1);  // 250 ms
    rig.process(noteOff(0, 60));
    // The key was held for a quarter of the 1000 ms decay, so a quarter of the velocity is gone:
    // 100 * (1 - 250 / 1000) is 75. Held longer than the decay, nothing is left and no note is
    // played.
    EXPECT_EQ(rig.take(), (Events{echoOn(0, 60, 75)}));
    rig.process(noteOn(0, 64, 100));
    rig.advance(3200, 10);  // over a second
    // Clears away the end of note 60, which ran out meanwhile, so the last check sees just what
    // releasing 64 does.
    rig.take();
    rig.process(noteOff(0, 64));
    EXPECT_TRUE(rig.take().empty());
}

TEST(NoteLengthPipeTest, ADecayOfZeroPlaysNothing) {
    PipeRig rig(freeLength(250, true));
    // The hold time is 0 as well, so a plain quotient of the two would be 0 / 0; the pipe has to
    // treat this case apart.
    noteLengthSetDecay(rig.record, 0);
    rig.process(noteOn(0, 60, 100));
    rig.process(noteOff(0, 60));
    EXPECT_TRUE(rig.take().empty());
}

TEST(NoteLengthPipeTest, AllNotesOffPassesAndForgetsNotesResetIsSwallowed) {
    PipeRig rig(freeLength());
    rig.processAll({noteOn(0, 60, 100), noteOn(1, 61, 100)});
    rig.take();
    rig.process(controlChangeEvent(0, 123, 0));
    EXPECT_EQ(rig.take(), (Events{controlChangeEvent(0, 123, 0)}));
    rig.process(notesResetEvent(0xFF));
    EXPECT_TRUE(rig.take().empty());
    rig.advance(1000, 10);
    // All Notes Off on channel 0 made the pipe forget note 60, so no second end follows for it.
    // The note on channel 1 was touched neither by that nor by the reset event, and it still ends
    // on time.
    EXPECT_EQ(rig.take(), (Events{echoOff(1, 61)}));
}

TEST(NoteLengthPipeTest, MappingsFollowTheirCurves) {
    PipeRig rig(freeLength());
    rig.ctx.image = nullptr;
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(NL_LENGTH), 127));
    EXPECT_EQ(rig.getParam(NL_LENGTH), 4000);
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(NL_DECAY), 0));
    // The lowest mapping value gives 1 and not 0, so a controller cannot reach the decay that
    // silences every note.
    EXPECT_EQ(rig.getParam(NL_DECAY), 1);
    rig.setParam(NL_SYNC, 1);
    // Turning sync on replaces the 4000 ms with 24 clocks, because the old number would mean
    // something else in the new unit.
    EXPECT_EQ(rig.getParam(NL_LENGTH), 24);
}

}  // namespace
