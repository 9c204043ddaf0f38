/*
 * Checks the event streams of the CC bank, the CC pipe and the RPN/NRPN pipes by sending in events
 * or parameter edits and comparing the exact list that comes out. Small record builders prepare a
 * pipe, which then runs alone, between an input and an output, or in a full rig with ports. Rigs
 * must be started before they take events or edits, and mappings are added after the start.
 * Expectations within a test build on each other, because the pipes remember values, owners and
 * selections from earlier calls, so reordering the steps changes the results.
 */
#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/CCPipes.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"

using namespace testkit;

namespace {

// Live parameter index of part (0 coarse, 1 fine, 2 whole) of a channel.
int live(uint8_t channel, int part) { return 20 + 3 * channel + part; }

// ---- CC bank --------------------------------------------------------------

struct BankRig {
    // Builds input port 0, the bank sending on channel 2, and output port 1, then starts it. The
    // result is kept in a field because a fatal gtest assertion cannot be used in a constructor;
    // tests assert it before going on.
    explicit BankRig(uint8_t mode) {
        pipe_t bank = makeCCBankPipe(false);
        ccBankSetMode(bank, mode);
        ccBankSetChannel(bank, 2);
        id = rig.builder.add(0, bank).id();
        rig.builder.add(id, makeOutputPipe(1));
        rig.builder.addInput(0);
        started = rig.start() == MidiPipeline::OK;
    }
    // Needs the id stored by the constructor. The tests treat a result of 0 as a mapping that was
    // not added.
    uint16_t map(uint8_t controller, int param) {
        return rig.mappings.addMapping(id, controller, 0, 0, uint8_t(param), MM_SCALE, MK_MAP_CC, false);
    }
    Rig rig;
    pipe_id_t id = 0;
    bool started = false;
};

TEST(CCBank, ImmediateModeSendsEveryMappedChange) {
    BankRig b(1);
    ASSERT_TRUE(b.started);
    ASSERT_NE(b.map(20, CCBANK_PARAM_FIRST_VALUE + 1), 0);
    // The repeated 90 is sent again, since a mapped controller in this mode is not filtered for
    // changes. Slot 1 sends controller 1, and the mapped controller 20 itself does not reach the
    // output.
    EXPECT_EQ(b.rig.input({cc(0, 0, 20, 5), cc(0, 0, 20, 90), cc(0, 0, 20, 90)}),
              (Events{cc(1, 2, 1, 5), cc(1, 2, 1, 90), cc(1, 2, 1, 90)}));
    // An edit, unlike a mapped controller, is silent when the value stays the same.
    EXPECT_EQ(b.rig.setParam(b.id, CCBANK_PARAM_FIRST_VALUE + 1, 90), Events{});
    EXPECT_EQ(b.rig.setParam(b.id, CCBANK_PARAM_FIRST_VALUE + 1, 91), (Events{cc(1, 2, 1, 91)}));
}

TEST(CCBank, TakeoverWaitsUntilAnotherControllerCrossesTheValue) {
    BankRig b(0);
    ASSERT_TRUE(b.started);
    ASSERT_NE(b.map(20, CCBANK_PARAM_FIRST_VALUE), 0);  // A
    ASSERT_NE(b.map(21, CCBANK_PARAM_FIRST_VALUE), 0);  // B
    // Nobody owns the value yet, so A takes it at once without having to cross anything.
    EXPECT_EQ(b.rig.input(cc(0, 0, 20, 100)), (Events{cc(1, 2, 0, 100)}));
    EXPECT_TRUE(b.rig.input(cc(0, 0, 21, 20)).empty());
    EXPECT_TRUE(b.rig.input(cc(0, 0, 21, 60)).empty());
    // B moved from 60 to 110 and so crossed the current 100, which makes it the new owner. The
    // earlier 20 and 60 both lay below 100 and were swallowed.
    EXPECT_EQ(b.rig.input(cc(0, 0, 21, 110)), (Events{cc(1, 2, 0, 110)}));
    // A now has to cross 110 coming from its last value, 100.
    EXPECT_TRUE(b.rig.input(cc(0, 0, 20, 105)).empty());
    EXPECT_EQ(b.rig.input(cc(0, 0, 20, 115)), (Events{cc(1, 2, 0, 115)}));
    // An edit always wins and resets the owner.
    EXPECT_EQ(b.rig.setParam(b.id, CCBANK_PARAM_FIRST_VALUE, 10), (Events{cc(1, 2, 0, 10)}));
    // With no owner after the edit, B is accepted directly, although going from 110 to 30 never
    // crosses the value 10.
    EXPECT_EQ(b.rig.input(cc(0, 0, 21, 30)), (Events{cc(1, 2, 0, 30)}));
}

TEST(CCBank, ParametersAndPassingEvents) {
    SinglePipe p(makeCCBankPipe(true));
    EXPECT_EQ(p.run({N(0, 1, 2), C(3, 4, 5)}), (Events{N(0, 1, 2), C(3, 4, 5)}));
    // Mode 2 is out of range and reads back as 0.
    p.set(CCBANK_PARAM_MODE, 2);
    EXPECT_EQ(p.get(CCBANK_PARAM_MODE), 0);
    p.set(CCBANK_PARAM_MODE, 1);
    EXPECT_EQ(p.get(CCBANK_PARAM_MODE), 1);
    p.set(CCBANK_PARAM_FIRST_CC + 7, 0xFF);
    EXPECT_EQ(p.get(CCBANK_PARAM_FIRST_CC + 7), 0x7F);
    EXPECT_TRUE(ccBankGetModifier(p.pipe));  // slot 5 shares byte 3 with the modifier bit
    // Writing the controller number of slot 5 must leave the modifier bit in the same byte
    // untouched.
    p.set(CCBANK_PARAM_FIRST_CC + 5, 9);
    EXPECT_TRUE(ccBankGetModifier(p.pipe));
    // Values are cut to seven bits, so 200 is sent and stored as 72.
    EXPECT_EQ(p.set(CCBANK_PARAM_FIRST_VALUE + 3, 200), (Events{controlChangeEvent(0, 3, 200 & 0x7F)}));
    EXPECT_EQ(p.get(CCBANK_PARAM_FIRST_VALUE + 3), 200 & 0x7F);
    // Mapped values are scaled over the parameter's range: 127 gives the highest channel, 15.
    EXPECT_TRUE(p.map(CCBANK_PARAM_CHANNEL, 127));
    EXPECT_EQ(p.get(CCBANK_PARAM_CHANNEL), 15);
    // Slot values live in the state and not in the record, so without a state the 72 set above
    // reads as 0.
    p.ctx.state = nullptr;
    EXPECT_EQ(p.get(CCBANK_PARAM_FIRST_VALUE + 3), 0);
}

// ---- CC pipe --------------------------------------------------------------

pipe_t ccPipe(uint8_t resolution, uint16_t from, uint16_t to, uint8_t channel = 1) {
    // Bounds are given in the unit of the resolution: coarse-only values are multiples of 128, up
    // to 127 * 128 = 16256, while fine-only values run from 0 to 127.
    pipe_t p = makeCCPipe();
    ccNrpnSetResolution(p, resolution);
    ccNrpnSetValueFrom(p, from);
    ccNrpnSetValueTo(p, to);
    ccNrpnSetChannel(p, channel);
    return p;
}

TEST(CCPipe, SendsOnlyThePartsThatChanged) {
    // A case holds a name, the record, parameter edits, the input and the expected output. The
    // fine controller is the coarse one plus 32, hence 1 and 33. In the bounded case, coarse 100
    // means 12800, which is limited to 8000 = 62 * 128 + 64, so both parts differ from the input.
    runThroughCases({
        {"14-bit: both parts first, then only the fine one",
         ccPipe(RES_14BIT, 0, 16383),
         {},
         {C(1, 1, 64), C(1, 33, 5)},
         {C(1, 1, 64), C(1, 33, 0), C(1, 33, 5)}},
        {"limited to the upper bound", ccPipe(RES_14BIT, 0, 8000), {}, {C(1, 1, 100)}, {C(1, 1, 62), C(1, 33, 64)}},
        {"7-bit MSB: an unchanged coarse value is sent again",
         ccPipe(RES_7BIT_MSB, 0, 16256),
         {},
         {C(1, 1, 10), C(1, 1, 10)},
         {C(1, 1, 10), C(1, 1, 10)}},
        {"another channel passes and sets what counts as sent",
         ccPipe(RES_14BIT, 0, 16383),
         {},
         {C(2, 33, 7), C(2, 1, 3)},
         {C(2, 33, 7), C(2, 1, 3)}},
        {"use the incoming channel",
         ccPipe(RES_14BIT, 0, 16383),
         {{CCN_PARAM_USE_INCOMING_CHANNEL, 1}},
         {C(2, 1, 3)},
         {C(2, 1, 3), C(2, 33, 0)}},
        {"other controllers pass", ccPipe(RES_14BIT, 0, 16383), {}, {C(1, 2, 3), N(1, 1, 1)}, {C(1, 2, 3), N(1, 1, 1)}},
    });
}

TEST(CCPipe, LiveValuesAndRangeChangesEmit) {
    PipeThrough t(ccPipe(RES_14BIT, 0, 16383, 0));
    ASSERT_TRUE(t.started);
    t.send({C(0, 1, 3), C(0, 33, 7)});  // channel 0 now at 3 * 128 + 7
    EXPECT_EQ(t.set(live(0, 0), 10), (Events{C(0, 1, 10)}));
    // The coarse edit kept the fine part 7, giving 1287. The bound of 1200 set below cuts this to
    // 9 * 128 + 48.
    EXPECT_EQ(t.get(live(0, 2)), 10 * 128 + 7);
    EXPECT_EQ(t.get(CCN_PARAM_LIVE_COARSE), 10);  // the record's channel
    // 1000 is 7 * 128 + 104, and both parts go out because channel 3 has sent nothing before.
    EXPECT_EQ(t.set(live(3, 2), 1000), (Events{C(3, 1, 7), C(3, 33, 104)}));
    // A new upper bound moves channel 0's value; channel 3 keeps its own but sends one part.
    EXPECT_EQ(t.set(CCN_PARAM_MAX, 1200), (Events{C(0, 1, 9), C(0, 33, 48), C(3, 33, 104)}));
    EXPECT_EQ(t.set(0, 0), (Events{C(0, 33, 48), C(3, 33, 104)}));
    EXPECT_TRUE(t.set(0, 1).empty());
    EXPECT_EQ(t.get(live(5, 0)), 0);  // nothing known on channel 5
}

TEST(CCPipe, ResolutionChangeConvertsTheBounds) {
    SinglePipe p(ccPipe(RES_14BIT, 200, 9000));
    // The old bounds 200 and 9000 are not carried over; the range becomes the full coarse one.
    p.set(CCN_PARAM_RESOLUTION, RES_7BIT_MSB);
    EXPECT_EQ(p.get(CCN_PARAM_MIN), 0);
    EXPECT_EQ(p.get(CCN_PARAM_MAX), 16256);
    SinglePipe q(ccPipe(RES_7BIT_MSB, 1280, 16256));
    // Going from coarse to fine divides the bounds by 128: 1280 becomes 10 and 16256 becomes 127.
    q.set(CCN_PARAM_RESOLUTION, RES_7BIT_LSB);
    EXPECT_EQ(q.get(CCN_PARAM_MIN), 10);
    EXPECT_EQ(q.get(CCN_PARAM_MAX), 127);
    // An unknown resolution falls back to 14-bit, and the upper bound stays at 127 instead of
    // widening.
    q.set(CCN_PARAM_RESOLUTION, 7);
    EXPECT_EQ(q.get(CCN_PARAM_RESOLUTION), RES_14BIT);
    EXPECT_EQ(q.get(CCN_PARAM_MAX), 127);
    q.set(CCN_PARAM_14BIT, 3 * 128 + 9);
    EXPECT_EQ(q.get(CCN_PARAM_MSB), 3);
    EXPECT_EQ(q.get(CCN_PARAM_LSB), 9);
    EXPECT_EQ(q.get(CCN_PARAM_14BIT), 3 * 128 + 9);
}

TEST(CCPipe, MappedLivePartsFollowTheResolution) {
    SinglePipe p(ccPipe(RES_14BIT, 0, 16383, 4));
    EXPECT_TRUE(p.map(CCN_PARAM_LIVE_COARSE, 20));
    EXPECT_EQ(p.out.take(), (Events{controlChangeEvent(4, 1, 20), controlChangeEvent(4, 33, 0)}));
    EXPECT_TRUE(p.map(CCN_PARAM_LIVE_COARSE + 1, 5));
    EXPECT_EQ(p.get(CCN_PARAM_LIVE_COARSE + 2), 20 * 128 + 5);
    // Mapping the value already held reports false, as nothing changed.
    EXPECT_FALSE(p.map(CCN_PARAM_LIVE_COARSE + 1, 5));
    EXPECT_FALSE(p.map(CCN_PARAM_LIVE_COARSE + 2, 5));  // the whole value is not mappable
    SinglePipe msb(ccPipe(RES_7BIT_MSB, 0, 16256));
    // A part that the resolution does not use cannot be mapped: coarse-only rejects the fine part,
    // and fine-only rejects the coarse one below.
    EXPECT_FALSE(msb.map(live(1, 1), 5));
    EXPECT_TRUE(msb.map(live(1, 0), 5));
    SinglePipe lsb(ccPipe(RES_7BIT_LSB, 0, 127));
    EXPECT_FALSE(lsb.map(live(1, 0), 5));
    EXPECT_TRUE(lsb.map(live(1, 1), 5));
}

// ---- RPN and NRPN ---------------------------------------------------------

pipe_t nrpn(bool modifier, uint8_t msb, uint8_t lsb, uint8_t resolution = RES_14BIT, uint16_t to = 16383,
            uint8_t type = PT_NRPN) {
    // The same record serves both kinds; only the type id decides whether it acts as RPN or NRPN.
    pipe_t p = makeNRPNPipe(modifier);
    pipeSetTypeId(p, type);
    ccNrpnSetParamMsb(p, msb);
    ccNrpnSetParamLsb(p, lsb);
    ccNrpnSetResolution(p, resolution);
    ccNrpnSetValueTo(p, to);
    return p;
}

// Parameter sources on one port: each pipe feeds its own Output on port 1.
struct SourceRig {
    // Add all sources before starting the rig. Their outputs share port 1, so a selection sent by
    // one source counts for the others too.
    pipe_id_t add(const pipe_t& record) {
        const pipe_id_t id = rig.builder.add(0, record).id();
        rig.builder.add(id, makeOutputPipe(1));
        return id;
    }
    Rig rig;
};

TEST(NRPNPipe, SelectsOnlyWhatTheReceiverDoesNotHaveSelected) {
    SourceRig s;
    const pipe_id_t id = s.add(nrpn(false, 1, 2));
    ASSERT_EQ(s.rig.start(), MidiPipeline::OK);
    // 8300 is 64 * 128 + 108. The next edits keep coarse 64, so only the fine part follows.
    EXPECT_EQ(s.rig.setParam(id, live(1, 2), 8300),
              (Events{cc(1, 1, 99, 1), cc(1, 1, 98, 2), cc(1, 1, 6, 64), cc(1, 1, 38, 108)}));
    // The runner recorded the selection as it left port 1.
    EXPECT_EQ(s.rig.setParam(id, live(1, 2), 8301), (Events{cc(1, 1, 38, 109)}));
    // With this on, 127/127 is sent after the data to deselect the parameter, so the following
    // edit has to select it again. Coarse 64 is still not repeated.
    s.rig.setParam(id, CCN_PARAM_EMIT_END, 1);
    EXPECT_EQ(s.rig.setParam(id, live(1, 2), 8302), (Events{cc(1, 1, 38, 110), cc(1, 1, 99, 127), cc(1, 1, 98, 127)}));
    EXPECT_EQ(s.rig.setParam(id, live(1, 2), 8303),
              (Events{cc(1, 1, 99, 1), cc(1, 1, 98, 2), cc(1, 1, 38, 111), cc(1, 1, 99, 127), cc(1, 1, 98, 127)}));
}

TEST(NRPNPipe, ChangingKindSendsBothSelectors) {
    SourceRig s;
    const pipe_id_t n = s.add(nrpn(false, 1, 2));
    const pipe_id_t r = s.add(nrpn(false, 0, 2, RES_14BIT, 16383, PT_RPN));
    ASSERT_EQ(s.rig.start(), MidiPipeline::OK);
    s.rig.setParam(n, live(0, 2), 100);
    // The receiver's LSB still belongs to NRPN 1/2: the RPN LSB must go out too.
    EXPECT_EQ(s.rig.setParam(r, live(0, 2), 200),
              (Events{cc(1, 0, 101, 0), cc(1, 0, 100, 2), cc(1, 0, 6, 1), cc(1, 0, 38, 72)}));
    // Returning to the NRPN needs both selectors again, but 101 has the same coarse part 0 as the
    // earlier 100, so that part is left out.
    EXPECT_EQ(s.rig.setParam(n, live(0, 2), 101), (Events{cc(1, 0, 99, 1), cc(1, 0, 98, 2), cc(1, 0, 38, 101)}));
}

TEST(NRPNPipe, ANumberWithLsb127IsSelectedWhenNothingIs) {
    SourceRig s;
    const pipe_id_t id = s.add(nrpn(false, 5, 127));
    ASSERT_EQ(s.rig.start(), MidiPipeline::OK);
    // Half of the number being 127 must not be mistaken for an existing selection. The value 0 is
    // also sent in full, because no value went out before.
    EXPECT_EQ(s.rig.setParam(id, live(0, 2), 0),
              (Events{cc(1, 0, 99, 5), cc(1, 0, 98, 127), cc(1, 0, 6, 0), cc(1, 0, 38, 0)}));
}

TEST(NRPNPipe, WithoutAnOutputToReadNothingCountsAsSelected) {
    SinglePipe p(nrpn(true, 0, 0, RES_14BIT, 4000));
    EXPECT_EQ(p.run(C(0, 6, 127)), (Events{C(0, 6, 127)}));
    EXPECT_EQ(p.set(live(2, 2), 5), (Events{C(2, 99, 0), C(2, 98, 0), C(2, 6, 0), C(2, 38, 5)}));
    // The selectors are repeated on each edit here, while the unchanged coarse part 0 is still
    // skipped.
    EXPECT_EQ(p.set(live(2, 2), 6), (Events{C(2, 99, 0), C(2, 98, 0), C(2, 38, 6)}));
}

TEST(NRPNPipe, DataEntryForItsParameterIsLimitedToTheRange) {
    PipeThrough t(nrpn(true, 1, 2, RES_14BIT, 4000));
    ASSERT_TRUE(t.started);
    EXPECT_EQ(t.send({C(0, 6, 127)}), (Events{C(0, 6, 127)}));  // nothing selected yet
    t.send({C(0, 99, 1), C(0, 98, 2)});
    // Coarse 127 would mean 16256, so it is limited to 4000 = 31 * 128 + 32 and leaves as 31. Fine
    // 127 would then make 4095, which is limited again and leaves as 32.
    EXPECT_EQ(t.send({C(0, 6, 127), C(0, 38, 127)}), (Events{C(0, 6, 31), C(0, 38, 4000 & 0x7F)}));
    EXPECT_EQ(t.get(live(0, 2)), 4000);
    // Another channel is not taken: its value is followed but passes as sent.
    t.send({C(1, 99, 1), C(1, 98, 2)});
    EXPECT_EQ(t.send({C(1, 6, 127)}), (Events{C(1, 6, 127)}));
}

TEST(NRPNPipe, DataEntryForTheOtherKindPassesUntouched) {
    PipeThrough t(nrpn(true, 1, 2, RES_14BIT, 4000, PT_RPN));
    ASSERT_TRUE(t.started);
    t.send({C(0, 99, 1), C(0, 98, 2)});  // NRPN 1/2: not this RPN pipe's parameter
    EXPECT_EQ(t.send({C(0, 6, 127)}), (Events{C(0, 6, 127)}));
    // The same numbers sent through the RPN selectors do match this pipe, so the limit to 4000 now
    // applies.
    t.send({C(0, 101, 1), C(0, 100, 2)});
    EXPECT_EQ(t.send({C(0, 6, 127)}), (Events{C(0, 6, 31)}));
}

TEST(NRPNPipe, IncrementStepsByTheResolution) {
    PipeThrough t(nrpn(true, 1, 2, RES_7BIT_MSB, 16256));
    ASSERT_TRUE(t.started);
    // Writes the bound straight into the record, giving a limit that is not a multiple of the 128
    // step.
    ccNrpnSetValueTo(t.record(), 300);
    t.send({C(0, 99, 1), C(0, 98, 2), C(0, 6, 1)});
    EXPECT_EQ(t.get(live(0, 2)), 128);
    EXPECT_EQ(t.send({C(0, 96, 0)}), (Events{C(0, 96, 0)}));
    EXPECT_EQ(t.get(live(0, 2)), 256);
    // 256 + 128 would be 384, so the value stops at the bound of 300.
    t.send({C(0, 96, 0)});
    EXPECT_EQ(t.get(live(0, 2)), 300);
    // Two steps down give 172 and 44. A third would fall below 0, and the value is expected to
    // stay at 44.
    t.send({C(0, 97, 0), C(0, 97, 0), C(0, 97, 0)});
    EXPECT_EQ(t.get(live(0, 2)), 44);
}

TEST(NRPNPipe, UpdateOnMsbWaitsForTheCoarseController) {
    PipeThrough t(nrpn(true, 1, 2), {{CCN_PARAM_UPDATE_ON, 1}});
    ASSERT_TRUE(t.started);
    t.send({C(0, 99, 1), C(0, 98, 2)});
    // The fine controller alone is stored as 9 but produces no data entry yet.
    EXPECT_EQ(t.send({C(0, 35, 9)}), (Events{C(0, 35, 9)}));
    EXPECT_EQ(t.get(live(0, 2)), 9);
    // The coarse controller 3 triggers the update: it passes itself, then both data entry parts
    // follow, including the stored 9. No selectors are needed, as the parameter is already
    // selected.
    EXPECT_EQ(t.send({C(0, 3, 4)}), (Events{C(0, 3, 4), C(0, 6, 4), C(0, 38, 9)}));
    EXPECT_EQ(t.get(live(0, 2)), 4 * 128 + 9);
}

TEST(NRPNPipe, ParametersOfItsOwn) {
    SinglePipe p(nrpn(true, 0, 0));
    p.set(CCN_PARAM_UPDATE_ON, 3);
    EXPECT_EQ(p.get(CCN_PARAM_UPDATE_ON), 0);
    p.set(CCN_PARAM_UPDATE_ON, 2);
    EXPECT_EQ(p.get(CCN_PARAM_UPDATE_ON), 2);
    p.set(CCN_PARAM_EMIT_BOTH, 1);
    // The two emit options share one flags field, in which this one has the value 2.
    EXPECT_EQ(ccNrpnGetEmitFlags(p.pipe), 2);
    EXPECT_EQ(p.get(CCN_PARAM_EMIT_BOTH), 1);
    // Only the low seven bits form the controller number, so 0x85 gives 5.
    p.set(CCN_PARAM_COARSE_CC, 0x85);
    EXPECT_EQ(p.get(CCN_PARAM_COARSE_CC), 5);
    EXPECT_EQ(p.get(CCN_PARAM_COARSE_CC_ENABLED), 1);
    // The mapped range is split over three choices: 86 lands on 2, which is already set, so
    // nothing changes, while 43 lands on 1.
    EXPECT_FALSE(p.map(CCN_PARAM_UPDATE_ON, 86));
    EXPECT_TRUE(p.map(CCN_PARAM_UPDATE_ON, 43));
    EXPECT_EQ(p.get(CCN_PARAM_UPDATE_ON), 1);
    EXPECT_FALSE(p.map(CCN_PARAM_MIN, 5));
    EXPECT_EQ(RPNPipe::instance().kind, 1);
    EXPECT_EQ(RPNPipe::instance().msbController, 101);
    EXPECT_EQ(NRPNPipe::instance().lsbController, 98);
}

}  // namespace
