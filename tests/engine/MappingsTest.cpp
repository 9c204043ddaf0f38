/*
 * Checks the table that ties incoming controllers and notes to pipe parameters. Mappings sit in a
 * fixed pool of nodes, chained by index into one bucket per controller or note number, with 0
 * meaning no node. An event picks its bucket by number; each node that matches its cable, channel
 * and kind shapes the value, keeps a byte for the next event and changes the pipe through the
 * builder set as editor. The tests follow edits through the listener's log, then the shaping
 * arithmetic, then whole events, and last the heap-owned storage.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "BuilderFixture.h"
#include "engine/DefaultPipes.h"
#include "engine/MidiMappings.h"
#include "engine/PipeRegistry.h"

using namespace engine;
using namespace edit_test;

namespace {

// Turns every callback into one line of text, so a test can compare both the content and the order
// of the notifications. With throwOnChange set it logs "throw" before raising, which leaves a
// trace of where the edit was interrupted.
class MappingLog : public MidiMappings::IParamListener {
public:
    void onHeadChanged(uint8_t number, uint16_t oldFirst, uint16_t newFirst) override {
        log.push_back("head " + std::to_string(number) + " " + std::to_string(oldFirst) + "->" +
                      std::to_string(newFirst));
    }
    void onMappingChanged(uint16_t node, const ParamMapping& o, const ParamMapping& n) override {
        if (throwOnChange) {
            log.push_back("throw");
            throw std::runtime_error("listener failed");
        }
        // pipe id and next of the old and the new node
        log.push_back("node " + std::to_string(node) + " " + std::to_string(o.pipeId()) + "/" +
                      std::to_string(o.next()) + "->" + std::to_string(n.pipeId()) + "/" + std::to_string(n.next()));
    }
    void onCleared() override { log.push_back("cleared"); }
    void onBeginUpdate() override { log.push_back("begin"); }
    void onEndUpdate() override { log.push_back("end"); }

    std::vector<std::string> log;
    bool throwOnChange = false;
};

// Stands in for the processor that carries on with events a mapped change has emitted. It stores
// the call's arguments except the second word, which it ignores.
class Continuations : public IMidiProcessor {
public:
    void process(int kind, uint32_t arg0, uint32_t, pipe_id_t id, uint16_t count) override {
        calls.push_back({kind, arg0, id, count});
    }
    struct Call {
        int kind;
        uint32_t arg0;
        pipe_id_t id;
        uint16_t count;
    };
    std::vector<Call> calls;
};

class Collect : public IMidiEventTransport {
public:
    void send(midi_event_t e) override { events.push_back(e); }
    std::vector<midi_event_t> events;
};

class ChangedPipes : public MidiMappings::IPipeChangedCallback {
public:
    void pipeChanged(pipe_id_t id) override { ids.push_back(id); }
    std::vector<pipe_id_t> ids;
};

using Strings = std::vector<std::string>;

class Mappings : public ::testing::Test {
protected:
    // Node 0 is never handed out, so a capacity of 8 leaves seven usable nodes, 1 to 7.
    static constexpr uint16_t CAP = 8;

    void SetUp() override {
        registerPipeTypes();
        ASSERT_TRUE(PipesBuilder::reset(b, &img.image));
        in = b.addInput(2).id();
        t = PipesBuilder::Cursor(&b, in).appendTranspose(1).id();
        // The table works directly on the fixture's arrays, which lets tests read or plant bytes
        // in nodes and values behind its back.
        table.attach(&img.image, nodes, CAP, heads, values);
        table.setEditor(&b);
        table.setListener(&log);
    }

    // The pipe id stays 0 here because add fills in the pipe it is given. Port 2 and channel 3 are
    // the defaults that cc() below sends on, so the two match unless a test changes one.
    ParamMapping node(uint8_t param, uint8_t mode = MM_SCALE, uint8_t kind = MK_MAP_CC, uint8_t port = 2,
                      uint8_t channel = 3, bool drop = false) {
        return ParamMapping(port, channel, 0, param, mode, kind, drop);
    }
    // Bytes 2 and 3 hold the low and high end. Low may be greater than high, which inverts the
    // mapping.
    ParamMapping withRange(ParamMapping m, uint8_t low, uint8_t high) {
        m.bytes[2] = low;
        m.bytes[3] = high;
        return m;
    }
    midi_event_t cc(uint8_t controller, uint8_t value, uint8_t cable = 2, uint8_t channel = 3) {
        return eventWithCable(controlChangeEvent(channel, controller, value), cable);
    }
    bool bypassed(pipe_id_t id) { return pipeGetBypass(*img.image.pipe(id)); }

    TestImage img{16};
    PipesBuilder b;
    pipe_id_t in = 0, t = 0;
    ParamMapping nodes[CAP];
    uint16_t heads[MAPPING_BUCKETS] = {};
    uint8_t values[CAP] = {};
    MidiMappings table;
    MappingLog log;
};

TEST_F(Mappings, AddAppendsToTheBucketAndReportsEachStep) {
    // 99 is a value add would not produce here, so the 0 seen afterwards must have been written by
    // the call. It means the new node has no predecessor.
    uint16_t after = 99;
    EXPECT_EQ(table.add(t, 7, node(1), &after), 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(log.log, (Strings{"begin", "head 7 0->1", "node 1 0/0->" + std::to_string(t) + "/0", "end"}));
    log.log.clear();
    EXPECT_EQ(table.add(t, 7, node(2), &after), 2);
    EXPECT_EQ(after, 1);
    const std::string pt = std::to_string(t);
    // Node 1 was the tail, so its next field goes from 0 to 2 before node 2 itself is reported.
    // The head does not change and is not mentioned.
    EXPECT_EQ(log.log, (Strings{"begin", "node 1 " + pt + "/0->" + pt + "/2", "node 2 0/0->" + pt + "/0", "end"}));
    EXPECT_EQ(table.value(2), MidiMappings::NO_VALUE);

    // The same mapping again: its node, and not a word to the listener.
    log.log.clear();
    EXPECT_EQ(table.add(t, 7, node(2), &after), 2);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(log.log.empty());
    // The range and the next field take no part in sameness; bytes 0-5 do.
    EXPECT_EQ(table.add(t, 7, withRange(node(2), 0, 127)), 2);
    // The default range is 0 to 127. A low end of 5 makes this a different mapping, so it gets the
    // free node 3 and not the existing node 2.
    EXPECT_EQ(table.add(t, 7, withRange(node(2), 5, 127)), 3);
}

TEST_F(Mappings, RemovingRelinksThePredecessorOrMovesTheHead) {
    const uint16_t a = table.add(t, 7, node(1)), m = table.add(t, 7, node(2)), z = table.add(t, 7, node(3));
    const std::string pt = std::to_string(t);
    log.log.clear();
    // Taking out the middle of 1, 2, 3 first links node 1 to node 3 and only then blanks node 2,
    // so the chain never runs through an emptied node.
    ASSERT_TRUE(table.remove(7, m));
    EXPECT_EQ(log.log, (Strings{"begin", "node 1 " + pt + "/2->" + pt + "/3", "node 2 " + pt + "/3->0/0", "end"}));
    log.log.clear();
    // Node 1 is the first of its chain and has no predecessor, so the bucket's head moves to 3
    // instead.
    ASSERT_TRUE(table.remove(7, a));
    EXPECT_EQ(log.log, (Strings{"begin", "head 7 1->3", "node 1 " + pt + "/3->0/0", "end"}));
    EXPECT_EQ(table.head(7), z);
    ParamMapping removed;
    ASSERT_TRUE(table.mapping(a, removed));
    // A freed node has to equal a default one in all 64 bits, leaving no link or range behind for
    // its next use.
    EXPECT_EQ(removed.value64(), ParamMapping().value64());

    // A node outside the named bucket stays, inside one empty bracket.
    log.log.clear();
    EXPECT_FALSE(table.remove(8, z));
    EXPECT_EQ(log.log, (Strings{"begin", "end"}));
    EXPECT_EQ(table.head(7), z);
    // Out of range: no call at all.
    log.log.clear();
    EXPECT_FALSE(table.remove(128, z));
    EXPECT_FALSE(table.remove(7, 0));
    EXPECT_FALSE(table.remove(7, CAP));
    EXPECT_TRUE(log.log.empty());
}

TEST_F(Mappings, AFullPoolRefusesNewMappingsButFindsExistingOnes) {
    // Odd parameters go to bucket 1 and even ones to bucket 64. Both chains draw on the same pool,
    // so node numbers still follow the order of adding.
    for (uint8_t p = 1; p < CAP; ++p) ASSERT_EQ(table.add(t, p % 2 ? 1 : 64, node(p)), p);
    EXPECT_TRUE(table.isFull());
    EXPECT_EQ(table.freeCount(), 0);
    EXPECT_EQ(table.firstFree(), 0);
    log.log.clear();
    // The refusal comes before any notification, so the log lacks even an empty bracket. An
    // existing mapping is still found, because that needs no free node.
    EXPECT_EQ(table.add(t, 5, node(1)), 0);
    EXPECT_EQ(table.add(t, 1, node(3)), 3);
    EXPECT_EQ(table.add(t, 64, node(6)), 6);
    EXPECT_TRUE(log.log.empty());
}

// Accepted are a non-zero pipe id, numbers up to 127, ports and channels up to 15 and parameters
// up to 68. Each refusal is one step beyond such a limit, and the accepted call sits on the upper
// limits of port, channel and parameter.
TEST_F(Mappings, AddRefusesWhatCannotBeStored) {
    EXPECT_EQ(table.add(0, 1, node(1)), 0);
    EXPECT_EQ(table.add(t, 128, node(1)), 0);
    EXPECT_EQ(table.addMapping(t, 1, 16, 0, 1, MM_SCALE, MK_MAP_CC, false), 0);
    EXPECT_EQ(table.addMapping(t, 1, 0, 16, 1, MM_SCALE, MK_MAP_CC, false), 0);
    EXPECT_EQ(table.addMapping(t, 1, 0, 0, 69, MM_SCALE, MK_MAP_CC, false), 0);
    EXPECT_TRUE(log.log.empty());
    const uint16_t n = table.addMapping(t, 1, 15, 15, 68, MM_SLICE, MK_MAP_NOTE_ON_OFF, true);
    ASSERT_NE(n, 0);
    ParamMapping m;
    ASSERT_TRUE(table.mapping(n, m));
    EXPECT_EQ(m.port(), 15);
    EXPECT_EQ(m.channel(), 15);
    EXPECT_EQ(m.param(), 68);
    EXPECT_EQ(m.mode(), MM_SLICE);
    EXPECT_EQ(m.kind(), MK_MAP_NOTE_ON_OFF);
    EXPECT_TRUE(m.drop());
    EXPECT_EQ(m.low(), 0);
    EXPECT_EQ(m.high(), 127);

    // A table with no arrays attached must answer every call as an empty one that has no room.
    MidiMappings unbound;
    EXPECT_EQ(unbound.add(t, 1, node(1)), 0);
    EXPECT_EQ(unbound.maxCount(), 0);
    EXPECT_EQ(unbound.freeCount(), 0);
}

// The exception reaches the caller, yet "end" must still be logged, or a listener that counts
// brackets would wait forever. The head is announced before the node, so it is already in the log
// when the throw happens.
TEST_F(Mappings, TheBracketClosesWhenAListenerThrows) {
    log.throwOnChange = true;
    EXPECT_THROW(table.add(t, 7, node(1)), std::runtime_error);
    EXPECT_EQ(log.log, (Strings{"begin", "head 7 0->1", "throw", "end"}));
}

TEST_F(Mappings, QueriesWalkTheBuckets) {
    EXPECT_TRUE(table.isEmpty());
    const uint16_t c1a = table.add(t, 1, node(1)), c1b = table.add(t, 1, node(2)), c7 = table.add(t, 7, node(3));
    const uint16_t other = table.add(in, 1, node(0));
    EXPECT_FALSE(table.isEmpty());
    EXPECT_EQ(table.count(), 4);
    EXPECT_EQ(table.maxCount(), CAP - 1);
    // Four of the seven usable nodes are taken, which leaves three: 8 - 5.
    EXPECT_EQ(table.freeCount(), CAP - 5);
    EXPECT_EQ(table.previous(1, c1b), c1a);
    EXPECT_EQ(table.previous(1, c1a), 0);
    // previous searches only the named bucket, so a node from another chain gives 0, just as the
    // first node of a chain does.
    EXPECT_EQ(table.previous(7, c1b), 0);
    EXPECT_EQ(table.previous(200, c1b), 0);
    EXPECT_TRUE(table.hasMappings(t));
    EXPECT_FALSE(table.hasMappings(40));
    EXPECT_FALSE(table.hasMappings(0));

    // Highest number first, each bucket from its chain's end.
    std::vector<MidiMappings::param_info_t> list = table.mappingsOf(t);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].node, c7);
    EXPECT_EQ(list[0].number, 7);
    EXPECT_EQ(list[1].node, c1b);
    EXPECT_EQ(list[2].node, c1a);
    EXPECT_EQ(list[2].mapping.param(), 1);
    EXPECT_EQ(table.mappingsOf(in).size(), 1u);
    EXPECT_EQ(table.mappingsOf(in)[0].node, other);
    static_assert(sizeof(MidiMappings::param_info_t) == 12, "param_info_t is 12 bytes");

    EXPECT_EQ(table.head(128), 0);
    EXPECT_FALSE(table.setHead(128, 1));
    EXPECT_FALSE(table.setHead(3, CAP));
    ParamMapping m;
    EXPECT_FALSE(table.mapping(CAP, m));
    EXPECT_FALSE(table.setMapping(CAP, m));
    log.log.clear();
    // setMapping and setHead write raw entries: they report nothing to the listener and do not
    // link nodes. A caller who uses them must keep the chains valid.
    EXPECT_TRUE(table.setMapping(6, node(9).word0(), node(9).word1()));
    EXPECT_TRUE(table.setHead(3, 6));
    EXPECT_TRUE(log.log.empty());
}

TEST_F(Mappings, ClearEmptiesEverythingInOneBracket) {
    table.add(t, 1, node(1));
    table.add(t, 9, node(2));
    // A leftover value is planted so the loop below can prove that clear resets the value bytes as
    // well as the nodes.
    values[1] = 12;
    log.log.clear();
    table.clear();
    // Clearing is announced as one event and not node by node, so a listener has to drop
    // everything it knows on "cleared".
    EXPECT_EQ(log.log, (Strings{"begin", "cleared", "end"}));
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.count(), 0);
    for (uint16_t i = 0; i < CAP; ++i) {
        EXPECT_EQ(values[i], MidiMappings::NO_VALUE);
        EXPECT_EQ(nodes[i].value64(), 0u);
    }
}

TEST_F(Mappings, CopyFromNeedsTheSameCapacity) {
    table.add(t, 1, node(1));
    values[1] = 40;
    ParamMapping otherNodes[CAP + 1];
    uint16_t otherHeads[MAPPING_BUCKETS] = {};
    // This table has one node more and no value buffer, which covers both conditions copyFrom has
    // to deal with.
    MidiMappings bigger(&img.image, nullptr, otherNodes, CAP + 1, otherHeads, nullptr);
    bigger.add(t, 5, node(2));
    EXPECT_FALSE(table.copyFrom(bigger));
    EXPECT_FALSE(bigger.copyFrom(table));
    // A refused copy must leave both tables as they were.
    EXPECT_EQ(table.head(1), 1);
    EXPECT_EQ(table.head(5), 0);
    EXPECT_EQ(bigger.head(1), 0);

    // Same capacity: nodes and heads come over; without a value buffer, no values.
    bigger.setCapacity(CAP);
    log.log.clear();
    ASSERT_TRUE(table.copyFrom(bigger));
    EXPECT_TRUE(log.log.empty());
    EXPECT_EQ(table.head(1), 0);
    EXPECT_EQ(table.head(5), 1);
    EXPECT_EQ(nodes[1].param(), 2);
    // The 40 planted earlier belonged to the old mapping at node 1. It must not survive as the
    // value of the copied one.
    EXPECT_EQ(values[1], MidiMappings::NO_VALUE);
}

// ---- the mode arithmetic

struct ShapeCase {
    const char* name;
    uint8_t mode, kind, low, high, previous, in;
    bool apply;
    uint8_t value, stored;
};

TEST(MappingShape, ModesShapeTheIncomingValue) {
    // Scaling 64 onto 0..100 gives 64 * 100 / 127 = 50.4, so 50. An inverted clip or slice mirrors
    // within its range: 100 + 20 - 50 = 70. A toggle keeps the incoming value in the low seven
    // bits and its state in bit 7: 100 is 0x64, or 0xE4 with the bit set. While the bit is set the
    // next press applies the high end and clears it; while clear, the low end. The initial 0xFF
    // looks like a held 127, so the first controller press does not flip anything.
    const ShapeCase cases[] = {
        {"scale identity", MM_SCALE, MK_MAP_CC, 0, 127, 0xFF, 64, true, 64, 64},
        {"scale inverted low end", MM_SCALE, MK_MAP_CC, 100, 20, 0xFF, 0, true, 100, 100},
        {"scale inverted high end", MM_SCALE, MK_MAP_CC, 100, 20, 0xFF, 127, true, 20, 20},
        {"scale in floating point", MM_SCALE, MK_MAP_CC, 0, 100, 0xFF, 64, true, 50, 50},
        {"scale rounds to nearest", MM_SCALE, MK_MAP_CC, 0, 100, 0xFF, 1, true, 1, 1},
        {"scale onto one value", MM_SCALE, MK_MAP_CC, 30, 30, 0xFF, 99, true, 30, 30},
        {"clip inside", MM_CLIP, MK_MAP_CC, 20, 100, 0xFF, 50, true, 50, 50},
        {"clip above", MM_CLIP, MK_MAP_CC, 20, 100, 0xFF, 120, true, 100, 100},
        {"clip below", MM_CLIP, MK_MAP_CC, 20, 100, 0xFF, 3, true, 20, 20},
        {"clip inverted", MM_CLIP, MK_MAP_CC, 100, 20, 0xFF, 50, true, 70, 70},
        {"slice outside keeps the byte", MM_SLICE, MK_MAP_CC, 20, 100, 0x33, 10, false, 10, 0x33},
        {"slice inside", MM_SLICE, MK_MAP_CC, 20, 100, 0x33, 50, true, 50, 50},
        {"slice inverted", MM_SLICE, MK_MAP_CC, 100, 20, 0xFF, 50, true, 70, 70},
        {"toggle: first press after set-up is held", MM_TOGGLE, MK_MAP_CC, 0, 127, 0xFF, 100, false, 127, 0xE4},
        {"toggle: release", MM_TOGGLE, MK_MAP_CC, 0, 127, 0xE4, 10, false, 127, 0x8A},
        {"toggle: press after release applies high", MM_TOGGLE, MK_MAP_CC, 0, 127, 0x8A, 100, true, 127, 0x64},
        {"toggle: held", MM_TOGGLE, MK_MAP_CC, 0, 127, 0x64, 110, false, 0, 0x6E},
        {"toggle: release in the off state", MM_TOGGLE, MK_MAP_CC, 0, 127, 0x64, 0, false, 0, 0x00},
        {"toggle: next press applies low", MM_TOGGLE, MK_MAP_CC, 0, 127, 0x00, 90, true, 0, 0xDA},
        {"toggle note: every event toggles", MM_TOGGLE, MK_MAP_NOTE_ON, 10, 90, 0xFF, 100, true, 90, 0x64},
        {"toggle note: and back", MM_TOGGLE, MK_MAP_NOTE_ON_OFF, 10, 90, 0x64, 0, true, 10, 0x80},
        {"toggle of kind none applies nothing", MM_TOGGLE, MK_MAP_NONE, 0, 127, 0x80, 70, false, 127, 0xC6},
    };
    for (const ShapeCase& c : cases) {
        ParamMapping m(0, 0, 1, 1, c.mode, c.kind, false);
        m.bytes[2] = c.low;
        m.bytes[3] = c.high;
        MidiMappings::Shaped s = MidiMappings::shapeValue(m, c.previous, c.in);
        EXPECT_EQ(s.apply, c.apply) << c.name;
        // The value counts only when it is applied, while the stored byte must be right in every
        // case, since the next event depends on it.
        if (c.apply) {
            EXPECT_EQ(s.value, c.value) << c.name;
        }
        EXPECT_EQ(s.stored, c.stored) << c.name;
    }
}

// ---- incoming events

TEST_F(Mappings, AControllerMapsOntoThePipeThroughTheEditingLayer) {
    ChangedPipes changed;
    table.setPipeChangedCallback(&changed);
    RecordingListener pipes;
    img.image.setListener(&pipes);
    const uint16_t n = table.add(t, 7, node(0));
    Continuations cont;
    Collect out;

    EXPECT_FALSE(table.process(&cont, &out, cc(7, 100, 3)));     // another cable
    EXPECT_FALSE(table.process(&cont, &out, cc(7, 100, 2, 4)));  // another channel
    EXPECT_FALSE(table.process(&cont, &out, cc(8, 100)));        // another controller
    EXPECT_FALSE(bypassed(t));
    // Events that fail to match must leave the value byte alone too, not just the pipe.
    EXPECT_EQ(table.value(n), MidiMappings::NO_VALUE);
    EXPECT_FALSE(table.hasValue(n));

    EXPECT_FALSE(table.process(&cont, &out, cc(7, 100)));
    EXPECT_TRUE(bypassed(t));
    EXPECT_EQ(table.value(n), 100);
    EXPECT_TRUE(table.hasValue(n));
    // The callback names the pipe once for the one mapping that was applied, and the image's
    // listener sees the parameter go to 1.
    EXPECT_EQ(changed.ids, (std::vector<pipe_id_t>{t}));
    const std::string pt = std::to_string(t);
    EXPECT_EQ(pipes.log, (Strings{"param " + pt + " 0 1", "pipe " + pt + " 5"}));
    // Bypassing this pipe emits no events, so there is nothing to carry on with.
    EXPECT_TRUE(cont.calls.empty());
    // The applying mark is set only for the duration of the change. If it stayed, the node would
    // be skipped from then on.
    EXPECT_FALSE(nodes[n].applying());
    // The listener is a local while the image belongs to the fixture and outlives it, so the
    // pointer has to be taken back.
    img.image.setListener(nullptr);
}

TEST_F(Mappings, NoteKindsAcceptTheirEvents) {
    // Four mappings of the same number and parameter differ only in kind. That is enough to make
    // them separate nodes, and one event is offered to all of them.
    const uint16_t onOnly = table.add(t, 60, node(0, MM_SCALE, MK_MAP_NOTE_ON));
    const uint16_t onOff = table.add(t, 60, node(0, MM_SCALE, MK_MAP_NOTE_ON_OFF));
    const uint16_t control = table.add(t, 60, node(0, MM_SCALE, MK_MAP_CC));
    const uint16_t none = table.add(t, 60, node(0, MM_SCALE, MK_MAP_NONE));
    // A note-on of velocity 0 is a note-off: kind 2 only.
    table.process(nullptr, nullptr, eventWithCable(makeEvent(0x09, 0x93, 60, 0), 2));
    EXPECT_EQ(table.value(onOnly), MidiMappings::NO_VALUE);
    EXPECT_EQ(table.value(onOff), 0);
    table.process(nullptr, nullptr, eventWithCable(noteOnEvent(3, 60, 90), 2));
    EXPECT_EQ(table.value(onOnly), 90);
    EXPECT_EQ(table.value(onOff), 90);
    table.process(nullptr, nullptr, eventWithCable(makeEvent(0x08, 0x83, 60, 64), 2));
    EXPECT_EQ(table.value(onOnly), 90);
    // The release carries velocity 64, but a note-off counts as 0 whatever its velocity.
    EXPECT_EQ(table.value(onOff), 0);
    EXPECT_EQ(table.value(control), MidiMappings::NO_VALUE);
    EXPECT_EQ(table.value(none), MidiMappings::NO_VALUE);
    EXPECT_FALSE(table.process(nullptr, nullptr, eventWithCable(pitchBendEvent(3, 60), 2)));
    EXPECT_EQ(table.value(onOnly), 90);
}

TEST_F(Mappings, DropIsReportedForEveryMatchAppliedOrNot) {
    const uint16_t away = table.add(40, 7, node(0, MM_SCALE, MK_MAP_CC, 2, 3, true));  // pipe beyond the image
    // Pipe 40 lies beyond the 16 records of the image, so nothing can be applied and no value is
    // kept. The match alone is enough to report the drop.
    EXPECT_TRUE(table.process(nullptr, nullptr, cc(7, 100)));
    EXPECT_EQ(table.value(away), MidiMappings::NO_VALUE);
    // A node being applied is skipped altogether.
    nodes[away].setApplying(true);
    EXPECT_FALSE(table.process(nullptr, nullptr, cc(7, 100)));
    nodes[away].setApplying(false);
    // Without a value buffer nothing happens.
    table.setValueBuffer(nullptr);
    // The drop flag is still set on this node, yet the result is false: without value bytes the
    // event is not matched at all.
    EXPECT_FALSE(table.process(nullptr, nullptr, cc(7, 100)));
    EXPECT_EQ(table.value(away), MidiMappings::NO_VALUE);
    EXPECT_FALSE(table.hasValue(away));
}

TEST_F(Mappings, AToggledControllerFlipsTheBypassOnPresses) {
    table.add(t, 7, node(0, MM_TOGGLE));
    struct Step {
        uint8_t value;
        bool bypassed;
    };
    // The first 100 counts as already held and 10 releases it. The next 100 is a real press and
    // turns bypass on, 120 is the same press continuing, 0 releases, 80 turns it off and 90 is
    // held again.
    const Step steps[] = {{100, false}, {10, false}, {100, true}, {120, true}, {0, true}, {80, false}, {90, false}};
    for (const Step& s : steps) {
        table.process(nullptr, nullptr, cc(7, s.value));
        EXPECT_EQ(bypassed(t), s.bypassed) << int(s.value);
    }
}

TEST_F(Mappings, ASliceOutsideItsRangeKeepsTheLastValue) {
    const uint16_t n = table.add(t, 7, withRange(node(0, MM_SLICE), 20, 100));
    table.process(nullptr, nullptr, cc(7, 10));
    EXPECT_EQ(table.value(n), MidiMappings::NO_VALUE);
    table.process(nullptr, nullptr, cc(7, 90));
    EXPECT_EQ(table.value(n), 90);
    EXPECT_TRUE(bypassed(t));
    // 110 is outside 20..100, so neither the stored 90 nor the pipe changes. A slice ignores such
    // values where a clip would pull them to the limit.
    table.process(nullptr, nullptr, cc(7, 110));
    EXPECT_EQ(table.value(n), 90);
    EXPECT_TRUE(bypassed(t));
}

TEST_F(Mappings, EventsAMappedChangeEmitsAreCarriedOn) {
    const uint16_t n = table.add(in, 7, node(0));
    Continuations cont;
    Collect out;
    const midi_event_t e = cc(7, 127);
    table.process(&cont, &out, e);
    EXPECT_TRUE(bypassed(in));
    ASSERT_EQ(cont.calls.size(), 1u);
    EXPECT_EQ(cont.calls[0].kind, CONTINUE_MAPPED);
    EXPECT_EQ(cont.calls[0].arg0, e);
    // The continuation gets the original event, the pipe that changed and the number of events
    // emitted, so that processing can go on from that pipe.
    EXPECT_EQ(cont.calls[0].id, in);
    EXPECT_EQ(cont.calls[0].count, out.events.size());
    EXPECT_GT(out.events.size(), 0u);
    EXPECT_EQ(table.value(n), 127);
}

// ---- HeapPipes

TEST(HeapPipesTest, OwnsEmptyRecordsAndDefaultNodes) {
    HeapPipes heap(40, 100);
    EXPECT_EQ(heap.image().size(), 40);
    EXPECT_EQ(heap.mappings().capacity(), 100);
    // The count is 1 although no pipe has been added, so a used count of 1 means an empty image.
    EXPECT_EQ(heap.image().usedCount(), 1);
    EXPECT_EQ(heap.image().states(), nullptr);
    for (unsigned h = 0; h < CHAIN_COUNT; ++h) EXPECT_EQ(heap.image().head(h), 0);
    ParamMapping m;
    ASSERT_TRUE(heap.mappings().mapping(99, m));
    EXPECT_EQ(m.value64(), ParamMapping().value64());
    EXPECT_TRUE(heap.mappings().isEmpty());
    EXPECT_FALSE(heap.mappings().hasValue(1));
    EXPECT_EQ(heap.mappings().pipes(), &heap.image());

    PipesBuilder b;
    // The builder is created on the heap image to show that the owned storage can be edited like
    // storage supplied by a caller.
    ASSERT_TRUE(PipesBuilder::create(b, &heap.image()));
    pipe_id_t in = b.addInput(0).appendOutput(1).id();
    ASSERT_NE(in, 0);
    EXPECT_NE(heap.mappings().add(in, 3, ParamMapping(0, 0, 0, 0, MM_SCALE, MK_MAP_CC, false)), 0);
    EXPECT_EQ(heap.mappings().count(), 1);
}

// Requests above MAX_PIPES or MAX_NODES are cut to the limit and not refused. Callers must read
// the real counts back, because they may be smaller than asked for.
TEST(HeapPipesTest, CountsBeyondWhatIdsAddressAreCut) {
    HeapPipes heap(1000, 0xFFFF);
    EXPECT_EQ(heap.recordCount(), MAX_PIPES);
    EXPECT_EQ(heap.image().size(), MAX_PIPES);
    EXPECT_EQ(heap.nodeCount(), MidiMappings::MAX_NODES);
    HeapPipes none(0, 0);
    EXPECT_EQ(none.image().size(), 0);
    EXPECT_EQ(none.mappings().capacity(), 0);
    // With no nodes at all, add must return 0 like a full table and touch no storage.
    EXPECT_EQ(none.mappings().add(1, 1, ParamMapping()), 0);
}

}  // namespace
