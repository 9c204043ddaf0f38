// Clock generator, tempo divider, tempo delay and sync shift.
#include <gtest/gtest.h>

#include "TimedPipesTestKit.h"
#include "engine/BPMPipe.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/TempoPipes.h"

using namespace engine;
using namespace timedtest;

namespace {

// ---- Clock generator ----------------------------------------------------------

pipe_t runningBpm(uint16_t tempo = 3840, uint8_t beat = 2) {
    // Tempo is kept in 1/32 BPM, so 3840 is 120 BPM. The beat is a whole note halved that many
    // times: 2 is a quarter note of 24 clocks, which gives 48 clocks per second at this tempo.
    pipe_t p = makeBPMPipe(true);
    bpmSetTempo(p, tempo);
    bpmSetBeatDuration(p, beat);
    return p;
}

// Starts the generator and lets its first tick send the clock it owes at once.
void prime(PipeRig& rig) {
    // Removes the first clock from the output, so the callers count from a full period. A failing
    // ASSERT_EQ returns from this helper alone; the calling test goes on.
    rig.advance(0);
    rig.pipe().tick(rig.ctx, 0);
    ASSERT_EQ(rig.take(), (Events{CLOCK}));
}

// The number of clocks must not depend on how coarsely time is fed in. At beat 0 a clock is due
// about every 16.3 ticks, so one step of 255 ticks has to send some 15 of them, and the remainders
// must carry over from tick to tick.
TEST(BpmPipeTest, ClocksPerSecondFollowTempoAndBeatDuration) {
    struct Case {
        uint8_t beat;
        int clocks;
    };
    for (const Case& c : {Case{2, 48}, Case{0, 192}, Case{4, 12}}) {
        for (uint32_t step : {1u, 7u, 255u}) {
            PipeRig rig(runningBpm(3840, c.beat));
            prime(rig);
            rig.advance(3125, step);
            EXPECT_EQ(countStatus(rig.take(), 0xF8), c.clocks) << int(c.beat) << " / " << step;
        }
    }
    // One clock takes 3125 / 48 = 65.104 ticks. The period holds this in units of 1/524288 tick:
    // 65.104 * 524288 is about 34133333. The fraction is what keeps the rate exact over a long
    // run.
    EXPECT_EQ(BPMPipe::periodFor(3840, 2), 34133333u);
}

TEST(BpmPipeTest, StartSendsAClockAtOnce) {
    PipeRig rig(runningBpm());
    prime(rig);
    // Thirty ticks are less than half of the 65 between two clocks, so the next clock is not due
    // yet. After START it comes with the very next tick and not after the remaining 35.
    rig.advance(30);
    rig.take();
    EXPECT_TRUE(rig.process(START));
    EXPECT_EQ(rig.take(), (Events{START}));
    rig.pipe().tick(rig.ctx, 1);
    EXPECT_EQ(rig.take(), (Events{CLOCK}));
}

TEST(BpmPipeTest, ASourceFollowsOnlyThePortsOfItsMask) {
    pipe_t p = makeBPMPipe(false);
    bpmSetStarted(p, false);
    // Bit n of the mask stands for cable n, so 0x0002 lets in cable 1 and shuts out cable 0.
    bpmSetPortMask(p, 0x0002);
    PipeRig rig(p);
    // The cast holds because a BPM pipe made with false is a source. It is driven through clock()
    // here, while the modifier further down gets its START through process().
    const auto& gen = static_cast<const GeneratorPipe&>(rig.pipe());
    EXPECT_FALSE(gen.clock(rig.ctx, START));  // cable 0
    EXPECT_FALSE(bpmGetStarted(rig.record));
    EXPECT_TRUE(gen.clock(rig.ctx, eventWithCable(START, 1)));
    EXPECT_TRUE(bpmGetStarted(rig.record));
    // The same Start on a modifier starts it, whatever the cable.
    pipe_t m = makeBPMPipe(true);
    bpmSetStarted(m, false);
    PipeRig mod(m);
    EXPECT_TRUE(mod.process(START));
    EXPECT_TRUE(bpmGetStarted(mod.record));
}

TEST(BpmPipeTest, TapTempoSetsTheTempoAndStartsOneBeatLater) {
    pipe_t p = runningBpm();
    bpmSetStarted(p, false);
    PipeRig rig(p);
    // Four taps, as many as the default measure has beats, give three intervals of 1562 ticks.
    // That is 499.84 ms per beat or 120.04 BPM, and times 32 it becomes 3841.
    for (int i = 0; i < 4; ++i) {
        if (i) rig.advance(1562);
        rig.setParam(BPM_TAP, 1);
    }
    EXPECT_EQ(bpmGetTempo(rig.record), 3841);
    // The generator does not start on the last tap but counts down one more beat, so that START
    // falls where the next tap would have been. The ticks below stop 12 short of it and then go
    // one by one.
    EXPECT_EQ(rig.st<BpmState>().countdown, 1562u);
    rig.advance(1550);
    EXPECT_TRUE(rig.take().empty());
    rig.advance(12, 1);
    EXPECT_EQ(rig.take(), (Events{START, CLOCK}));
    EXPECT_TRUE(bpmGetStarted(rig.record));
}

TEST(BpmPipeTest, TapsMoreThanThreeSecondsApartStartANewSeries) {
    pipe_t p = runningBpm();
    // With two beats to the measure, a second tap in time would already set the tempo. But 9400
    // ticks are 3.008 seconds, so it counts as the first tap of a new series and the tempo stays.
    bpmSetMeasureLength(p, 2);
    bpmSetStarted(p, false);
    PipeRig rig(p);
    rig.setParam(BPM_TAP, 1);
    rig.advance(9400);
    rig.setParam(BPM_TAP, 1);
    EXPECT_EQ(bpmGetTempo(rig.record), 3840);
    EXPECT_EQ(rig.st<BpmState>().taps.size(), 1);
}

TEST(BpmPipeTest, TapsWithinOneTimeReadingChangeNothing) {
    pipe_t p = runningBpm();
    PipeRig rig(p);
    rig.setParam(BPM_TAP, 1);
    rig.setParam(BPM_TAP, 1);  // same host time: no interval to divide by
    EXPECT_EQ(bpmGetTempo(rig.record), 3840);
}

TEST(BpmPipeTest, TempoZeroAndVerySlowTemposKeepTicking) {
    for (uint16_t tempo : {0, 1, 3}) {
        PipeRig rig(runningBpm(tempo, 4));
        prime(rig);
        // At tempo 3 and beat 4 a clock is due about every 333333 ticks, far more than the 20000
        // run here, so none may come. In the period's units that is about 1.7e11, which needs more
        // than 32 bits.
        rig.advance(20000, 255);  // no division by zero, no wrapped period that clocks wildly
        EXPECT_EQ(countStatus(rig.take(), 0xF8), 0) << tempo;
        EXPECT_GT(rig.st<BpmState>().getPeriod(), 0xFFFFFFFFull) << tempo;
    }
}

TEST(BpmPipeTest, NudgeFasterShortensThePeriodWhileHeld) {
    PipeRig rig(runningBpm());
    prime(rig);
    rig.setParam(BPM_NUDGE_FASTER, 1);
    rig.advance(3125);
    int faster = countStatus(rig.take(), 0xF8);
    // 53 or 54 clocks instead of 48 fit a period shortened by a tenth: 48 / 0.9 is 53.3. Setting
    // the parameter back to 0 is the release of the button.
    EXPECT_GE(faster, 53);
    EXPECT_LE(faster, 54);
    rig.setParam(BPM_NUDGE_FASTER, 0);
    rig.advance(3125);
    // The period under way at the release can push one clock into or out of this second, hence the
    // tolerance of 1.
    EXPECT_NEAR(countStatus(rig.take(), 0xF8), 48, 1);
}

TEST(BpmPipeTest, ButtonMappingsFollowTheirMessageKind) {
    pipe_t p = runningBpm();
    bpmSetStarted(p, false);
    PipeRig rig(p);
    rig.ctx.image = nullptr;
    const IPipe& pipe = rig.pipe();
    // With kind 0 the value decides: 100 leaves the generator stopped and 127 starts it. With kind
    // 1, used for the stop below, even the value 1 acts. The call returns true for the 100 as
    // well, so true does not mean that the generator started.
    EXPECT_TRUE(pipe.applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(BPM_START, 0), 100));
    EXPECT_FALSE(bpmGetStarted(rig.record));
    EXPECT_TRUE(pipe.applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(BPM_START, 0), 127));
    EXPECT_TRUE(bpmGetStarted(rig.record));
    EXPECT_EQ(rig.take(), (Events{START}));
    EXPECT_TRUE(pipe.applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(BPM_STOP, 1), 1));  // any note-on
    EXPECT_FALSE(bpmGetStarted(rig.record));
    EXPECT_TRUE(pipe.applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(BPM_TEMPO), 46));
    // Each mapping step is 64 units or 2 BPM, counted from 30 BPM: 46 * 64 + 960 is 3904, which is
    // 122 BPM.
    EXPECT_EQ(bpmGetTempo(rig.record), 46 * 64 + 960);
    // Held nudges change the state, not the record.
    EXPECT_FALSE(pipe.applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(BPM_NUDGE_SLOWER), 100));
    EXPECT_EQ(rig.st<BpmState>().nudge, 2);
}

