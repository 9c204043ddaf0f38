#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/CCPipes.h"
#include "engine/DefaultPipes.h"
#include "engine/InOutPipes.h"
#include "engine/PipeFields.h"

using namespace testkit;

namespace {

pipe_t harmonizer(std::initializer_list<int8_t> intervals) {
    std::vector<int8_t> v(intervals);
    return makeHarmonizerPipe(v.data(), unsigned(v.size()));
}

TEST(Runner, CarriesEventsFromInputThroughEachPipeToItsOutputPort) {
    Rig rig;
    rig.builder.addInput(0).append(makeTransposePipe(12)).appendOutput(4);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_EQ(rig.input(on(0, 2, 60, 100)), (Events{on(4, 2, 72, 100)}));
    EXPECT_EQ(rig.input(off(0, 2, 60)), (Events{off(4, 2, 72)}));
}

TEST(Runner, EveryPipelineOfThePortGetsItsOwnCopyInOrder) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(1);
    rig.builder.addInput(0).append(makeTransposePipe(1)).appendOutput(2);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_EQ(rig.input(on(0, 0, 60, 1)), (Events{on(1, 0, 60, 1), on(2, 0, 61, 1)}));
}

TEST(Runner, EventsWithoutAnInputOnTheirCableAreDropped) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(1);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_TRUE(rig.input(on(3, 0, 60, 1)).empty());
    EXPECT_TRUE(rig.input(cc(5, 0, 7, 1)).empty());
}

TEST(Runner, UnsoundImageRunsNothing) {
    Rig rig;
    const pipe_id_t in = rig.builder.addInput(0).id();
    const pipe_id_t out = rig.builder.add(in, makeOutputPipe(1)).id();
    rig.rec(out).next = in;  // an Output in the middle of a loop
    EXPECT_EQ(rig.start(), MidiPipeline::OUTPUT_NOT_LAST);
    EXPECT_TRUE(rig.input(on(0, 0, 60, 1)).empty());
    EXPECT_TRUE(rig.setParam(in, 0, 1).empty());
    EXPECT_TRUE(rig.tick(100).empty());
    MidiPipeline none;
    none.input(&rig.out, &rig.ring, on(0, 0, 60, 1));
    EXPECT_TRUE(rig.out.events.empty());
}

TEST(Runner, PipelineOfOnlyAnInputPassesNothingButTheWatchedOneIsReported) {
    Rig rig;
    const pipe_id_t in = rig.builder.addInput(0).id();
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_TRUE(rig.input(on(0, 0, 60, 1)).empty());
    EXPECT_TRUE(rig.monitor.reports.empty());
    rig.pipeline.setMonitor(in, &rig.monitor);
    EXPECT_TRUE(rig.input(on(0, 0, 61, 1)).empty());
    ASSERT_EQ(rig.monitor.reports.size(), 1u);
    EXPECT_EQ(rig.monitor.reports[0].what, "event");
    EXPECT_EQ(rig.monitor.reports[0].out, (Events{on(0, 0, 61, 1)}));
}

TEST(Runner, WatchedPipeReportsEachInputWithWhatItMadeOfIt) {
    Rig rig;
    const pipe_id_t harm = rig.builder.addInput(0).append(harmonizer({4, 7})).id();
    rig.builder.add(harm, makeOutputPipe(1));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    rig.pipeline.setMonitor(harm, &rig.monitor);
    EXPECT_EQ(rig.input({on(0, 0, 60, 9), cc(0, 0, 1, 2)}).size(), 4u);
    ASSERT_EQ(rig.monitor.reports.size(), 2u);
    EXPECT_EQ(rig.monitor.reports[0].event, on(0, 0, 60, 9));
    EXPECT_EQ(rig.monitor.reports[0].out, (Events{on(0, 0, 60, 9), on(0, 0, 64, 9), on(0, 0, 67, 9)}));
    EXPECT_EQ(rig.monitor.reports[1].out, (Events{cc(0, 0, 1, 2)}));
}

