// The timed and allocating pipes inside running pipelines: events enter through
// the runner's input, time passes through its tick with the host's clock
// moving along, and what leaves the Output pipes is checked.
#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/ArpPipes.h"
#include "engine/BPMPipe.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"

using namespace testkit;

namespace {

// Runs whole pipelines in simulated time. A test adds pipes through rig.builder, calls
// rig.start(), then feeds messages with rig.input() and time with advance(). One tick is 0.32 ms,
// so 3125 ticks make one second.
class TimedRunnerTest : public ::testing::Test {
protected:
    Rig rig;
    Xoshiro128StarStarRNG random;
    uint32_t clock = 0;  // ticks since the start

    void SetUp() override {
        // A fixed state makes the random draws the same in every run.
        const uint32_t words[4] = {1, 2, 3, 4};
        random.setState(words);
        rig.host.random = &random;
    }
    // Moves the host's clocks on by n ticks, ticking the runner in steps.
    Events advance(uint32_t n, uint32_t step = 50) {
        Events all;
        while (n > 0) {
            uint32_t d = n < step ? n : step;
            // The host's clocks move before rig.tick(), so a pipe that reads them during the tick
            // sees the time at the end of the step. Both are cut to 16 bits and wrap, while clock
            // keeps the longer count. The last step may be shorter: 120 ticks go as 50, 50 and 20.
            clock += d;
            rig.host.ticks = uint16_t(clock);
            // A tick is 8/25 ms, so 3125 ticks give 1000. The product is taken in 64 bits because
            // it would overflow 32 bits from 2^29 ticks on.
            rig.host.ms = uint16_t(uint64_t(clock) * 8 / 25);
            Events got = rig.tick(d);
            all.insert(all.end(), got.begin(), got.end());
            n -= d;
        }
        return all;
    }
    static int count(const Events& events, uint8_t status) {
        int n = 0;
        for (midi_event_t e : events) n += eventStatus(e) == status;
        return n;
    }
};

TEST_F(TimedRunnerTest, ASourceClockRunsAtItsTempoAndFollowsItsPorts) {
    pipe_t bpm = makeBPMPipe(false);
    bpmSetStarted(bpm, false);
    // Bit n of the mask stands for port n, so 0x0002 lets port 1 control the clock and shuts out
    // port 0.
    bpmSetPortMask(bpm, 0x0002);
    const pipe_id_t id = rig.builder.add(0, bpm).appendOutput(4).id();
    (void)id;
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_TRUE(advance(3125).empty());
    rig.input(rt(0, 0xFA));  // port 0 is not in the mask
    EXPECT_TRUE(advance(3125).empty());
    rig.input(rt(1, 0xFA));
    Events out = advance(3125);
    EXPECT_EQ(count(out, 0xF8), 48);  // one at once, then 24 per quarter note at 120 BPM
    for (midi_event_t e : out) EXPECT_EQ(eventCable(e), 4);
    rig.input(rt(1, 0xFC));
    // 1000 ticks are 320 ms, in which a running clock would have sent about 15 more messages.
    EXPECT_TRUE(advance(1000).empty());
}

TEST_F(TimedRunnerTest, ButtonsOfTheClockSendTransportDownThePipeline) {
    pipe_t bpm = makeBPMPipe(false);
    bpmSetStarted(bpm, false);
    const pipe_id_t id = rig.builder.add(0, bpm).id();
    rig.builder.add(id, makeOutputPipe(2));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_EQ(rig.setParam(id, BPM_START, 1), (Events{rt(2, 0xFA)}));
    // The start message leaves with the parameter change itself, but the first clock waits for the
    // next tick.
    EXPECT_EQ(advance(1, 1), (Events{rt(2, 0xF8)}));
    EXPECT_EQ(rig.setParam(id, BPM_STOP, 1), (Events{rt(2, 0xFC)}));
    EXPECT_FALSE(bpmGetStarted(rig.rec(id)));
}

TEST_F(TimedRunnerTest, AnLfoSourceSendsItsControllerOutOfItsPort) {
    ASSERT_TRUE(rig.builder.addLFOSource().appendOutput(3));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    Events out = advance(3125);
    // Without this lower bound the loop below would also pass on an empty output.
    ASSERT_GE(out.size(), 10u);
    for (midi_event_t e : out) {
        EXPECT_EQ(eventCable(e), 3);
        EXPECT_EQ(eventStatus(e), 0xB0);
        EXPECT_EQ(eventData1(e), 3);
    }
}

TEST_F(TimedRunnerTest, TheArpeggiatorPlaysOnTheIncomingClock) {
    pipe_t a = makeArpeggiatorPipe();
    // Six clocks to a step turn the 24 clocks below into four steps. The octave range of 1 repeats
    // the chord once, 12 semitones up: 60, 64, then 72, 76.
    noteRepeaterSetTimeDivision(a, 6);
    arpeggiatorSetOctaveRange(a, 1);
    rig.builder.addInput(0).append(a).appendOutput(1);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_TRUE(rig.input({on(0, 0, 60, 100), on(0, 0, 64, 100)}).empty());
    std::vector<int> notes;
    for (int i = 0; i < 24; ++i) {
        for (midi_event_t e : rig.input(rt(0, 0xF8)))
            if (isNoteOn(e)) notes.push_back(eventData1(e));
        advance(20);
    }
    EXPECT_EQ(notes, (std::vector<int>{60, 64, 72, 76}));
}

TEST_F(TimedRunnerTest, SyncShiftHoldsTransportForItsTime) {
    pipe_t s = makeSyncShiftMsPipe();
    // The delay counts ticks, whatever the setter's name suggests: 313 ticks are about 100 ms. The
    // start is still held after 312 single ticks and leaves on the next one, while a note passes
    // at once.
    syncShiftMsSetDelay(s, 313);
    rig.builder.addInput(0).append(s).appendOutput(0);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_TRUE(rig.input(rt(0, 0xFA)).empty());
    EXPECT_EQ(rig.input(on(0, 0, 60, 100)), (Events{on(0, 0, 60, 100)}));
    EXPECT_TRUE(advance(312, 1).empty());
    EXPECT_EQ(advance(1, 1), (Events{rt(0, 0xFA)}));
}

TEST_F(TimedRunnerTest, DelayEchoesLeaveThroughTheOutput) {
    pipe_t d = makeDelayPipe();
    delaySetSync(d, false);
    delaySetDelayTime(d, 781);
    delaySetRepetitions(d, 2);
    rig.builder.addInput(0).append(d).appendOutput(5);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_EQ(rig.input(on(0, 0, 60, 100)), (Events{on(5, 0, 60, 100)}));
    advance(300);
    EXPECT_EQ(rig.input(off(0, 0, 60)).size(), 1u);
    // Together with the 300 ticks above this reaches tick 2743 after the note-on. A third echo
    // would be due at 3 * 781 = 2343, so it would be counted here.
    Events out = advance(781 * 3 + 100, 25);
    int echoes = 0;
    for (midi_event_t e : out) {
        EXPECT_EQ(eventCable(e), 5);
        echoes += isNoteOn(e);
    }
    EXPECT_EQ(echoes, 2);
}

TEST_F(TimedRunnerTest, TheDispatcherSendsAHeldChordWhenItsGraceRunsOut) {
    pipe_t d = makeDispatcherPipe();
    dispatcherSetChannelMask(d, 0x000F);
    dispatcherSetAlgorithm(d, 4);
    dispatcherSetChordGracePeriod(d, 100);
    rig.builder.addInput(0).append(d).appendOutput(0);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_TRUE(rig.input({on(0, 0, 67, 90), on(0, 0, 60, 90)}).empty());
    // The notes went in as 67, 60 but leave in order of pitch, the lower one on the first channel
    // of the mask.
    EXPECT_EQ(advance(100, 10), (Events{on(0, 0, 60, 90), on(0, 1, 67, 90)}));
}

TEST_F(TimedRunnerTest, NoteLengthEndsNotesFromTheTick) {
    pipe_t n = makeNoteLengthPipe();
    noteLengthSetSync(n, false);
    // The length is in milliseconds: 100 ms are 312.5 ticks. With this gate the note keeps about
    // its full length, so it still sounds at tick 300 and has ended by tick 320 (102.4 ms).
    noteLengthSetLength(n, 100);
    noteLengthSetGate(n, 128);
    rig.builder.addInput(0).append(n).appendOutput(0);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_EQ(rig.input(on(0, 0, 60, 100)), (Events{on(0, 0, 60, 100)}));
    EXPECT_TRUE(advance(300, 10).empty());  // 96 ms
    Events out = advance(20, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(isNoteOff(out[0]));
    EXPECT_EQ(eventCable(out[0]), 0);
}

}  // namespace