// ---- Tempo divider and delay ----------------------------------------------------

std::vector<bool> clocksThrough(PipeRig& rig, const Events& in) {
    // Gives one entry for each event fed in, true if anything at all came out for it. A START in
    // the input therefore has its own entry among the clocks.
    std::vector<bool> passed;
    for (midi_event_t e : in) {
        rig.process(e);
        passed.push_back(!rig.take().empty());
    }
    return passed;
}

TEST(TempoDividerPipeTest, LetsEveryNthClockThrough) {
    PipeRig rig(makeTempoDividerPipe(3));
    EXPECT_EQ(clocksThrough(rig, {CLOCK, CLOCK, CLOCK, CLOCK, CLOCK, CLOCK}),
              (std::vector<bool>{false, false, true, false, false, true}));
    // One clock is already counted when START arrives. START sets the count back, so the third
    // clock after it passes; without that it would be the second.
    EXPECT_EQ(clocksThrough(rig, {CLOCK, START, CLOCK, CLOCK, CLOCK}),
              (std::vector<bool>{false, true, false, false, true}));
    PipeRig one(makeTempoDividerPipe(1));
    EXPECT_EQ(clocksThrough(one, {CLOCK, CLOCK}), (std::vector<bool>{true, true}));
    // A divider of 0 would never let a clock through or would divide by zero, so it is raised to
    // 1.
    one.setParam(1, 0);
    EXPECT_EQ(one.getParam(1), 1);
}