TEST(Runner, BypassedOutputLetsItsPipelineRunButSendsNothing) {
    Rig rig;
    const pipe_id_t tr = rig.builder.addInput(0).append(makeTransposePipe(1)).id();
    const pipe_id_t out = rig.builder.add(tr, makeOutputPipe(1)).id();
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    pipeSetBypass(rig.rec(out), true);
    rig.pipeline.setMonitor(tr, &rig.monitor);
    EXPECT_TRUE(rig.input(on(0, 0, 60, 1)).empty());
    ASSERT_EQ(rig.monitor.reports.size(), 1u);
    EXPECT_EQ(rig.monitor.reports[0].out, (Events{on(0, 0, 61, 1)}));
}

TEST(Runner, BypassingAnOutputSendsTheNoteOffsOfWhatItLetOut) {
    Rig rig;
    const pipe_id_t out = rig.builder.addInput(0).appendOutput(3).id();
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    rig.input({on(0, 0, 60, 1), on(0, 1, 62, 1)});
    rig.pipeline.setMonitor(out, &rig.monitor);
    EXPECT_EQ(rig.setParam(out, 0, 1), (Events{off(3, 0, 60), off(3, 1, 62)}));
    ASSERT_EQ(rig.monitor.reports.size(), 1u);
    EXPECT_EQ(rig.monitor.reports[0].what, "param 0=1");
    EXPECT_EQ(rig.monitor.reports[0].out.size(), 2u);
}

TEST(Runner, PortChangesOfInputsAndOutputsEndTheirNotes) {
    Rig rig;
    const pipe_id_t in = rig.builder.addInput(2).id();
    const pipe_id_t out = rig.builder.add(in, makeOutputPipe(1)).id();
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    pipeSetInvalid(rig.rec(in), true);  // an invalid Input lets nothing in
    EXPECT_TRUE(rig.input(on(2, 0, 60, 1)).empty());
    pipeSetInvalid(rig.rec(in), false);
    rig.input({on(2, 0, 60, 1), on(2, 1, 62, 1)});
    // The Output keeps its table: the offs go out on the old port, and again on
    // the new one when the Input's notes-reset for its port change arrives.
    EXPECT_EQ(rig.setParam(out, 1, 2), (Events{off(1, 0, 60), off(1, 1, 62)}));
    EXPECT_TRUE(rig.setParam(in, 1, 16).empty());
    EXPECT_EQ(rig.setParam(in, 1, 5), (Events{off(2, 0, 60), off(2, 1, 62)}));
}

TEST(Runner, ParameterChangeUpstreamSilencesHeldNotesThroughTheOutput) {
    Rig rig;
    const pipe_id_t tr = rig.builder.addInput(0).append(makeTransposePipe(2)).id();
    rig.builder.add(tr, makeOutputPipe(5));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    rig.input({on(0, 3, 60, 1), on(0, 3, 64, 1)});
    // The transposer sends a notes-reset for channel 3; the Output turns it into
    // note-offs for exactly the notes it sent, on its own port.
    EXPECT_EQ(rig.setParam(tr, 1, 5), (Events{off(5, 3, 62), off(5, 3, 66)}));
    EXPECT_TRUE(rig.input(off(0, 3, 60)).size() == 1);
}

TEST(Runner, VirtualOutputLoopsBackBeforeTheNextPipelineSends) {
    Rig rig;
    // Port 0 feeds virtual port 9 first, then physical port 2; port 9 goes to port 1.
    rig.builder.addInput(0).append(harmonizer({12})).appendOutput(9);
    rig.builder.addInput(0).appendOutput(2);
    rig.builder.addInput(9).append(makeTransposePipe(1)).appendOutput(1);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_EQ(rig.input(on(0, 0, 60, 7)), (Events{on(1, 0, 61, 7), on(1, 0, 73, 7), on(2, 0, 60, 7)}));
}

TEST(Runner, LoopedBackEventsThatReachAVirtualOutputAgainLoopOnce) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(8);
    rig.builder.addInput(8).append(makeTransposePipe(1)).appendOutput(10);
    rig.builder.addInput(10).append(makeTransposePipe(1)).appendOutput(0);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_EQ(rig.input({on(0, 0, 60, 1), on(0, 0, 70, 1)}), (Events{on(0, 0, 62, 1), on(0, 0, 72, 1)}));
}

