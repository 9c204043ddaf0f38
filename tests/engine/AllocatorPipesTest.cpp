// Channel allocator, dispatcher and micro scale: pipes that give every note a
// channel of its own.
#include <gtest/gtest.h>

#include "TimedPipesTestKit.h"
#include "engine/ChannelAllocator.h"
#include "engine/DefaultPipes.h"
#include "engine/DispatcherPipe.h"
#include "engine/MicroScalePipe.h"
#include "engine/PipeFields.h"

using namespace engine;
using namespace timedtest;

namespace {

// Gives the same number on each call until a test changes it, which makes the random algorithm
// predictable.
struct ConstRandom : IMidiRandomSource {
    uint32_t value = 0;
    uint32_t next() override { return value; }
};

// Runs the allocator without a pipe around it. The voices, the rotation pointer and the direction
// stay in a between calls, so the expected channels depend on the calls made before.
class ChannelAllocatorTest : public ::testing::Test {
protected:
    ChannelAllocator a{};
    uint16_t stolen = 0;
    ConstRandom random;

    void SetUp() override { ChannelAllocator::reset(a); }
    // Allocates for a key on input channel 0. The default surplus 0x80 names no channel, so in
    // round robin a full mask leads to stealing, while a real channel such as 9 would be returned
    // instead.
    uint8_t on(uint8_t note, uint16_t mask, uint8_t algorithm = CA_ROUND_ROBIN, uint8_t surplus = 0x80,
               uint16_t grace = 100) {
        return ChannelAllocator::allocate(a, stolen, &random, mask, algorithm, grace, surplus, voiceKey(0, note), 100);
    }
};

TEST_F(ChannelAllocatorTest, RotatesAndStealsTheOldestVoice) {
    EXPECT_EQ(on(60, 0x000F), 0);
    EXPECT_EQ(on(62, 0x000F), 1);
    EXPECT_EQ(on(64, 0x000F), 2);
    EXPECT_EQ(on(65, 0x000F), 3);
    EXPECT_EQ(stolen, 0);
    // The four channels of mask 0x000F are taken, so note 67 gets channel 0 from note 60, the
    // oldest.
    EXPECT_EQ(on(67, 0x000F), 0);
    ASSERT_TRUE(voiceKeyValid(stolen));
    EXPECT_EQ(voiceKeyNote(stolen), 60);
    EXPECT_EQ(voiceKeyChannel(stolen), 0);  // the stolen voice's output channel
    // The stolen voice is removed and the new one appended, so the count stays at 4 and the list
    // remains ordered from oldest to newest.
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.voices[3].note, 67);
}

TEST_F(ChannelAllocatorTest, AReleasedChannelIsTakenAgain) {
    for (uint8_t n : {60, 62, 64, 65}) on(n, 0x000F);
    // release returns the output channel it freed. Channel 1 is then the one free channel, and the
    // rotation has to find it wherever its pointer stands.
    EXPECT_EQ(ChannelAllocator::release(a, voiceKey(0, 62), CA_ROUND_ROBIN), 1);
    EXPECT_EQ(on(70, 0x000F), 1);
}

TEST_F(ChannelAllocatorTest, PingPongTurnsAtTheEnds) {
    EXPECT_EQ(on(60, 0x0007, CA_PING_PONG), 0);
    EXPECT_EQ(on(61, 0x0007, CA_PING_PONG), 1);
    EXPECT_EQ(on(62, 0x0007, CA_PING_PONG), 2);
    // 0xFF is -1 in a byte: after channel 2, the top of the mask, the pointer turns back to 1.
    EXPECT_EQ(a.direction, 0xFF);
    EXPECT_EQ(a.pointer, 1);
    for (uint8_t n : {60, 61, 62}) ChannelAllocator::release(a, voiceKey(0, n), CA_PING_PONG);
    // The releases leave pointer and direction alone, so the way down continues with 1 and 0.
    // There it turns upward, skips channel 1, which is taken, and gives 2.
    EXPECT_EQ(on(70, 0x0007, CA_PING_PONG), 1);
    EXPECT_EQ(on(71, 0x0007, CA_PING_PONG), 0);
    EXPECT_EQ(on(72, 0x0007, CA_PING_PONG), 2);
}