TEST(TempoDelayPipeTest, PositiveDelayHoldsClocksAfterStart) {
    PipeRig rig(makeTempoDelayPipe(2));
    EXPECT_EQ(clocksThrough(rig, {START, CLOCK, CLOCK, CLOCK}), (std::vector<bool>{true, false, false, true}));
}

TEST(TempoDelayPipeTest, NegativeDelayAddsClocksAfterStart) {
    // The delay is signed but travels as 16 bits, so -2 is handed over as 65534. A negative delay
    // moves the receiver ahead by sending the extra clocks right behind START.
    PipeRig rig(makeTempoDelayPipe(uint16_t(-2)));
    rig.process(START);
    EXPECT_EQ(rig.take(), (Events{START, CLOCK, CLOCK}));
    rig.process(CLOCK);
    EXPECT_EQ(rig.take(), (Events{CLOCK}));
}

TEST(TempoDelayPipeTest, ChangingTheDelayWhileRunning) {
    PipeRig rig(makeTempoDelayPipe(2));
    rig.process(START);
    rig.take();
    rig.setParam(1, 0);  // two clocks still held: the count is cleared, nothing goes out
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(clocksThrough(rig, {CLOCK}), (std::vector<bool>{true}));
    // Going from 0 to -1 while running owes the receiver one clock, which is sent at once and not
    // held until the next START.
    rig.setParam(1, -1);
    EXPECT_EQ(rig.take(), (Events{CLOCK}));
    EXPECT_EQ(rig.getParam(1), -1);
}