// A sound image's fan-out through virtual ports arrives whole, however small
// the work ring: three six-voice harmonizer stages make 216 notes of one, and
// two-voice stages through all eight virtual ports, as long as a path through
// them goes, make 256.
TEST(Runner, FanOutThroughVirtualPortsArrivesWholeWhateverTheRingSize) {
    struct Case {
        unsigned stages;
        std::vector<int8_t> intervals;  // besides the root
        size_t notes;
    };
    const Case cases[] = {{3, {2, 4, 5, 7, 9}, 216}, {8, {1}, 256}};
    for (const Case& c : cases) {
        for (uint32_t capacity : {256u, 64u}) {
            SCOPED_TRACE(testing::Message() << c.stages << " stages, ring of " << capacity);
            Rig rig(capacity);
            for (unsigned k = 0; k < c.stages; ++k) {
                const uint8_t from = k == 0 ? 0 : uint8_t(7 + k);
                rig.builder.addInput(from)
                    .append(makeHarmonizerPipe(c.intervals.data(), unsigned(c.intervals.size())))
                    .appendOutput(uint8_t(8 + k));
            }
            rig.builder.addInput(uint8_t(7 + c.stages)).appendOutput(1);
            ASSERT_EQ(rig.start(), MidiPipeline::OK);
            // Each voice runs through the following stages before the next voice.
            std::vector<int> notes{40};
            for (unsigned k = 0; k < c.stages; ++k) {
                std::vector<int> next;
                for (int n : notes) {
                    next.push_back(n);
                    for (int8_t i : c.intervals) next.push_back(n + i);
                }
                notes = next;
            }
            Events ons, offs;
            for (int n : notes) {
                ons.push_back(on(1, 0, uint8_t(n), 100));
                offs.push_back(off(1, 0, uint8_t(n)));
            }
            const Events gotOns = rig.input(on(0, 0, 40, 100));
            EXPECT_EQ(gotOns.size(), c.notes);
            EXPECT_EQ(gotOns, ons);
            EXPECT_EQ(rig.input(off(0, 0, 40)), offs);
            EXPECT_TRUE(rig.ring.isEmpty());
        }
    }
}

// A mapping applied at the end of a path through all eight virtual ports sends
// its bank's controller down the whole path again from within the first run:
// nested sixteen deep, it still comes out, ahead of the controller that moved it.
TEST(Runner, AMappedBankFeedingTheChainFromItsLastVirtualPortComesOut) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(8);
    for (uint8_t port = 8; port < 15; ++port) rig.builder.addInput(port).appendOutput(uint8_t(port + 1));
    rig.builder.addInput(15).appendOutput(1);
    const pipe_id_t bank = rig.builder.add(0, makeCCBankPipe(false)).id();
    rig.builder.add(bank, makeOutputPipe(8));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    pipeSetBypass(rig.rec(bank), false);
    ccBankSetMode(rig.rec(bank), 1);
    ASSERT_NE(rig.mappings.addMapping(bank, 20, 15, 0, CCBANK_PARAM_FIRST_VALUE + 2, MM_SCALE, MK_MAP_CC, false), 0);
    EXPECT_EQ(rig.input(cc(0, 0, 20, 90)), (Events{cc(1, 0, 2, 90), cc(1, 0, 20, 90)}));
    EXPECT_TRUE(rig.ring.isEmpty());
}

// The image is checked for loops through virtual ports, but a port changed
// while it runs can close one: the event going round is dropped at a bounded
// depth, and the runner carries on once the port is mended.
TEST(Runner, APortChangeThatClosesALoopEndsTheLoopNotTheRunner) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(8);
    const pipe_id_t out = rig.builder.addInput(8).appendOutput(1).id();
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    ASSERT_TRUE(rig.setParam(out, 1, 8).empty());
    EXPECT_TRUE(rig.input(on(0, 0, 60, 1)).empty());
    EXPECT_TRUE(rig.ring.isEmpty());
    // The Output took the note in before the loop dropped it: mended, it lets it go.
    EXPECT_EQ(rig.setParam(out, 1, 1), (Events{off(1, 0, 60)}));
    EXPECT_EQ(rig.input(on(0, 0, 60, 1)), (Events{on(1, 0, 60, 1)}));
}