TEST_F(ChannelAllocatorTest, RandomWithOneFreeChannelAlwaysGetsIt) {
    for (uint32_t r : {0u, 1u, 7u, 0xFFFFFFFFu}) {
        // Without the reset channel 5 would still be held from the previous round and the note
        // would have to steal it.
        ChannelAllocator::reset(a);
        random.value = r;
        EXPECT_EQ(on(60, 0x0020, CA_RANDOM), 5) << r;
    }
}

TEST_F(ChannelAllocatorTest, ChordAlgorithmHoldsNotesUntilTheChordIsFull) {
    // The mask has two channels, so the first note is stored without an answer and starts the
    // grace period. The second fills the chord, which ends the waiting at once and sets the grace
    // back to 0.
    EXPECT_EQ(on(60, 0x0003, CA_CHORD_ASC, 0x80, 500), CA_NO_CHANNEL);
    EXPECT_EQ(a.grace, 500);
    EXPECT_EQ(on(64, 0x0003, CA_CHORD_ASC, 0x80, 500), CA_CHORD_COMPLETE);
    EXPECT_EQ(a.grace, 0);
    // The group is closed: the next note takes the surplus path.
    EXPECT_EQ(on(67, 0x0003, CA_CHORD_ASC, 9, 500), 9);
    // The note sent to the surplus channel takes no voice, so the chord still counts two.
    EXPECT_EQ(a.count, 2);
}

TEST_F(ChannelAllocatorTest, ReleaseFindsTheOldestVoiceOfAKey) {
    on(60, 0x000F);
    on(60, 0x000F);
    // A release that finds nothing must leave the whole state as it was, rotation included, hence
    // the comparison with a copy byte by byte.
    ChannelAllocator before = a;
    EXPECT_EQ(ChannelAllocator::release(a, voiceKey(0, 61), CA_ROUND_ROBIN), CA_NOT_FOUND);
    EXPECT_EQ(std::memcmp(&before, &a, sizeof a), 0);
    // One key may hold several voices: here channels 0 and 1, reported as the mask 0x0003. Each
    // release ends one of them, the oldest first.
    EXPECT_EQ(ChannelAllocator::channelsOf(a, voiceKey(0, 60)), 0x0003);
    EXPECT_EQ(ChannelAllocator::release(a, voiceKey(0, 60), CA_ROUND_ROBIN), 0);
    EXPECT_EQ(ChannelAllocator::release(a, voiceKey(0, 60), CA_ROUND_ROBIN), 1);
}

// ---- Dispatcher ------------------------------------------------------------------

pipe_t dispatcher(uint16_t mask, uint8_t algorithm, int8_t surplus, uint16_t grace = 156) {
    // A surplus of -1 stands for none, so a note beyond the mask steals a voice in round robin.
    // The grace period counts in the same ticks that the tests pass to advance.
    pipe_t p = makeDispatcherPipe();
    dispatcherSetChannelMask(p, mask);
    dispatcherSetAlgorithm(p, algorithm);
    dispatcherSetSurplusChannel(p, surplus);
    dispatcherSetChordGracePeriod(p, grace);
    return p;
}