TEST(TempoDelayPipeTest, ALeftOverNegativeCountNeverSwallowsClocks) {
    PipeRig rig(makeTempoDelayPipe(uint16_t(-2)));
    rig.process(START);
    rig.take();
    // Made positive while bypassed, the count stays negative.
    rig.record.type |= PIPE_BYPASS_BIT;
    rig.setParam(1, 0);
    rig.record.type &= uint8_t(~PIPE_BYPASS_BIT);
    // Makes sure the negative count really is left over, as otherwise the clocks below would pass
    // for the wrong reason.
    EXPECT_LT(rig.st<TempoDelayState>().count, 0);
    EXPECT_EQ(clocksThrough(rig, {CLOCK, CLOCK, CLOCK}), (std::vector<bool>{true, true, true}));
}

// ---- Sync shift ---------------------------------------------------------------------

pipe_t syncShift(uint16_t delay) {
    pipe_t p = makeSyncShiftMsPipe();
    syncShiftMsSetDelay(p, delay);
    return p;
}

TEST(SyncShiftTest, DelaysTransportByItsTimeAndPassesNotes) {
    PipeRig rig(syncShift(3125));
    // With START taken at 1000 and a delay of 3125 ticks, it is due at 4125: still held after 3124
    // ticks and sent on the next. Notes do not enter the queue, so they overtake it.
    rig.host.ticks = 1000;
    rig.process(START);
    rig.process(noteOn(0, 60, 100));
    EXPECT_EQ(rig.take(), (Events{noteOn(0, 60, 100)}));
    rig.advance(3124, 1);
    EXPECT_TRUE(rig.take().empty());
    rig.advance(1, 1);
    EXPECT_EQ(rig.take(), (Events{START}));
}

TEST(SyncShiftTest, AFullQueueDropsFurtherClocks) {
    PipeRig rig(syncShift(100));
    for (int i = 0; i < 140; ++i) rig.process(CLOCK);
    // The queue has room for 137 entries, so three of the 140 clocks are lost. The rest all go out
    // in the one tick that makes them due.
    EXPECT_EQ(rig.st<SyncShiftRing>().size(), 137);
    rig.advance(100, 100);
    EXPECT_EQ(countStatus(rig.take(), 0xF8), 137);
}

TEST(SyncShiftTest, AnEntryDueJustBeforeTheTimeBaseWrapsGoesOutAfterIt) {
    PipeRig rig(syncShift(100));
    // Time is kept modulo 8192, so tick 8197 reads as 5. Compared directly, 5 looks earlier than
    // 8190 and the STOP would wait almost a full round. The difference modulo 8192 is 7, which
    // means overdue by 7 ticks.
    rig.host.ticks = 8190 - 100;
    rig.process(STOP);          // due at 13-bit time 8190
    rig.host.ticks = 8192 + 5;  // the first tick comes after the 13-bit wrap
    rig.pipe().tick(rig.ctx, 0);
    EXPECT_EQ(rig.take(), (Events{STOP}));
}

TEST(SyncShiftTest, BypassSendsQueuedTransportAndDropsClocks) {
    PipeRig rig(syncShift(1000));
    rig.processAll({CLOCK, STOP, CLOCK, rt(0xFE)});
    rig.setParam(0, 1);
    // A lost STOP would leave the receiver running, so it is sent early when the pipe is bypassed.
    // The clocks and the Active Sensing byte (0xFE) are dropped, as a burst of late clocks would
    // upset the tempo.
    EXPECT_EQ(rig.take(), (Events{STOP}));
    EXPECT_TRUE(rig.st<SyncShiftRing>().isEmpty());
}

TEST(SyncShiftTest, ShorteningTheDelaySendsWhatIsNowDue) {
    PipeRig rig(syncShift(1000));
    rig.process(START);
    rig.advance(500, 100);
    rig.process(STOP);
    // Queued entries follow the new delay, counted from when they arrived. The Start has waited
    // 500 ticks, longer than 400, and leaves within this call.
    rig.setParam(1, 400);  // the Start is now overdue, the Stop due in 400
    EXPECT_EQ(rig.take(), (Events{START}));
    rig.advance(400, 100);
    EXPECT_EQ(rig.take(), (Events{STOP}));
    rig.ctx.image = nullptr;
    // The largest mapping value gives 3125 ticks, which is one second.
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(1), 127));
    EXPECT_EQ(rig.getParam(1), 3125);
}

}  // namespace