// Closed through a pipe that sends several events for each one it takes, a
// loop would multiply them at every turn: one call loops back no more events
// than its work ring holds, and the next call gets as many again.
TEST(Runner, AClosedLoopThatMultipliesItsEventsLoopsBackARingsWorthPerCall) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(8);
    const pipe_id_t harm = rig.builder.addInput(8).append(harmonizer({1})).id();
    const pipe_id_t out = rig.builder.add(harm, makeOutputPipe(1)).id();
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    ASSERT_TRUE(rig.setParam(out, 1, 8).empty());
    // The harmonizer takes every event that loops back into port 8.
    rig.pipeline.setMonitor(harm, &rig.monitor);
    const size_t ringsWorth = rig.ring.capacity() - 1;
    EXPECT_TRUE(rig.input(on(0, 0, 40, 1)).empty());
    const size_t first = rig.monitor.reports.size();
    EXPECT_GT(first, 16u);
    EXPECT_LE(first, ringsWorth);
    EXPECT_TRUE(rig.input(on(0, 0, 50, 1)).empty());
    EXPECT_GT(rig.monitor.reports.size(), first + 16);
    EXPECT_LE(rig.monitor.reports.size(), first + ringsWorth);
    EXPECT_TRUE(rig.ring.isEmpty());
}

// Eight turns of a loop that triples its events would run thousands of
// them: past a ring's worth of turns in one call, what comes round is lost.
TEST(Runner, AClosedLoopEndsAfterARingsWorthOfTurnsHoweverItMultiplies) {
    for (uint32_t capacity : {256u, 64u}) {
        SCOPED_TRACE(capacity);
        Rig rig(capacity);
        rig.builder.addInput(0).appendOutput(8);
        const pipe_id_t harm = rig.builder.addInput(8).append(harmonizer({1, 2})).id();
        const pipe_id_t out = rig.builder.add(harm, makeOutputPipe(1)).id();
        ASSERT_EQ(rig.start(), MidiPipeline::OK);
        ASSERT_TRUE(rig.setParam(out, 1, 8).empty());
        rig.pipeline.setMonitor(harm, &rig.monitor);
        EXPECT_TRUE(rig.input(on(0, 0, 40, 1)).empty());
        // The note from port 0 and what came round the loop.
        EXPECT_GT(rig.monitor.reports.size(), 16u);
        EXPECT_LE(rig.monitor.reports.size(), 1 + (capacity - 1));
        EXPECT_TRUE(rig.ring.isEmpty());
    }
}

// Validation follows the chains, so a record that no chain reaches may stand
// in a loop of next links, where its events would never reach an Output. What
// a parameter change or a mapping makes such a pipe send is dropped.
TEST(Runner, WhatAPipeSendsIntoALoopOfNextLinksIsDropped) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(1);
    const pipe_id_t bank = 200, loop = 201, out = 202;
    rig.rec(bank) = makeCCBankPipe(false);
    pipeSetBypass(rig.rec(bank), false);
    ccBankSetMode(rig.rec(bank), 1);
    rig.rec(bank).next = loop;
    rig.rec(loop) = makeTransposePipe(1);
    rig.rec(loop).next = loop;
    rig.rec(out) = makeOutputPipe(6);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    ASSERT_NE(rig.mappings.addMapping(bank, 20, 0, 0, CCBANK_PARAM_FIRST_VALUE + 2, MM_SCALE, MK_MAP_CC, true), 0);
    rig.pipeline.setMonitor(loop, &rig.monitor);
    EXPECT_TRUE(rig.setParam(bank, CCBANK_PARAM_FIRST_VALUE + 2, 90).empty());
    EXPECT_TRUE(rig.input(cc(0, 0, 20, 91)).empty());
    EXPECT_TRUE(rig.monitor.reports.empty());
    EXPECT_TRUE(rig.ring.isEmpty());
    // Followed by a pipeline that ends, the same bank sends its change out.
    rig.rec(bank).next = out;
    EXPECT_EQ(rig.setParam(bank, CCBANK_PARAM_FIRST_VALUE + 2, 92), (Events{cc(6, 0, 2, 92)}));
}