TEST(DispatcherPipeTest, RoundRobinStealsTheOldestNote) {
    PipeRig rig(dispatcher(0x000F, CA_ROUND_ROBIN, -1));
    rig.processAll({noteOn(0, 60, 90), noteOn(0, 62, 90), noteOn(0, 64, 90), noteOn(0, 65, 90)});
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 90), noteOn(1, 62, 90), noteOn(2, 64, 90), noteOn(3, 65, 90)}));
    rig.process(noteOn(0, 67, 90));
    // The note-off for the stolen note must come before the new note-on, since both use channel 0.
    EXPECT_EQ(rig.take(), (Events{noteOff(0, 60), noteOn(0, 67, 90)}));
    // Note-offs follow their notes; a key without a voice passes unchanged.
    rig.processAll({noteOff(0, 64), noteOff(5, 10)});
    EXPECT_EQ(rig.take(), (Events{noteOff(2, 64), noteOff(5, 10)}));
}

TEST(DispatcherPipeTest, SurplusChannelTakesNotesThatFindNone) {
    PipeRig rig(dispatcher(0x000F, CA_ROUND_ROBIN, 9));
    rig.processAll({noteOn(0, 60, 90), noteOn(0, 62, 90), noteOn(0, 64, 90), noteOn(0, 65, 90)});
    rig.take();
    // With a surplus channel nothing is stolen: the four held notes go on, and note 67 starts and
    // ends on channel 9.
    rig.processAll({noteOn(0, 67, 90), noteOff(0, 67)});
    EXPECT_EQ(rig.take(), (Events{noteOn(9, 67, 90), noteOff(9, 67)}));
}

TEST(DispatcherPipeTest, ChordAlgorithmsSendTheChordSorted) {
    struct Case {
        uint8_t algorithm;
        std::vector<int> notes;
    };
    for (const Case& c : {Case{CA_CHORD_ASC, {60, 64, 67}}, Case{CA_CHORD_DESC, {67, 64, 60}}}) {
        PipeRig rig(dispatcher(0x000F, c.algorithm, -1, 3125));
        // Three notes do not fill a mask of four channels, so they wait for the grace period of
        // 3125 ticks: silence at 3100, the chord by 3200.
        rig.processAll({noteOn(0, 67, 90), noteOn(0, 60, 91), noteOn(0, 64, 92)});
        EXPECT_TRUE(rig.take().empty());
        rig.advance(3100);
        EXPECT_TRUE(rig.take().empty());
        rig.advance(100);
        Events out = rig.take();
        EXPECT_EQ(notesOn(out), c.notes);
        ASSERT_EQ(out.size(), 3u);
        // Channels are given out in sorted order, not in the order played: ascending, note 60 gets
        // channel 0 although 67 came first.
        for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(eventStatus(out[i]), 0x90 | i);
        // The note-offs follow the channels the chord gave out.
        rig.process(noteOff(0, c.notes[0]));
        EXPECT_EQ(rig.take(), (Events{noteOff(0, uint8_t(c.notes[0]))}));
    }
}

TEST(DispatcherPipeTest, AFullChordIsSentAtOnce) {
    PipeRig rig(dispatcher(0x000F, CA_CHORD_ASC, -1, 3125));
    // Four notes fill the four channels, so the chord goes out without any advance of the clock.
    rig.processAll({noteOn(0, 67, 90), noteOn(0, 60, 90), noteOn(0, 64, 90), noteOn(0, 62, 90)});
    EXPECT_EQ(notesOn(rig.take()), (std::vector<int>{60, 62, 64, 67}));
}

TEST(DispatcherPipeTest, PressureStartAndAllNotesOff) {
    PipeRig rig(dispatcher(0x000F, CA_ROUND_ROBIN, -1));
    rig.processAll({noteOn(0, 60, 90), noteOn(0, 62, 90)});
    rig.take();
    rig.process(makeEvent(0x0A, 0xA0, 62, 33));
    // Key pressure follows its note: 62 sounds on channel 1, so the status 0xA0 becomes 0xA1.
    EXPECT_EQ(rig.take(), (Events{makeEvent(0x0A, 0xA1, 62, 33)}));
    rig.process(START);
    rig.process(noteOff(0, 60));
    rig.process(noteOn(0, 70, 90));  // the rotation starts again from the lowest free channel
    Events out = rig.take();
    EXPECT_EQ(out.back(), noteOn(0, 70, 90));
    rig.process(controlChangeEvent(0, 123, 0));
    // Controller 123 ends the held voices from oldest to newest, each on its output channel, and
    // is then passed on itself.
    EXPECT_EQ(rig.take(), (Events{noteOff(1, 62), noteOff(0, 70), controlChangeEvent(0, 123, 0)}));
}

