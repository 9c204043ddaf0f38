// LFO source and modifier.
#include <gtest/gtest.h>

#include <cmath>

#include "TimedPipesTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/LFOPipes.h"
#include "engine/PipeFields.h"

using namespace engine;
using namespace timedtest;

namespace {

// The modifier starts as the default source record and only gets another type id, so both kinds
// are tested from the same settings.
pipe_t lfoModifier() {
    pipe_t p = makeLFOSourcePipe();
    pipeSetTypeId(p, PT_LFO_MODIFIER);
    return p;
}

// One second is 3125 ticks here. With a step of 0.0625 s that makes 16 steps, and 17 events at
// most when both ends of the second are counted.
TEST(LfoPipeTest, DefaultSourceTracesOneSineCyclePerSecond) {
    PipeRig rig(makeLFOSourcePipe());
    rig.advance(3125, 10);
    Events out = rig.take();
    ASSERT_GE(out.size(), 10u);
    EXPECT_LE(out.size(), 17u);  // at most one per 0.0625 s step
    int lo = 127, hi = 0;
    for (midi_event_t e : out) {
        EXPECT_EQ(eventByte(e, 0), 0xFB);
        EXPECT_EQ(eventStatus(e), 0xB0);
        EXPECT_EQ(eventData1(e), 3);
        lo = std::min<int>(lo, eventData2(e));
        hi = std::max<int>(hi, eventData2(e));
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 127);
    // Neighbouring events must differ because an unchanged value is not sent again. That is also
    // why the count above may fall short of one event per step.
    for (size_t i = 1; i < out.size(); ++i) EXPECT_NE(eventData2(out[i]), eventData2(out[i - 1]));
}

TEST(LfoPipeTest, WaveformValues) {
    struct Case {
        uint8_t waveform, depth, phaseByte;
        float phase;
        int expected;
    };
    // The output is centred on 8192 and one unit of depth is worth 128, so depth 32 swings by 4096
    // and depth 64 by 8192. Depth 127 swings by 16256: 8192 + 16256 passes 16383 and 8192 - 16256
    // falls below 0, so both ends clip. The saw has covered half its amplitude at phase 0.25,
    // hence 2048. Waveform 9 yields the plain centre value.
    const Case cases[] = {
        {2, 127, 0, 0.25f, 16383},                                       // the sine clips
        {2, 127, 0, 0.75f, 0},          {3, 64, 128, 0.0f, 0},           // square half a cycle on starts low
        {3, 32, 0, 0.0f, 8192 + 4096},  {5, 32, 0, 0.25f, 8192 + 4096},  // triangle peak
        {0, 32, 0, 0.25f, 8192 + 2048},                                  // rising saw
        {1, 32, 0, 0.25f, 8192 - 2048}, {9, 64, 0, 0.3f, 8192},
    };
    for (const Case& c : cases) {
        pipe_t p = makeLFOSourcePipe();
        lfoSetWaveform(p, c.waveform);
        lfoSetDepth(p, c.depth);
        lfoSetPhase(p, c.phaseByte);
        PipeRig rig(p);
        LfoState& s = rig.st<LfoState>();
        LFOPipe::setUp(s, rig.record);
        // The phase is written after setUp, so the wave is sampled at the case's own point and not
        // at the starting one.
        s.phase = c.phase;
        EXPECT_EQ(LFOPipe::waveValue(rig.ctx, s), c.expected) << int(c.waveform);
    }
}

TEST(LfoPipeTest, RandomWaveformStaysWithinTheAmplitudeAndRepeatsFromASeed) {
    pipe_t p = makeLFOSourcePipe();
    lfoSetWaveform(p, 6);
    lfoSetDepth(p, 20);
    // Two rigs built from the same record must draw the same sequence. Each round draws once from
    // both, which keeps them in step.
    PipeRig a(p), b(p);
    for (int i = 0; i < 500; ++i) {
        uint16_t v = LFOPipe::randomValue(a.ctx);
        // Depth 20 gives an amplitude of 2560, so values lie between 5632 and 10752, both
        // included.
        EXPECT_GE(v, 8192 - 20 * 128);
        EXPECT_LE(v, 8192 + 20 * 128);
        EXPECT_EQ(v, LFOPipe::randomValue(b.ctx));
    }
}

TEST(LfoPipeTest, OneShotStopsAfterOneCycle) {
    pipe_t p = makeLFOSourcePipe();
    lfoSetOneShot(p, true);
    PipeRig rig(p);
    // 3000 ticks are just short of the 3125-tick cycle, so the LFO still runs. The next 400 carry
    // it past the end.
    rig.advance(3000);
    EXPECT_TRUE(lfoGetStarted(rig.record));
    rig.advance(400);
    EXPECT_FALSE(lfoGetStarted(rig.record));
    // Events of the finished cycle are thrown away first, so the check below sees only what a
    // stopped LFO sends.
    rig.take();
    rig.advance(3125);
    EXPECT_TRUE(rig.take().empty());
}

TEST(LfoPipeTest, SyncedModifierSettlesOnTheIncomingClock) {
    pipe_t p = lfoModifier();
    lfoSetSyncToBpm(p, true);
    lfoSetRate(p, 24);
    PipeRig rig(p);
    auto runSecond = [&] {
        for (int i = 0; i < 24; ++i) {
            rig.process(CLOCK);
            rig.advance(i % 6 == 0 ? 131 : 130);  // 3125 ticks per 24 clocks
        }
    };
    // The first six rounds are a settling time in which the modifier can adapt to the clock. Only
    // the seventh is measured, as a difference, so an error made while settling does not count.
    for (int s = 0; s < 6; ++s) runSecond();
    float before = rig.st<LfoState>().clockTotal;
    runSecond();
    EXPECT_NEAR(rig.st<LfoState>().clockTotal - before, 24.0f, 1.5f);  // one cycle of 24 clocks
}

TEST(LfoPipeTest, SyncedRateZeroHoldsThePhase) {
    pipe_t p = lfoModifier();
    lfoSetSyncToBpm(p, true);
    lfoSetRate(p, 0);
    PipeRig rig(p);
    rig.process(CLOCK);
    rig.advance(3125);  // must return: no division by zero, no endless wrap
    EXPECT_TRUE(std::isfinite(rig.st<LfoState>().phase));
    EXPECT_EQ(rig.st<LfoState>().phase, 0.0f);
}

// Zero reached later, by an edit, must not throw away the phase the clock built up.
TEST(LfoPipeTest, SyncedRateSetToZeroKeepsThePhaseReached) {
    pipe_t p = lfoModifier();
    lfoSetSyncToBpm(p, true);
    lfoSetRate(p, 24);
    PipeRig rig(p);
    for (int i = 0; i < 12; ++i) {
        rig.process(CLOCK);
        rig.advance(130);
    }
    const float reached = rig.st<LfoState>().phase;
    // Without a phase above 0 the final comparison would also pass for code that resets the phase.
    ASSERT_GT(reached, 0.0f);
    rig.setParam(LFO_RATE, 0);
    ASSERT_EQ(rig.getParam(LFO_RATE), 0);
    rig.process(CLOCK);
    rig.advance(3125);
    // Exact equality is intended: neither the edit, the extra clock nor a whole second of ticks
    // may move the phase.
    EXPECT_EQ(rig.st<LfoState>().phase, reached);
}

// A mapping's own range can shape values past 127; the table of synced rates
// ends at 21 and must not be read beyond it.
TEST(LfoPipeTest, SyncedRateMappedFromValuesPast127TakesTheSlowestRate) {
    pipe_t p = makeLFOSourcePipe();
    lfoSetSyncToBpm(p, true);
    lfoSetRate(p, 24);
    PipeRig rig(p);
    // The shift puts the parameter number into the second byte of the mapping word that
    // applyMapping reads.
    const uint32_t rate = uint32_t(LFO_RATE) << 8;
    for (uint8_t value : {uint8_t(127), uint8_t(128), uint8_t(200), uint8_t(255)}) {
        // The rate goes back to 24 each round, otherwise the 1536 left by the round before would
        // hide a value that had no effect.
        lfoSetRate(rig.record, 24);
        EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, rate, value)) << int(value);
        EXPECT_EQ(lfoGetRate(rig.record), 1536) << int(value);
    }
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, rate, 0));
    EXPECT_EQ(lfoGetRate(rig.record), 2);
}

