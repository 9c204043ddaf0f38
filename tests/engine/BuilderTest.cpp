/*
 * Exercises the builder that edits an image of linked pipe records: inserting, removing, moving
 * between ports and changing parameters. A pipe can stand in two lists at once, its pipeline
 * through next and a chain through a link byte, so the tests check both after an edit. The builder
 * also remembers a used count, source orders, free records and a graph of virtual ports, and these
 * are compared with values worked out afresh from the image. Refused edits must leave records,
 * heads and listener untouched. A seeded random walk at the end checks these rules together after
 * each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "BuilderFixture.h"
#include "engine/DefaultPipes.h"
#include "engine/MidiPipeline.h"
#include "engine/PipeFields.h"
#include "engine/PipeRegistry.h"
#include "engine/PipesBuilder.h"

using namespace engine;
using namespace edit_test;

namespace {

// ---- port graph

struct GraphCase {
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> edges;
    bool acyclic;
};

// An edge runs from an input port to an output port, and only ports 8 to 15 take part, so 7 onto
// itself is no loop. The diamond reaches port 10 by two ways without returning to its start, which
// must not be mistaken for a cycle.
TEST(PortGraph, KahnTestFindsLoops) {
    const GraphCase cases[] = {
        {"empty", {}, true},
        {"one edge", {{8, 9}}, true},
        {"self loop", {{8, 8}}, false},
        {"two-port loop", {{8, 9}, {9, 8}}, false},
        {"three-port loop", {{8, 9}, {9, 10}, {10, 8}}, false},
        {"diamond", {{8, 9}, {9, 10}, {8, 10}, {10, 15}}, true},
        {"loop beside a tree", {{8, 9}, {12, 13}, {13, 12}}, false},
        {"highest ports", {{15, 8}, {8, 15}}, false},
        {"physical ports ignored", {{0, 9}, {9, 3}, {7, 7}}, true},
    };
    for (const GraphCase& c : cases) {
        PortGraph g;
        for (auto e : c.edges) portGraphAddEdge(g, e.first, e.second);
        EXPECT_EQ(portGraphIsAcyclic(g), c.acyclic) << c.name;
    }
}

TEST(PortGraph, EdgesSetAndClearOneBitOfTheDestinationRow) {
    PortGraph g;
    portGraphAddEdge(g, 9, 12);
    // The row is the destination less 8 and the bit is the source less 8, so the edge 9 to 12 sets
    // bit 1 of row 4, which is 0x02.
    EXPECT_EQ(g.rows[4], 0x02);
    EXPECT_TRUE(g.hasEdge(9, 12));
    portGraphAddEdge(g, 3, 12);  // not virtual: nothing
    portGraphAddEdge(g, 12, 16);
    EXPECT_EQ(g.rows[4], 0x02);
    portGraphRemoveEdge(g, 9, 12);
    EXPECT_TRUE(g.isEmpty());
}

// ---- the builder over a 64-record image

class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        registerPipeTypes();
        // The reset comes before the listener is attached, so its notices do not show up in the
        // logs of the tests.
        ASSERT_TRUE(PipesBuilder::reset(b, &img.image));
        img.image.setListener(&listener);
    }
    // Members are destroyed in reverse order, so the listener goes before the image. Detaching it
    // here keeps the image from holding a pointer to a dead object.
    void TearDown() override { img.image.setListener(nullptr); }

    const pipe_t& rec(pipe_id_t id) { return *img.image.pipe(id); }
    bool invalid(pipe_id_t id) { return pipeGetInvalid(rec(id)); }
    // Input on port in (-1: an LFO source) through a transpose to an Output on port out.
    pipe_id_t pipeline(int in, uint8_t out, pipe_id_t* output = nullptr) {
        // The returned id is that of the source, which stands for the whole pipeline. The id of
        // the Output at its far end comes back through the pointer when one is given.
        PipesBuilder::Cursor c = in < 0 ? b.addLFOSource() : b.addInput(uint8_t(in));
        pipe_id_t source = c.id();
        c = c.appendTranspose(1).appendOutput(out);
        if (output) *output = c.id();
        return source;
    }
    // Works the graph out from the records alone. Comparing it with the graph that the builder
    // keeps up to date shows whether an edit left a stale edge or forgot one.
    PortGraph rebuilt() {
        PortGraph g;
        b.buildPortGraph(g, 0);
        return g;
    }

    TestImage img{64};
    PipesBuilder b;
    RecordingListener listener;
};

TEST_F(Builder, TwoInputsOfOnePortAfterNothingChainNewestFirst) {
    pipe_id_t first = b.insert(0, makeInputPipe(3));
    pipe_id_t second = b.insert(0, makeInputPipe(3));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    // Inserting after 0 puts an Input at the front of its port's chain. Byte 2 is the link to the
    // next source and 0 ends the chain, so the newer Input points at the older. Orders still go up
    // by insertion: 0, then 1.
    EXPECT_EQ(img.image.head(3), second);
    EXPECT_EQ(rec(second).bytes[2], first);
    EXPECT_EQ(rec(first).bytes[2], 0);
    EXPECT_EQ(sourceGetOrder(rec(first)), 0);
    EXPECT_EQ(sourceGetOrder(rec(second)), 1);
    // Record 0 counts as used, since id 0 means none, so two Inputs make three.
    EXPECT_EQ(b.usedCount(), 3);
    // The head moves before the new record is written, so a mirror sees it first.
    std::vector<std::string> expect = {"head 3 " + std::to_string(second), "pipe " + std::to_string(second) + " 1"};
    EXPECT_EQ(std::vector<std::string>(listener.log.end() - 2, listener.log.end()), expect);
}

TEST_F(Builder, ANewPipeStartsFromAZeroState) {
    pipe_id_t in = b.addInput(0).id();
    const pipe_id_t d = b.firstFree();
    // The state of the record that will be taken next is filled with junk first. The assertion on
    // the id makes sure the new pipe really lands there; otherwise the zeros found below would
    // prove nothing.
    std::memset(img.image.pipeState(d)->bytes, 0xA5, PIPE_STATE_SIZE);
    ASSERT_EQ(PipesBuilder::Cursor(&b, in).appendNoteRepeater().id(), d);
    for (uint8_t byte : img.image.pipeState(d)->bytes) ASSERT_EQ(byte, 0);
}

TEST_F(Builder, InputAfterAGivenInputFollowsItInItsChain) {
    pipe_id_t a = b.addInput(4).id();
    pipe_id_t c = b.addInput(4).id();  // after the last: a, c
    // Plain addInput goes to the end of the chain, whereas this one has to be linked in between: a
    // must point at mid and mid at c.
    pipe_id_t mid = b.addInputAfter(a, 4).id();
    EXPECT_EQ(chainMembers(img.image, 4), (std::vector<pipe_id_t>{a, mid, c}));
}

TEST_F(Builder, TimedPipesJoinTheEndOfThePortlessChainAndLeaveItOnRemoval) {
    PipesBuilder::Cursor in = b.addInput(0);
    pipe_id_t chance = in.appendChance().id();
    pipe_id_t lfo = b.addLFOSource().id();
    pipe_id_t delay = b.insert(in.id(), makeDelayPipe());
    ASSERT_NE(delay, 0);
    // Portless sources stand ahead of the timed pipes, which keep their order of insertion.
    EXPECT_EQ(chainMembers(img.image, PORTLESS_CHAIN), (std::vector<pipe_id_t>{lfo, chance, delay}));
    // The two lists disagree on purpose. The delay was inserted right after the Input and so runs
    // before the chance pipe, yet in chain 16 it comes last because it was added last.
    EXPECT_EQ(pipelineMembers(img.image, in.id()), (std::vector<pipe_id_t>{in.id(), delay, chance}));

    // The first argument is the predecessor in the pipeline, not in chain 16. There the chance
    // pipe follows the LFO source, and the builder has to find that link itself.
    ASSERT_TRUE(b.remove(delay, chance));  // the middle of chain 16
    EXPECT_EQ(chainMembers(img.image, PORTLESS_CHAIN), (std::vector<pipe_id_t>{lfo, delay}));
    ASSERT_TRUE(b.remove(0, lfo));  // the head
    EXPECT_EQ(img.image.head(PORTLESS_CHAIN), delay);
    ASSERT_TRUE(b.remove(in.id(), delay));
    EXPECT_EQ(img.image.head(PORTLESS_CHAIN), 0);
    EXPECT_EQ(pipelineMembers(img.image, in.id()), (std::vector<pipe_id_t>{in.id()}));
    EXPECT_EQ(b.usedCount(), 2);
}

TEST_F(Builder, RemovingAnInputTakesItsWholePipelineFromFrontToBack) {
    pipe_id_t keep = pipeline(0, 1);
    PipesBuilder::Cursor in = b.addInput(8);
    pipe_id_t t = in.appendTranspose(2).id();
    // The delay makes this pipeline reach into chain 16 as well, so removing the Input has to
    // unlink a record from a second chain.
    pipe_id_t d = b.insert(t, makeDelayPipe());
    pipe_id_t out = PipesBuilder::Cursor(&b, d).appendOutput(9).id();
    ASSERT_NE(out, 0);
    const uint8_t order = sourceGetOrder(rec(in.id()));
    const uint16_t usedBefore = b.usedCount();
    listener.log.clear();

    ASSERT_TRUE(b.remove(0, in.id()));
    std::vector<std::string> cleared;
    // Type 0 marks an emptied record, so a clearing reads like "pipe 5 0". A line such as "head 8
    // 0" ends the same way, which is why the start of the line is tested too.
    for (const std::string& line : listener.log)
        if (line.size() > 2 && line.compare(line.size() - 2, 2, " 0") == 0 && line.rfind("pipe", 0) == 0)
            cleared.push_back(line);
    std::vector<std::string> expect;
    // The source is cleared last, after the pipes that hang from it, although the Input is the
    // pipe that was named.
    for (pipe_id_t id : {t, d, out, in.id()}) expect.push_back("pipe " + std::to_string(id) + " 0");
    EXPECT_EQ(cleared, expect);
    for (pipe_id_t id : {in.id(), t, d, out}) EXPECT_TRUE(isEmptyPipe(rec(id)));
    EXPECT_EQ(b.usedCount(), usedBefore - 4);
    EXPECT_EQ(img.image.head(8), 0);
    EXPECT_EQ(img.image.head(PORTLESS_CHAIN), 0);
    EXPECT_FALSE(b.hasOrder(order));
    uint8_t next;
    ASSERT_TRUE(b.nextOrder(next));
    // The kept pipeline holds order 0 and the removed one held 1. Once given back, 1 is again the
    // lowest free order, so the next source gets it instead of a gap being left.
    EXPECT_EQ(next, order);
    EXPECT_TRUE(b.portGraph().isEmpty());
    EXPECT_FALSE(isEmptyPipe(rec(keep)));
}

TEST_F(Builder, ChangingAnInputsPortMovesItsPipelineToTheFrontOfTheNewChain) {
    pipe_id_t other = b.addInput(5).id();
    pipe_id_t out;
    pipe_id_t in = pipeline(2, 0, &out);
    const uint8_t order = sourceGetOrder(rec(in));
    const std::vector<pipe_id_t> members = pipelineMembers(img.image, in);

    b.setPort(in, 5);
    EXPECT_EQ(img.image.head(2), 0);
    // The Input keeps its id, its order and all its pipes. Only the chain changes: it leaves port
    // 2, whose head falls to 0, and goes ahead of the Input already on port 5.
    EXPECT_EQ(chainMembers(img.image, 5), (std::vector<pipe_id_t>{in, other}));
    EXPECT_EQ(inputGetPort(rec(in)), 5);
    EXPECT_EQ(sourceGetOrder(rec(in)), order);
    EXPECT_EQ(pipelineMembers(img.image, in), members);
    EXPECT_EQ(b.usedCount(), img.image.usedCount());
    EXPECT_EQ(MidiPipeline::validateImage(&img.image), MidiPipeline::OK);

    b.setParam(in, 1, 7);  // the port parameter takes the same road
    EXPECT_EQ(img.image.head(7), in);
    EXPECT_EQ(chainMembers(img.image, 5), (std::vector<pipe_id_t>{other}));
}

// ---- feedback marking

struct FeedbackCase {
    const char* name;
    std::vector<std::pair<int, uint8_t>> pipelines;  // input port (-1: LFO source), output port
    // One flag for each pipeline, in the order they are built. A marked Output adds no edge, so
    // the graph listed next holds the accepted pipelines only.
    std::vector<bool> outputInvalid;
    std::vector<std::pair<unsigned, unsigned>> graph;
};

// The Output that would close the loop is marked, never the earlier one: with 8 to 9 in place, 9
// to 8 is invalid and the graph keeps the single edge from 8 to 9. An LFO source has no input
// port, so its pipeline adds no edge even when it ends on a virtual port.
TEST_F(Builder, OutputsThatCloseAVirtualLoopAreMarkedInvalid) {
    const FeedbackCase cases[] = {
        {"8 to 9, then 9 to 8", {{8, 9}, {9, 8}}, {false, true}, {{8, 9}}},
        {"three-port ring", {{8, 9}, {9, 10}, {10, 8}}, {false, false, true}, {{8, 9}, {9, 10}}},
        {"a port onto itself", {{11, 11}}, {true}, {}},
        {"tree", {{8, 9}, {8, 10}, {10, 9}}, {false, false, false}, {{8, 9}, {8, 10}, {10, 9}}},
        {"physical ports", {{0, 9}, {9, 0}, {1, 1}}, {false, false, false}, {}},
        {"generator pipeline", {{-1, 8}, {8, 8}}, {false, true}, {}},
    };
    for (const FeedbackCase& c : cases) {
        ASSERT_TRUE(PipesBuilder::reset(b, &img.image));
        std::vector<pipe_id_t> outs;
        for (auto p : c.pipelines) {
            pipe_id_t out;
            ASSERT_NE(pipeline(p.first, p.second, &out), 0) << c.name;
            outs.push_back(out);
        }
        // The marks are read after the last pipeline is built, so a later insert that wrongly
        // changed an earlier mark would show here.
        for (size_t i = 0; i < outs.size(); ++i) EXPECT_EQ(invalid(outs[i]), c.outputInvalid[i]) << c.name << " " << i;
        PortGraph expect;
        for (auto e : c.graph) portGraphAddEdge(expect, e.first, e.second);
        EXPECT_EQ(b.portGraph(), expect) << c.name;
        EXPECT_EQ(b.portGraph(), rebuilt()) << c.name;
        // An invalid mark is a normal state of a record, and the image still has to pass
        // validation with it.
        EXPECT_EQ(MidiPipeline::validateImage(&img.image), MidiPipeline::OK) << c.name;
    }
}

TEST_F(Builder, AllowedOutputPortsRefuseTheInputsOwnPortAndLoops) {
    pipe_id_t out10;
    pipeline(10, 2, &out10);
    PortFlags flags;
    b.allowedOutputPorts(flags, out10);
    // With nothing else on the virtual ports, only port 10 itself is refused, since 10 to 10 would
    // be a loop by itself.
    for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(flags[p], p == 10 ? 0 : 1) << p;

    pipeline(9, 10);  // now 10 -> 9 would close 9 -> 10 -> 9
    b.allowedOutputPorts(flags, out10);
    for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(flags[p], (p == 10 || p == 9) ? 0 : 1) << p;

    pipe_id_t lfoOut;
    pipeline(-1, 3, &lfoOut);
    b.allowedOutputPorts(flags, lfoOut);
    for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(flags[p], 1) << p;

    // 16 stands for a source without a port, as with the LFO above, so no output port can close a
    // loop.
    b.allowedOutputPortsFrom(flags, 16);
    for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(flags[p], 1) << p;
}

TEST_F(Builder, AllowedInputPortsRefuseThoseThatCloseALoop) {
    pipeline(8, 9);
    pipe_id_t in = pipeline(0, 8);
    PortFlags flags;
    b.allowedInputPorts(flags, in);
    // This pipeline ends on port 8. Listening on 8 would feed it to itself, and listening on 9
    // would join 9 to 8 with the existing edge from 8 to 9.
    for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(flags[p], (p == 8 || p == 9) ? 0 : 1) << p;
    pipe_id_t physical = pipeline(1, 2);
    b.allowedInputPorts(flags, physical);
    // An Output on physical port 2 never enters the graph, so no choice of input port can close a
    // loop through it.
    for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(flags[p], 1) << p;
}

TEST_F(Builder, AMovedInputTakesItsOldEdgeAlong) {
    pipe_id_t in = pipeline(8, 9);
    b.setPort(in, 10);
    PortGraph expect;
    portGraphAddEdge(expect, 10, 9);
    EXPECT_EQ(b.portGraph(), expect);
    // With the stale 8 -> 9 edge kept, this pipeline would be taken for a loop.
    pipe_id_t back;
    pipeline(9, 8, &back);
    EXPECT_FALSE(invalid(back));
    EXPECT_EQ(b.portGraph(), rebuilt());

    // A moved Input that closes a loop is marked and adds nothing.
    pipe_id_t loop = pipeline(0, 10);
    // The edge from 10 to 9 already exists, so moving this Input to 9 would add 9 to 10 and close
    // the ring.
    b.setPort(loop, 9);
    EXPECT_TRUE(invalid(loop));
    EXPECT_EQ(b.portGraph(), rebuilt());
    EXPECT_EQ(MidiPipeline::validateImage(&img.image), MidiPipeline::OK);
}

TEST_F(Builder, AnOutputMovedOntoALoopLosesItsOldEdge) {
    pipe_id_t out;
    pipeline(8, 9, &out);
    pipeline(10, 8);
    b.setPort(out, 10);  // 8 -> 10 -> 8
    // The old edge from 8 to 9 has to go even though the new one is not accepted. Otherwise the
    // graph would describe a connection that no record makes any more.
    EXPECT_TRUE(invalid(out));
    EXPECT_EQ(b.portGraph(), rebuilt());
    b.setPort(out, 11);
    // The mark is not permanent: 11 closes nothing, so the same Output becomes valid again and its
    // edge from 8 to 11 is added.
    EXPECT_FALSE(invalid(out));
    EXPECT_EQ(b.portGraph(), rebuilt());
}

TEST_F(Builder, ResetEmptiesTheImageInOneBatch) {
    pipeline(8, 9);
    b.addLFOSource().appendOutput(1);
    listener.log.clear();
    ASSERT_TRUE(PipesBuilder::reset(b, &img.image));
    // A listener hears of a reset as a whole and then of record 0, not of each record emptied, all
    // between one begin and one end.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"begin", "reset", "pipe 0 0", "end"}));
    for (unsigned i = 0; i < img.image.size(); ++i) EXPECT_TRUE(isEmptyPipe(rec(pipe_id_t(i)))) << i;
    for (unsigned h = 0; h < CHAIN_COUNT; ++h) EXPECT_EQ(img.image.head(h), 0);
    for (unsigned w = 0; w < 8; ++w) EXPECT_EQ(img.image.dirtyMap()[w], 0u);
    // An empty image still counts record 0 as used, so 63 of the 64 records can be handed out.
    EXPECT_EQ(b.usedCount(), 1);
    EXPECT_EQ(b.capacity(), 64);
    EXPECT_TRUE(b.portGraph().isEmpty());

    MidiPipes none;
    // An image without records cannot be built on. After the refusal the builder holds no image at
    // all rather than the one it had before.
    EXPECT_FALSE(PipesBuilder::reset(b, &none));
    EXPECT_EQ(b.image(), nullptr);
    EXPECT_FALSE(PipesBuilder::create(b, nullptr));
}

// ---- refusals

TEST_F(Builder, RefusedInsertsChangeNothing) {
    pipe_id_t out;
    pipe_id_t in = pipeline(0, 1, &out);
    pipe_id_t mid = rec(in).next;
    pipe_id_t lfo = b.addLFOSource().id();
    struct Case {
        const char* name;
        pipe_id_t after;
        pipe_t record;
    };
    // An Output may only stand at the end, because whatever followed it would be cut off, and
    // nothing may follow one. An Input goes after nothing or after another source of its own
    // chain, so both the LFO source and the modifier are wrong places for it.
    const Case cases[] = {
        {"after beyond the records", 64, makeTransposePipe(1)},
        {"modifier after nothing", 0, makeTransposePipe(1)},
        {"after an empty record", 40, makeTransposePipe(1)},
        {"after an Output", out, makeTransposePipe(1)},
        {"Output inside a pipeline", in, makeOutputPipe(2)},
        {"Input after a pipe of another chain", lfo, makeInputPipe(0)},
        {"Input after a modifier", mid, makeInputPipe(0)},
        {"empty record", in, pipe_t{}},
    };
    for (const Case& c : cases) {
        // The refusal has to be decided before the first write. A half-finished insert would show
        // in the records, the heads, the log or the used count.
        Snapshot before(img.image);
        const uint16_t used = b.usedCount();
        listener.log.clear();
        EXPECT_EQ(b.insert(c.after, c.record), 0) << c.name;
        EXPECT_TRUE(Snapshot(img.image) == before) << c.name;
        EXPECT_TRUE(listener.log.empty()) << c.name;
        EXPECT_EQ(b.usedCount(), used) << c.name;
    }
}

TEST(BuilderFull, InsertFailsWithoutAFreeRecordEvenWhenTheCountIsStale) {
    registerPipeTypes();
    TestImage img(8);
    PipesBuilder b;
    ASSERT_TRUE(PipesBuilder::reset(b, &img.image));
    PipesBuilder::Cursor c = b.addInput(0);
    // Record 0, the Input and six transposes fill the eight records, so the ids 1 to 7 are all
    // taken.
    for (int i = 0; i < 6; ++i) c = c.appendTranspose(int8_t(i));
    ASSERT_NE(c.id(), 0);
    EXPECT_EQ(b.usedCount(), 8);
    EXPECT_EQ(b.freeCount(), 0);
    EXPECT_EQ(b.insert(c.id(), makeTransposePipe(9)), 0);

    // Records emptied and refilled behind the builder's back leave its count low.
    img.image.setPipe(7, pipe_t{});
    // Pipe 6 still points at the record just emptied, so its next is cut as well. The recount that
    // follows then gives 7.
    img.image.pipe(6)->next = 0;
    b.updatePortGraph();
    EXPECT_EQ(b.usedCount(), 7);
    img.image.setPipe(7, makeInputPipe(5));
    Snapshot before(img.image);
    // The builder still counts 7 of 8 and expects a free record, but the search for one finds
    // none. That answer is 0 and must not be taken for a record id, or record 0 would be
    // overwritten.
    EXPECT_EQ(b.insert(0, makeInputPipe(1)), 0);
    EXPECT_TRUE(Snapshot(img.image) == before);
    EXPECT_TRUE(isEmptyPipe(*img.image.pipe(0)));
    // A modifier needs a free record just the same; record 0 is never one.
    EXPECT_EQ(b.insert(1, makeTransposePipe(9)), 0);
    EXPECT_TRUE(Snapshot(img.image) == before);
    EXPECT_TRUE(isEmptyPipe(*img.image.pipe(0)));
    b.updatePortGraph();
    EXPECT_EQ(b.usedCount(), 8);
}

TEST_F(Builder, RemoveRefusesEmptyRecordsAndAPreviousThatDoesNotLeadThere) {
    pipe_id_t out;
    pipe_id_t in = pipeline(0, 1, &out);
    pipe_id_t t = rec(in).next;
    struct Case {
        const char* name;
        pipe_id_t previous, id;
    };
    // The previous pipe has to lead directly to the one removed: the Input leads to the transpose,
    // not to the Output, so naming it for the Output fails. For a modifier 0 is no valid
    // predecessor, since it cannot be the start of a pipeline.
    const Case cases[] = {
        {"empty record", in, 30},
        {"id 0", 0, 0},
        {"id beyond the records", in, 64},
        {"previous beyond", 64, t},
        {"previous not before it", in, out},
        {"previous 0 for a modifier", 0, t},
        {"previous an empty record", 30, t},
    };
    for (const Case& c : cases) {
        Snapshot before(img.image);
        const uint16_t used = b.usedCount();
        listener.log.clear();
        EXPECT_FALSE(b.remove(c.previous, c.id)) << c.name;
        EXPECT_TRUE(Snapshot(img.image) == before) << c.name;
        EXPECT_TRUE(listener.log.empty()) << c.name;
        EXPECT_EQ(b.usedCount(), used) << c.name;
    }
    // Only a source stands for a whole pipeline, so a modifier's id is refused here. Removing one
    // pipe works once its true predecessor is looked up.
    EXPECT_FALSE(b.removePipeline(t));
    EXPECT_TRUE(b.remove(b.previous(out), out));
}

// A next written elsewhere may point at an empty record: there is nothing to
// remove, and cutting the pipeline there would lose what follows.
TEST_F(Builder, RemoveOfAnEmptyRecordThatAPipeLeadsToChangesNothing) {
    pipe_id_t in = pipeline(0, 1);
    const pipe_id_t empty = 30;
    ASSERT_TRUE(isEmptyPipe(rec(empty)));
    // Written straight into the record, so neither the builder nor the listener hears of it.
    img.rec(in).next = empty;
    Snapshot before(img.image);
    const uint16_t used = b.usedCount();
    listener.log.clear();
    EXPECT_FALSE(b.remove(in, empty));
    EXPECT_TRUE(Snapshot(img.image) == before);
    EXPECT_TRUE(listener.log.empty());
    EXPECT_EQ(b.usedCount(), used);
}

// An image that was never validated may hold loops in its links and nexts.
TEST(BuilderLoops, WalksOverLoopedChainsAndPipelinesEnd) {
    registerPipeTypes();
    TestImage img(16);
    MidiPipes& image = img.image;
    // The three bytes of an Input are port, order and link: this one listens on 8, has order 0 and
    // links to record 2. The last argument is its next.
    image.setPipe(1, record(PT_INPUT, {8, 0, 2}, 3));  // link 1 -> 2 -> 1
    image.setPipe(2, record(PT_INPUT, {8, 1, 1}, 5));
    image.setPipe(3, record(PT_TRANSPOSE, {}, 4));  // next 3 -> 4 -> 3
    image.setPipe(4, record(PT_TRANSPOSE, {}, 3));
    image.setPipe(5, record(PT_TRANSPOSE, {}, 5));  // next onto itself
    image.setPipe(6, makeDelayPipe());              // chain 16: 6 -> 7 -> 6
    image.setPipe(7, makeDelayPipe());
    image.pipe(6)->bytes[2] = 7;
    image.pipe(7)->bytes[2] = 6;
    image.setHead(8, 1, false);
    image.setHead(PORTLESS_CHAIN, 6, false);
    ASSERT_EQ(MidiPipeline::validateImage(&image), MidiPipeline::LINK_CYCLE);

    PipesBuilder b;
    // The image is opened and not reset, since a reset would empty the loops that the test is
    // about.
    b.open(&image);
    PortFlags flags;
    uint8_t order;
    // Few results are checked from here on. The main point is that each walk comes to an end on
    // links and nexts that lead back to themselves.
    EXPECT_TRUE(b.nextOrder(order));
    EXPECT_FALSE(b.hasOrder(9));
    // Records 1 and 4 both lead to 3, and the answer is the one that comes from the source's side.
    EXPECT_EQ(b.previous(3), 1);
    b.allowedInputPorts(flags, 1);
    b.allowedInputPorts(flags, 2);
    b.allowedOutputPorts(flags, 4);
    b.allowedOutputPorts(flags, 5);
    EXPECT_NE(b.addInput(8).id(), 0);
    EXPECT_NE(b.insert(3, makeDelayPipe()), 0);
    b.setPort(1, 9);
    b.setPort(2, 10);
    EXPECT_TRUE(b.removePipeline(2));
    EXPECT_TRUE(b.remove(0, 1));
    // The removals ran along looped nexts, so this also shows that no record was given back twice.
    EXPECT_EQ(b.usedCount(), image.usedCount());
}

TEST_F(Builder, ChangesFromElsewhereAreTakenInByUpdatePortGraph) {
    PipesBuilder::Cursor first = b.addInput(8);
    pipe_id_t d1 = first.appendDelay().id();
    const pipe_id_t in2 = b.addInput(9).id();
    ASSERT_TRUE(PipesBuilder::Cursor(&b, in2).appendDelay().appendOutput(8));
    // The device drops the second pipeline and renumbers the first one.
    MidiPipes& image = img.image;
    image.setListener(nullptr);
    // The delay of the second pipeline follows d1 in chain 16. Its link is cut first, or it would
    // point at a record that is about to be emptied.
    image.pipe(d1)->bytes[2] = 0;
    // The members are collected into a vector before the first one is emptied. Walking the
    // pipeline live would lose the next ids as the records are cleared.
    for (pipe_id_t id : pipelineMembers(image, image.head(9))) image.setPipe(id, pipe_t{});
    image.setHead(9, 0, false);
    image.setOrder(first.id(), 5);
    b.updatePortGraph();

    EXPECT_EQ(b.usedCount(), image.usedCount());
    EXPECT_TRUE(b.portGraph().isEmpty());
    uint8_t order;
    ASSERT_TRUE(b.nextOrder(order));
    // The second pipeline is gone and the first now has order 5, so 0 is free again and becomes
    // the lowest.
    EXPECT_EQ(order, 0);
    EXPECT_TRUE(b.hasOrder(5));
    EXPECT_EQ(b.firstFree(), in2);
    pipe_id_t d3 = b.insert(first.id(), makeDelayPipe());
    // The builder has to have found the new end of chain 16, which is d1. Adding after the delay
    // it knew before would link from an emptied record and leave d3 outside the chain.
    EXPECT_EQ(chainMembers(image, PORTLESS_CHAIN), (std::vector<pipe_id_t>{d1, d3}));
    EXPECT_EQ(MidiPipeline::validateImage(&image), MidiPipeline::OK);
}

// ---- parameters

TEST_F(Builder, ParametersOfOtherTypesChangeInPlace) {
    pipe_id_t in = b.addInput(0).id();
    pipe_id_t t = PipesBuilder::Cursor(&b, in).appendTranspose(3).id();
    listener.log.clear();
    b.setParam(t, 0, 1);
    EXPECT_TRUE(pipeGetBypass(rec(t)));
    // A parameter change is told as a single param line, not as a replaced pipe, because type and
    // links stay the same.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"param " + std::to_string(t) + " 0 1"}));
    EXPECT_EQ(b.getParam(t, 0), 1);
    EXPECT_EQ(b.getParam(in, 1), 0);
    pipe_t unknown = record(38);
    // A type number that names no known pipe reads as 0 for its parameters rather than failing.
    EXPECT_EQ(pipeGetParam(unknown, 0), 0);
    EXPECT_EQ(pipeGetParam(makeInputPipe(6), 1), 6);
}

// ---- cursor builders against the default records

TEST(BuilderRecords, CursorRecordsMatchTheDefaultRecords) {
    namespace r = builder_records;
    const int8_t intervals[] = {4, 7, -12};
    const uint8_t degrees[12] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
    const uint8_t id = 0x95;
    struct Case {
        const char* name;
        pipe_t built, expected;
    };
    const Case cases[] = {
        {"output", r::output(0x1B), makeOutputPipe(0x1B)},
        {"input", r::input(9), makeInputPipe(9)},
        {"transpose", r::transpose(-5), makeTransposePipe(-5)},
        {"note remap", r::noteRemap(0xFF, 1, 2, 3), makeNoteRemapPipe(0xFF, 1, 2, 3)},
        {"channel remap", r::channelRemap(0x1F, 2, 3, 4), makeChannelRemapPipe(0x1F, 2, 3, 4)},
        {"velocity amp", r::velocityAmp(384), makeVelocityAmpPipe(384)},
        {"filter type", r::filterType(0x12345), makeFilterTypePipe(0x12345)},
        {"filter channel", r::filterChannel(0xA5A5), makeFilterChannelPipe(0xA5A5)},
        {"tempo divider 0", r::tempoDivider(0), makeTempoDividerPipe(0)},
        {"tempo divider", r::tempoDivider(300), makeTempoDividerPipe(300)},
        {"tempo delay", r::tempoDelay(500), makeTempoDelayPipe(500)},
        {"harmonizer", r::harmonizer(intervals, 3), makeHarmonizerPipe(intervals, 3)},
        {"harmonizer none", r::harmonizer(nullptr, 3), makeHarmonizerPipe(nullptr, 3)},
        {"scale remap identity", r::scaleRemap(14, nullptr), makeScaleRemapPipe(14, nullptr)},
        {"scale remap", r::scaleRemap(3, degrees), makeScaleRemapPipe(3, degrees)},
        {"rescale any id", r::rescale(2, 1, 100, 20, 90, nullptr), makeRescalePipeWith(1, 100, 20, 90, nullptr, 2)},
        {"rescale id", r::rescale(1, 0, 127, 0, 127, &id), makeRescalePipeWith(0, 127, 0, 127, &id, 1)},
        {"micro scale", r::microScale(3, 2, 0xFFFF), makeMicroScalePipe(3, 2, 0xFFFF)},
        {"micro scale depth 0", r::microScale(0, 0, 1), makeMicroScalePipe(0, 0, 1)},
        {"LFO source", r::lfo(false), makeLFOSourcePipe()},
        {"BPM", r::bpm(false), makeBPMPipe(false)},
        {"BPM modifier", r::bpm(true), makeBPMPipe(true)},
        {"sustain", r::sustain(), makeSustainPipe()},
        {"limiter", r::limiter(), makeLimiterPipe()},
        {"transform", r::transform(), makeTransformPipe()},
        {"dispatcher", r::dispatcher(), makeDispatcherPipe()},
        {"chance", r::chance(), makeChancePipe()},
        {"randomizer", r::randomizer(), makeRandomizerPipe()},
        {"equalizer", r::equalizer(), makeEqualizerPipe()},
        {"note range filter", r::filterRangeNotes(), makeFilterRangeNotesPipe()},
        {"CC range filter", r::filterRangeCC(), makeFilterRangeCCPipe()},
        {"note repeater", r::noteRepeater(), makeNoteRepeaterPipe()},
        {"arpeggiator", r::arpeggiator(), makeArpeggiatorPipe()},
        {"delay", r::delay(), makeDelayPipe()},
        {"note length", r::noteLength(), makeNoteLengthPipe()},
        {"sync shift", r::syncShiftMs(), makeSyncShiftMsPipe()},
        {"CC bank", r::ccBank(false), makeCCBankPipe(false)},
        {"CC bank modifier", r::ccBank(true), makeCCBankPipe(true)},
        {"CC", r::cc(), makeCCPipe()},
        {"NRPN", r::nrpn(false), makeNRPNPipe(false)},
        {"NRPN modifier", r::nrpn(true), makeNRPNPipe(true)},
    };
    for (const Case& c : cases) {
        // Comparing byte by byte lets a failure name the byte that differs. A builder record and
        // its default record must agree over the whole record, link bytes included.
        for (size_t i = 0; i < 12; ++i) EXPECT_EQ(c.built.at(i), c.expected.at(i)) << c.name << " byte " << i;
    }
    pipe_t lfoModifier = r::lfo(true);
    pipe_t lfoSource = makeLFOSourcePipe();
    // The LFO modifier has the same defaults as the source and differs in its type alone, so the
    // expected record is made from the source's.
    pipeSetTypeId(lfoSource, PT_LFO_MODIFIER);
    EXPECT_TRUE(lfoModifier == lfoSource);
}

TEST_F(Builder, CursorsChainAndStopAtTheFirstFailure) {
    PipesBuilder::Cursor c = b.addInput(0).appendFilterChannel(1).appendVelocityAmp(256).appendOutput(4);
    ASSERT_TRUE(c);
    // A failed append returns a cursor that tests false and leaves c alone, so c can be tried
    // again on the next line. Further appends on the failed cursor fail as well.
    EXPECT_FALSE(c.appendTranspose(1));  // nothing follows an Output
    EXPECT_FALSE(c.appendTranspose(1).appendTranspose(2));
    // The Input, two modifiers and the Output make four. The refused transposes have left nothing
    // behind.
    EXPECT_EQ(pipelineMembers(img.image, img.image.head(0)).size(), 4u);
    EXPECT_TRUE(b.addCCBank());
    EXPECT_TRUE(isSourcePipe(rec(b.addNRPN().id())));
    EXPECT_EQ(chainMembers(img.image, PORTLESS_CHAIN).size(), 2u);
}

// ---- a seeded random walk through edits

class RandomEdits : public Builder {
protected:
    std::vector<pipe_id_t> used() {
        std::vector<pipe_id_t> ids;
        // Starts at 1, because record 0 is never handed out.
        for (unsigned i = 1; i < img.image.size(); ++i)
            if (!isEmptyPipe(rec(pipe_id_t(i)))) ids.push_back(pipe_id_t(i));
        return ids;
    }
    std::vector<pipe_id_t> sources() {
        std::vector<pipe_id_t> ids;
        // Chain 16 holds timed modifiers next to its sources, so the members of the chains have to
        // be filtered.
        for (unsigned h = 0; h < CHAIN_COUNT; ++h)
            for (pipe_id_t id : chainMembers(img.image, uint8_t(h)))
                if (isSourcePipe(rec(id))) ids.push_back(id);
        return ids;
    }
    // Every pipe stands where it belongs: a source in its chain, every other pipe
    // in a pipeline, a timed pipe in the portless chain as well.
    ::testing::AssertionResult everyPipeInPlace() {
        // Membership is gathered by walking from the heads, and then each used record is looked up
        // in it. A record that is filled but reachable from nowhere is found this way, which a
        // walk alone would miss.
        std::set<pipe_id_t> inChain[CHAIN_COUNT], inPipeline;
        for (unsigned h = 0; h < CHAIN_COUNT; ++h)
            for (pipe_id_t id : chainMembers(img.image, uint8_t(h))) {
                inChain[h].insert(id);
                if (isSourcePipe(rec(id)))
                    for (pipe_id_t m : pipelineMembers(img.image, id)) inPipeline.insert(m);
            }
        for (pipe_id_t id : used()) {
            const pipe_t& p = rec(id);
            if (isSourcePipe(p) && !inChain[chainOf(p)].count(id))
                return ::testing::AssertionFailure() << "source " << int(id) << " outside its chain";
            if (!isSourcePipe(p) && !inPipeline.count(id))
                return ::testing::AssertionFailure() << "pipe " << int(id) << " outside every pipeline";
            // A timed pipe has to pass two checks, this one and the pipeline check above, since it
            // is linked in both places.
            if (isTimedPipe(p) && !inChain[PORTLESS_CHAIN].count(id))
                return ::testing::AssertionFailure() << "timed pipe " << int(id) << " outside chain 16";
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(RandomEdits, EveryStepLeavesASoundImage) {
    img.image.setListener(nullptr);
    // The seed is fixed, so a failing step number leads to the same edits again in the same build.
    std::mt19937 rng(20240611);
    // The list must not be empty, as its size is the modulus. Hence the test for no ids below,
    // which forces an insert, and the checks for empty lists in the other branches.
    auto pick = [&](const std::vector<pipe_id_t>& ids) { return ids[rng() % ids.size()]; };
    const std::function<pipe_t()> modifiers[] = {
        [] { return makeTransposePipe(2); },     [] { return makeDelayPipe(); },
        [] { return makeChancePipe(); },         [] { return makeBPMPipe(true); },
        [] { return makeVelocityAmpPipe(300); }, [] { return builder_records::lfo(true); },
    };
    int inserted = 0, removed = 0, ported = 0;
    for (int step = 0; step < 4000; ++step) {
        const std::vector<pipe_id_t> ids = used();
        const unsigned op = rng() % 7;
        if (op == 0 || ids.empty()) {
            switch (rng() % 4) {
            case 0:
                b.addInput(uint8_t(rng() % 16));
                break;
            case 1:
                b.addLFOSource();
                break;
            case 2:
                b.addCCBank();
                break;
            default:
                b.insert(0, makeBPMPipe(false));
                break;
            }
        } else if (op == 1 || op == 2) {
            pipe_id_t after = pick(ids);
            // An Output is tried only where nothing follows. Anywhere else its refusal would be
            // correct but would not match the two reasons accepted below.
            const bool atEnd = rec(after).next == 0;
            pipe_t r = (atEnd && rng() % 3 == 0) ? makeOutputPipe(uint8_t(rng() % 16)) : modifiers[rng() % 6]();
            if (b.insert(after, r))
                ++inserted;
            else
                EXPECT_TRUE(pipeTypeId(rec(after)) == PT_OUTPUT || b.freeCount() == 0) << step;
        } else if (op == 3) {
            pipe_id_t id = pick(ids);
            // For a source the previous pipe is 0 and the whole pipeline goes with it. This frees
            // several records at once and keeps the image from staying full.
            EXPECT_TRUE(b.remove(b.previous(id), id)) << step;
            ++removed;
        } else if (op == 4) {
            pipe_id_t id = pick(ids);
            b.setParam(id, 0, int(rng() % 2));
        } else if (op == 5) {
            std::vector<pipe_id_t> io;
            for (pipe_id_t id : ids)
                if (pipeTypeId(rec(id)) == PT_INPUT || pipeTypeId(rec(id)) == PT_OUTPUT) io.push_back(id);
            if (!io.empty()) {
                // The port may be physical or virtual, so this step both closes and opens loops,
                // and the graph comparison further down covers the marks and edges that result.
                b.setPort(pick(io), uint8_t(rng() % 16));
                ++ported;
            }
        } else {
            std::vector<pipe_id_t> src = sources();
            // The order is set through the image and not through the builder. It may be held by
            // another source already or lie just past the last one, and the orders must stay
            // distinct all the same.
            if (!src.empty()) img.image.setOrder(pick(src), uint8_t(rng() % (src.size() + 2)));
        }

        // Assertions are used so that the walk stops at the first bad step. Later edits to a
        // broken image would only hide which operation caused it.
        ASSERT_EQ(MidiPipeline::validateImage(&img.image), MidiPipeline::OK) << "step " << step << " op " << op;
        ASSERT_TRUE(everyPipeInPlace()) << "step " << step << " op " << op;
        ASSERT_EQ(b.usedCount(), img.image.usedCount()) << "step " << step;
        std::set<uint8_t> orders;
        const std::vector<pipe_id_t> src = sources();
        for (pipe_id_t id : src) orders.insert(sourceGetOrder(rec(id)));
        // A set drops duplicates, so equal sizes mean that no two sources share an order.
        ASSERT_EQ(orders.size(), src.size()) << "step " << step;
        ASSERT_EQ(b.portGraph(), rebuilt()) << "step " << step;
        // What the builder remembers between edits answers as a fresh look would.
        uint8_t lowestFreeOrder = 0, next = 255;
        while (orders.count(lowestFreeOrder)) ++lowestFreeOrder;
        ASSERT_TRUE(b.nextOrder(next));
        ASSERT_EQ(next, lowestFreeOrder) << "step " << step;
        pipe_id_t lowestFree = 0;
        for (unsigned i = 1; i < img.image.size() && !lowestFree; ++i)
            if (isEmptyPipe(rec(pipe_id_t(i)))) lowestFree = pipe_id_t(i);
        // In a full image the search finds nothing and leaves 0, which is also what firstFree has
        // to answer.
        ASSERT_EQ(b.firstFree(), lowestFree) << "step " << step;
    }
    // Minimum counts guard against a walk that passes because most of its edits were refused or
    // never tried.
    EXPECT_GT(inserted, 500);
    EXPECT_GT(removed, 300);
    EXPECT_GT(ported, 300);
}

}  // namespace