TEST(DispatcherPipeTest, ChannelParametersReleaseOnlyOnAChange) {
    PipeRig rig(dispatcher(0x000F, CA_ROUND_ROBIN, -1));
    rig.processAll({noteOn(0, 60, 90), noteOn(0, 62, 90)});
    rig.take();
    rig.setParam(3, 1);  // channel 2 is already in the mask
    EXPECT_TRUE(rig.take().empty());
    // Parameter 3 is the bit for channel 2. Taking it out ends both notes even though they sound
    // on channels 0 and 1, and the mask goes from 0x000F to 0x000B.
    rig.setParam(3, 0);
    EXPECT_EQ(rig.take(), (Events{noteOff(0, 60), noteOff(1, 62)}));
    EXPECT_EQ(dispatcherGetChannelMask(rig.record), 0x000B);
    // A grace period set directly is limited to 1 to 65535, a wider range than a mapping reaches.
    rig.setParam(19, 0);
    EXPECT_EQ(rig.getParam(19), 1);
    rig.setParam(19, 70000);
    EXPECT_EQ(rig.getParam(19), 65535);
}

TEST(DispatcherPipeTest, GraceMappingSpansFourTicksToOneSecond) {
    PipeRig rig(makeDispatcherPipe());
    rig.ctx.image = nullptr;
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(19), 0));
    EXPECT_EQ(rig.getParam(19), 4);
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(19), 127));
    EXPECT_EQ(rig.getParam(19), 3125);
}

// ---- Micro scale ------------------------------------------------------------------

pipe_t microScale(uint16_t mask, uint8_t baseNote, float baseHz, uint8_t depth = 2) {
    // Note baseNote sounds at baseHz, and the other notes count scale steps from there. With depth
    // 2 the bend covers 200 cents each way, so one cent is about 41 of the 8192 bend steps.
    pipe_t p = makeMicroScalePipe(0, depth, mask);
    microScaleSetBaseNote(p, baseNote);
    microScaleSetBaseFrequency(p, baseHz);
    return p;
}

midi_event_t bend(uint8_t ch, uint16_t v) { return pitchBendEvent(ch, v); }

TEST(MicroScalePipeTest, EqualTemperamentGoesOutUnbentOnSuccessiveChannels) {
    PipeRig rig(microScale(0x0003, 69, 440.0f));
    rig.host.tunings[0] = tuningTable(12, 100.0f);
    rig.processAll({noteOn(0, 69, 100), noteOn(0, 81, 100)});
    // Note 81 is 12 steps of 100 cents above 69, exactly an octave, so both bends sit at the
    // centre, 8192. A bend goes out before its note so that the note starts in tune.
    EXPECT_EQ(rig.take(), (Events{bend(0, 8192), noteOn(0, 69, 100), bend(1, 8192), noteOn(1, 81, 100)}));
}

TEST(MicroScalePipeTest, QuarterStepsAreBentFromTheNearestNote) {
    PipeRig rig(microScale(0x0001, 60, 261.62558f));
    rig.host.tunings[0] = tuningTable(48, 25.0f);
    rig.process(noteOn(0, 61, 100));
    // Note 61 is one step, 25 cents, above the base. The nearest ordinary note is 60, and the bend
    // is 8192 + 8192 * 25 / 200 = 9216.
    EXPECT_EQ(rig.take(), (Events{bend(0, 9216), noteOn(0, 60, 100)}));
}