TEST(LfoPipeTest, ModifierInInputModeOffsetsIncomingControllers) {
    pipe_t p = lfoModifier();
    lfoSetMode(p, 2);
    lfoSetWaveform(p, 3);  // square: +A for the first half cycle
    lfoSetDepth(p, 8);     // A = 1024 = 8 in 7 bits
    PipeRig rig(p);
    // 200 ticks lie well inside the first half of the 3125-tick cycle, so the square is still high
    // and 50 becomes 58.
    rig.advance(200);
    EXPECT_TRUE(rig.take().empty());  // nothing from the tick in this mode
    rig.process(controlChangeEvent(0, 3, 50));
    EXPECT_EQ(rig.take(), (Events{makeEvent(0xFB, 0xB0, 3, 58)}));
    // The same controller on channel 2 is not the one being modulated and must come out unchanged.
    midi_event_t other = controlChangeEvent(2, 3, 50);
    rig.process(other);
    EXPECT_EQ(rig.take(), (Events{other}));
}

TEST(LfoPipeTest, FourteenBitOutputNeedsARoomForTheFineController) {
    // The fine part goes to the controller 32 above the coarse one. For 10 that is 42, while 100
    // would need 132, which is no controller number, so only the coarse part is sent.
    for (uint8_t cc : {10, 100}) {
        pipe_t p = makeLFOSourcePipe();
        lfoSet14Bit(p, true);
        lfoSetCC(p, cc);
        PipeRig rig(p);
        rig.advance(600);
        Events out = rig.take();
        ASSERT_FALSE(out.empty());
        bool fine = false;
        for (midi_event_t e : out) fine = fine || eventData1(e) == cc + 32;
        EXPECT_EQ(fine, cc + 32 < 128) << int(cc);
    }
}