TEST(Runner, MappingThatDropsKeepsTheEventFromEveryInput) {
    Rig rig;
    const pipe_id_t in = rig.builder.addInput(0).id();
    const pipe_id_t tr = rig.builder.add(in, makeTransposePipe(0)).id();
    rig.builder.add(tr, makeOutputPipe(1));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    // Controller 7 on port 0, channel 0 sets the transposer's semitones and is dropped.
    ASSERT_NE(rig.mappings.addMapping(tr, 7, 0, 0, 1, MM_SCALE, MK_MAP_CC, true), 0);
    rig.pipeline.setMonitor(in, &rig.monitor);
    EXPECT_TRUE(rig.input(cc(0, 0, 7, 76)).empty());
    EXPECT_EQ(transposeGetSemitones(rig.rec(tr)), 12);
    ASSERT_EQ(rig.monitor.reports.size(), 1u);
    EXPECT_EQ(rig.monitor.reports[0].what, "drop");
    EXPECT_EQ(rig.input(on(0, 0, 60, 1)), (Events{on(1, 0, 72, 1)}));
    // The same controller on another channel is no match and passes.
    EXPECT_EQ(rig.input(cc(0, 1, 7, 76)), (Events{cc(1, 1, 7, 76)}));
}

TEST(Runner, MappedChangeCarriesWhatThePipeEmitsDownItsPipeline) {
    Rig rig;
    const pipe_id_t bank = rig.builder.add(0, makeCCBankPipe(false)).id();
    rig.builder.add(bank, makeOutputPipe(6));
    rig.builder.addInput(0).appendOutput(1);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    pipeSetBypass(rig.rec(bank), false);
    ccBankSetMode(rig.rec(bank), 1);
    ASSERT_NE(rig.mappings.addMapping(bank, 20, 0, 0, CCBANK_PARAM_FIRST_VALUE + 2, MM_SCALE, MK_MAP_CC, false), 0);
    rig.pipeline.setMonitor(bank, &rig.monitor);
    // Not dropped: the controller passes on port 0 too, after the bank's output.
    EXPECT_EQ(rig.input(cc(0, 0, 20, 90)), (Events{cc(6, 0, 2, 90), cc(1, 0, 20, 90)}));
    ASSERT_EQ(rig.monitor.reports.size(), 1u);
    EXPECT_EQ(rig.monitor.reports[0].what, "mapped");
    EXPECT_EQ(rig.monitor.reports[0].event, cc(0, 0, 20, 90));
}

TEST(Runner, MappingOnALoopedBackEventAppliesAtTheVirtualPort) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(9);
    const pipe_id_t tr = rig.builder.addInput(9).append(makeTransposePipe(0)).id();
    rig.builder.add(tr, makeOutputPipe(1));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    ASSERT_NE(rig.mappings.addMapping(tr, 7, 9, 0, 1, MM_SCALE, MK_MAP_CC, true), 0);
    EXPECT_TRUE(rig.input(cc(0, 0, 7, 127)).empty());
    EXPECT_EQ(transposeGetSemitones(rig.rec(tr)), 63);
}

// A mapped change that emits more than the ring can hold must not carry on
// events that were never emitted, nor loop back events twice.
TEST(Runner, FullRingDuringLoopBackLosesOnlyWhatDidNotFit) {
    Rig rig(4);  // three events in flight at most
    rig.builder.addInput(0).append(harmonizer({1, 2})).appendOutput(9);
    const pipe_id_t out = rig.builder.addInput(9).appendOutput(1).id();
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    for (uint8_t n : {60, 64, 68}) rig.input(on(0, 0, n, 1));
    ParamMapping port(9, 0, out, 1, MM_SCALE, MK_MAP_NOTE_ON, false);
    port.bytes[2] = port.bytes[3] = 16;  // always port 2
    ASSERT_NE(rig.mappings.add(out, 50, port), 0);
    // 50 moves the Output to port 2: it sends its held notes' offs on port 1, of
    // which one fits beside 51 and 52; then 50-52 loop back, each once.
    EXPECT_EQ(rig.input(on(0, 0, 50, 1)), (Events{off(1, 0, 60), on(2, 0, 50, 1), on(2, 0, 51, 1), on(2, 0, 52, 1)}));
    EXPECT_EQ(outputGetPort(rig.rec(out)), 2);
}