TEST(MicroScalePipeTest, NotesBelowTheBaseUseTheOctaveBelow) {
    PipeRig rig(microScale(0x0001, 60, 261.62558f));
    MicroTuningTable t = tuningTable(12, 100.0f);
    t.setCents(11, 1130.0f);  // step 11 sits 70 cents below the octave
    rig.host.tunings[0] = t;
    // One step below the base is step 11 of the octave below: 1130 - 1200 = -70 cents from note
    // 60, which lies nearest to 59.
    rig.process(noteOn(0, 59, 100));
    Events out = rig.take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(eventData1(out[1]), 59);
    // The bend travels as two groups of seven bits, the low one first.
    int b = eventData1(out[0]) | eventData2(out[0]) << 7;
    EXPECT_NEAR(b, 8192 + 1229, 1);  // 30 cents up from 59
}

TEST(MicroScalePipeTest, AThirdNoteStealsTheFirstVoice) {
    PipeRig rig(microScale(0x0003, 69, 440.0f));
    rig.host.tunings[0] = tuningTable(12, 100.0f);
    rig.processAll({noteOn(0, 60, 100), noteOn(0, 62, 100)});
    rig.take();
    rig.process(noteOn(0, 64, 100));
    EXPECT_EQ(rig.take(), (Events{noteOff(0, 60), noteOn(0, 64, 100)}));  // the bend stays 8192
    rig.process(noteOff(0, 64));
    EXPECT_EQ(rig.take(), (Events{noteOff(0, 64)}));
}

TEST(MicroScalePipeTest, PassesWhatItDoesNotOwn) {
    PipeRig rig(microScale(0x0003, 69, 440.0f));
    midi_event_t program = makeEvent(0x0C, 0xC0, 5, 0);
    rig.processAll({noteOn(0, 60, 100), noteOff(0, 61), bend(0, 100), program});
    // Without a tuning, notes pass on their own channel and get no voice. The incoming bend is
    // missing from the output, as this pipe uses bends for its tuning.
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100), noteOff(0, 61), program}));  // no tuning in the slot
    EXPECT_EQ(rig.st<MicroScaleState>().voices.count, 0);
}

TEST(MicroScalePipeTest, ReleasedChannelsBendBackToTheCentre) {
    PipeRig rig(microScale(0x0001, 60, 261.62558f));
    rig.host.tunings[0] = tuningTable(48, 25.0f);
    rig.process(noteOn(0, 61, 100));
    rig.take();
    rig.setParam(19, 62);  // a new base note ends every voice
    // The note-off names 60, the note that was sent, not the 61 that was played. The bend then
    // returns to the centre so that the channel is not left detuned.
    EXPECT_EQ(rig.take(), (Events{noteOff(0, 60), bend(0, 8192)}));
    // With base 62 the same key lies one step below the base, 25 cents under note 60, so 60 is
    // sent again with a bend below the centre.
    rig.process(noteOn(0, 61, 100));
    rig.take();
    rig.process(controlChangeEvent(0, 123, 0));
    EXPECT_EQ(rig.take(), (Events{bend(0, 8192), noteOff(0, 60), controlChangeEvent(0, 123, 0)}));
}

TEST(MicroScalePipeTest, ParametersAndTheirMappings) {
    PipeRig rig(microScale(0x0001, 60, 261.62558f));
    rig.ctx.image = nullptr;
    rig.setParam(2, 0);
    // The record stores the 0 as given, and the lower limit of 1 is applied when the parameter is
    // read.
    EXPECT_EQ(rig.record.bytes[3], 0);
    EXPECT_EQ(rig.getParam(2), 1);
    rig.setParam(5, 1);
    EXPECT_EQ(microScaleGetChannelMask(rig.record), 0x0005);
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(20), 127));
    EXPECT_NEAR(microScaleGetBaseFrequency(rig.record), 1000.0f, 0.01f);
    // A mapping answers false when it changes nothing, and here the bit for channel 0 was set from
    // the start.
    EXPECT_FALSE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(3), 100));  // channel 0 already used
}

}  // namespace