TEST(LfoPipeTest, NotesRestartAndTransportStartsAndStops) {
    pipe_t p = lfoModifier();
    lfoSetRetrigger(p, 2);
    lfoSetStartOnSysCommon(p, true);
    PipeRig rig(p);
    rig.advance(1000);
    EXPECT_TRUE(rig.process(noteOn(0, 60, 100)));  // first held note restarts
    EXPECT_EQ(rig.st<LfoState>().phase, 0.0f);
    rig.advance(1000);
    // Note 60 is still held, so the second note is not a first one and does not restart the cycle.
    EXPECT_FALSE(rig.process(noteOn(0, 64, 100)));
    EXPECT_TRUE(rig.process(STOP));
    EXPECT_FALSE(lfoGetStarted(rig.record));
    EXPECT_TRUE(rig.process(START));
    EXPECT_TRUE(lfoGetStarted(rig.record));
}

TEST(LfoPipeTest, ParametersSkipEqualValuesAndMapThroughTheirCurves) {
    PipeRig rig(makeLFOSourcePipe());
    // The context has no image, so the calls below must manage with the record alone.
    rig.ctx.image = nullptr;
    rig.setParam(LFO_SYNC, 1);
    // Turning sync on also replaces the rate, since synced and free rates use different scales,
    // and leaves the LFO stopped.
    EXPECT_EQ(lfoGetRate(rig.record), 96);
    EXPECT_FALSE(lfoGetStarted(rig.record));
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(LFO_RATE), 127));
    EXPECT_EQ(lfoGetRate(rig.record), 1536);
    rig.setParam(LFO_SYNC, 0);
    // The same mapped value 127 gives 1536 while synced and 30720 when free, so the sync setting
    // has to be in place before the rate is mapped.
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(LFO_RATE), 127));
    EXPECT_EQ(lfoGetRate(rig.record), 30720);
    EXPECT_TRUE(rig.pipe().applyMapping(rig.ctx, nullptr, 1, 0, mappingWord1(LFO_RESTART), 0));
    EXPECT_TRUE(lfoGetStarted(rig.record));
    // Restart acts as a trigger: even a mapped 0 fires it, and reading it back gives 0.
    EXPECT_EQ(rig.getParam(LFO_RESTART), 0);
}

}  // namespace