// Whoever else shares the work ring (here a listener of the image that another
// emitter stands behind) may fill it while a looped-back event waits for its
// mapping. The event that no longer fits is lost; nothing that was never looped
// back may be taken for it and run through the virtual port's Inputs.
TEST(Runner, LoopBackIntoAFullRingDispatchesOnlyWhatWasPushed) {
    struct Filler : MidiPipes::IListener {
        Rig* rig = nullptr;
        bool armed = false;
        void fill() {
            if (!armed) return;
            armed = false;
            while (rig->ring.pushBack(on(9, 0, 10, 1))) {
            }
        }
        void onPipeChanged(pipe_id_t, pipe_t, pipe_t) override { fill(); }
        void onParamChanged(pipe_id_t, int, int) override { fill(); }
        void onHeadChanged(uint8_t, pipe_id_t) override {}
        void onOrderChanged(pipe_id_t, uint8_t) override {}
        void onReset() override {}
        void onBeginUpdate() override {}
        void onEndUpdate() override {}
    };
    Rig rig(4);
    rig.builder.addInput(0).appendOutput(9);
    const pipe_id_t tr = rig.builder.addInput(9).append(makeTransposePipe(0)).id();
    rig.builder.add(tr, makeOutputPipe(1));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    // Controller 7 at port 9 sets the transposer and passes on.
    ASSERT_NE(rig.mappings.addMapping(tr, 7, 9, 0, 1, MM_SCALE, MK_MAP_CC, false), 0);
    EXPECT_EQ(rig.input(cc(0, 0, 7, 0)), (Events{cc(1, 0, 7, 0)}));

    Filler filler;
    filler.rig = &rig;
    filler.armed = true;
    rig.image.setListener(&filler);
    EXPECT_TRUE(rig.input(cc(0, 0, 7, 127)).empty());
    rig.image.setListener(nullptr);
    EXPECT_FALSE(filler.armed);
    EXPECT_EQ(transposeGetSemitones(rig.rec(tr)), 63);
    EXPECT_EQ(rig.input(on(9, 0, 60, 1)), (Events{on(1, 0, 123, 1)}));
}

TEST(Runner, ParameterNumberTableFollowsSelectorsLeavingEachPort) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(2);
    rig.builder.addInput(1).appendOutput(10);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    rig.input({cc(0, 0, 99, 3), cc(0, 0, 98, 5)});
    const uint32_t* row = rig.numbers[2];
    EXPECT_EQ(paramNumberGet(row, PN_NRPN, 0), 3 * 128 + 5);
    EXPECT_FALSE(paramNumberLastIsRpn(row, 0));
    rig.input(cc(0, 0, 101, 0));
    EXPECT_TRUE(paramNumberLastIsRpn(row, 0));
    EXPECT_EQ(paramNumberGet(row, PN_NRPN, 0), 3 * 128 + 5);
    // Selections leaving through a virtual port are recorded for that port as well.
    rig.input(cc(1, 4, 100, 9));
    EXPECT_EQ(paramNumberGet(rig.numbers[10], PN_RPN, 4), 127 * 128 + 9);
    EXPECT_EQ(rig.numbers[0][0], 0u);
}

TEST(Runner, TickRunsTheTimedChainAndCarriesItsOutput) {
    Rig rig;
    const pipe_id_t bpm = rig.builder.add(0, makeBPMPipe(false)).id();
    rig.builder.add(bpm, makeOutputPipe(3));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    rig.pipeline.setMonitor(bpm, &rig.monitor);
    const Events first = rig.tick(0);
    ASSERT_FALSE(first.empty());
    for (midi_event_t e : first) EXPECT_EQ(eventCable(e), 3);
    ASSERT_FALSE(rig.monitor.reports.empty());
    EXPECT_EQ(rig.monitor.reports[0].what, "tick");
}

TEST(Runner, SetParamOnAnUnknownPipeDoesNothing) {
    Rig rig;
    rig.builder.addInput(0).appendOutput(1);
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    EXPECT_TRUE(rig.setParam(0, 0, 1).empty());
    EXPECT_TRUE(rig.setParam(250, 0, 1).empty());
}

TEST(Runner, ProcessThatChangesItsRecordMarksItDirty) {
    Rig rig;
    pipe_t ccp = makeCCPipe();  // a modifier taking controller 1 / 33 on channel 0
    ccNrpnSetResolution(ccp, RES_14BIT);
    const pipe_id_t id = rig.builder.addInput(0).append(ccp).id();
    rig.builder.add(id, makeOutputPipe(1));
    ASSERT_EQ(rig.start(), MidiPipeline::OK);
    std::memset(rig.image.dirtyMap(), 0, 32);
    EXPECT_EQ(rig.input(cc(0, 0, 1, 64)), (Events{cc(1, 0, 1, 64), cc(1, 0, 33, 0)}));
    EXPECT_TRUE(rig.dirty(id));
}

}  // namespace
