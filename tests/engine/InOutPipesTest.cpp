/*
 * Checks the pipes at both ends of a chain: the Input, which lets in the events of one port, and
 * the Output, which stamps its port on what leaves. Both keep a table of held notes in the pipe
 * state, and the tests read that table as well as the events sent. The two release notes
 * differently: an Input sends one notes-reset down the chain and empties its table, while an
 * Output writes real note-offs. Processors are called directly on a hand-built context, without a
 * runner.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"
#include "engine/DefaultPipes.h"
#include "engine/InOutPipes.h"
#include "engine/MidiPipes.h"
#include "engine/PipeFields.h"

using namespace engine;
using enginetest::RecordingTransport;

namespace {

using Events = std::vector<midi_event_t>;

// One pipe with a state and a transport, as the runner hands it to a processor.
class PortPipeTest : public ::testing::Test {
protected:
    pipe_t record{};
    PipeState state{};
    RecordingTransport out;
    PipeContext ctx;

    // The context points at the record member, so a test can assign a new record afterwards and
    // the processor will see it.
    void SetUp() override {
        state.clear();
        ctx.pipe = &record;
        ctx.state = &state;
        ctx.transport = &out;
        ctx.id = 1;
    }
    // Views the pipe's generic state as the held-note table, the layout both processors use.
    HeldNoteTable& table() { return state.as<HeldNoteTable>(); }
};

using InputPipeTest = PortPipeTest;
using OutputPipeTest = PortPipeTest;

TEST_F(InputPipeTest, PassesOnlyItsOwnCable) {
    record = makeInputPipe(4);
    const IPipe& pipe = InputPipe::instance();
    // The high nibble of the first byte is the cable: 0x39 is cable 3 and is ignored, 0x49 is
    // cable 4 and passes. The return value is false both times, so it does not tell whether the
    // event passed.
    EXPECT_FALSE(pipe.process(ctx, makeEvent(0x39, 0x90, 60, 100)));
    EXPECT_FALSE(pipe.process(ctx, makeEvent(0x49, 0x90, 60, 100)));
    EXPECT_EQ(out.events, (Events{makeEvent(0x49, 0x90, 60, 100)}));
    EXPECT_TRUE(table().isHeld(60, 0));
}

TEST_F(InputPipeTest, InactiveSendsNothing) {
    const IPipe& pipe = InputPipe::instance();
    for (uint8_t mark : {PIPE_INVALID_BIT, PIPE_BYPASS_BIT}) {
        record = makeInputPipe(4);
        // Either bit in the type byte silences the pipe, and the note must not enter the table
        // either, or a later release would cover a note that never went out.
        record.type |= mark;
        pipe.process(ctx, makeEvent(0x49, 0x90, 60, 100));
    }
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(table().heldCount(), 0u);
}

TEST_F(InputPipeTest, PortChangeReleasesEverything) {
    record = makeInputPipe(2);
    const IPipe& pipe = InputPipe::instance();
    pipe.process(ctx, makeEvent(0x29, 0x90, 60, 100));
    pipe.process(ctx, makeEvent(0x29, 0x93, 64, 100));
    out.events.clear();

    // Port 16 is out of range and port 2 is already set, so neither changes the record or releases
    // anything.
    pipe.setParam(ctx, IO_PARAM_PORT, 16);
    pipe.setParam(ctx, IO_PARAM_PORT, 2);
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(inputGetPort(record), 2);

    pipe.setParam(ctx, IO_PARAM_PORT, 5);
    // A single all-channels notes-reset covers both held notes, though they are on channels 0 and
    // 3.
    EXPECT_EQ(out.events, (Events{0x01008000u}));
    EXPECT_EQ(table().heldCount(), 0u);
    EXPECT_EQ(record.bytes[0], 5);
    EXPECT_EQ(pipe.getParam(ctx, IO_PARAM_PORT), 5);
    EXPECT_EQ(pipe.getParam(ctx, 7), 0);
}

TEST_F(InputPipeTest, BypassReleasesOnlyWhenTurnedOn) {
    record = makeInputPipe(0);
    const IPipe& pipe = InputPipe::instance();
    pipe.process(ctx, makeEvent(0x09, 0x90, 60, 100));
    // Only the first call changes bypass from off to on, so there is one reset. Turning it off
    // again sends nothing.
    pipe.setParam(ctx, IO_PARAM_BYPASS, 1);
    pipe.setParam(ctx, IO_PARAM_BYPASS, 1);
    pipe.setParam(ctx, IO_PARAM_BYPASS, 0);
    EXPECT_EQ(out.events, (Events{makeEvent(0x09, 0x90, 60, 100), 0x01008000u}));
    EXPECT_FALSE(pipeGetBypass(record));
}

TEST_F(InputPipeTest, EditorContextWithoutStateOrTransport) {
    record = makeInputPipe(1);
    // An editor may change a record that is not running, so setParam must work with only the pipe
    // set and skip the release.
    PipeContext editor;
    editor.pipe = &record;
    InputPipe::instance().setParam(editor, IO_PARAM_PORT, 9);
    InputPipe::instance().setParam(editor, IO_PARAM_BYPASS, 1);
    EXPECT_EQ(inputGetPort(record), 9);
    EXPECT_TRUE(pipeGetBypass(record));
}

TEST_F(InputPipeTest, MappingSelectsThePortInEighths) {
    pipe_t records[3] = {};
    records[1] = makeInputPipe(2);
    MidiPipes image(records, 3, nullptr, nullptr);
    ctx.image = &image;
    ctx.pipe = &records[1];
    const IPipe& pipe = InputPipe::instance();
    // The parameter index sits above the low eight bits of the mapping word. The value is divided
    // by 8, so 0 to 127 cover ports 0 to 15: 16 gives the current port 2 and commits nothing, 127
    // gives 15.
    EXPECT_FALSE(pipe.applyMapping(ctx, nullptr, 1, 0, uint32_t(IO_PARAM_PORT) << 8, 16));  // 16 >> 3 = 2
    EXPECT_TRUE(pipe.applyMapping(ctx, nullptr, 1, 0, uint32_t(IO_PARAM_PORT) << 8, 127));
    EXPECT_EQ(inputGetPort(records[1]), 15);
    EXPECT_TRUE(pipe.applyMapping(ctx, nullptr, 1, 0, 0, 100));  // bypass
    EXPECT_TRUE(pipeGetBypass(records[1]));
}

TEST_F(OutputPipeTest, StampsItsPortOnEveryEvent) {
    record = makeOutputPipe(3);
    const IPipe& pipe = OutputPipe::instance();
    EXPECT_FALSE(pipe.process(ctx, makeEvent(0x09, 0x90, 60, 100)));
    // Cable 10 in 0xAF is replaced by 3 and the low nibble F is kept, giving 0x3F.
    pipe.process(ctx, makeEvent(0xAF, 0xF8, 0, 0));
    EXPECT_EQ(out.events, (Events{makeEvent(0x39, 0x90, 60, 100), makeEvent(0x3F, 0xF8, 0, 0)}));
    EXPECT_TRUE(table().isHeld(60, 0));
}

TEST_F(OutputPipeTest, NotesResetBecomesNoteOffs) {
    record = makeOutputPipe(9);
    const IPipe& pipe = OutputPipe::instance();
    pipe.process(ctx, makeEvent(0x09, 0x90, 60, 100));
    pipe.process(ctx, makeEvent(0x09, 0x91, 62, 100));
    out.events.clear();

    // A first byte of 0 marks an internal event, not a real note-off. The Output consumes it and
    // sends a note-off for each matching held note, here only 62, with 0x98 meaning port 9 and
    // code index 8.
    pipe.process(ctx, makeEvent(0x00, 0x81, 0, 0));  // channel 1
    EXPECT_EQ(out.events, (Events{makeEvent(0x98, 0x81, 62, 0)}));
    EXPECT_TRUE(table().isHeld(60, 0));
    EXPECT_EQ(table().heldCount(), 1u);

    pipe.process(ctx, makeEvent(0x09, 0x91, 62, 100));
    out.events.clear();
    pipe.process(ctx, makeEvent(0x00, 0x80, 0, 1));  // all channels
    EXPECT_EQ(out.events, (Events{makeEvent(0x98, 0x80, 60, 0), makeEvent(0x98, 0x81, 62, 0)}));
    EXPECT_EQ(table().heldCount(), 0u);
}

TEST_F(OutputPipeTest, InactiveOutputForgetsResetNotesSilently) {
    record = makeOutputPipe(2);
    const IPipe& pipe = OutputPipe::instance();
    pipe.process(ctx, makeEvent(0x09, 0x90, 60, 100));
    // Sets the bit directly instead of through setParam, so no note-offs go out and the note is
    // still in the table when the reset comes.
    pipeSetBypass(record, true);
    out.events.clear();
    pipe.process(ctx, notesResetEvent(0xFF));
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(table().heldCount(), 0u);
}

TEST_F(OutputPipeTest, PortChangeSendsNoteOffsAndKeepsTheTable) {
    record = makeOutputPipe(1);
    const IPipe& pipe = OutputPipe::instance();
    pipe.process(ctx, makeEvent(0x09, 0x90, 60, 100));
    out.events.clear();

    pipe.setParam(ctx, IO_PARAM_PORT, 16);
    pipe.setParam(ctx, IO_PARAM_PORT, 1);
    EXPECT_TRUE(out.events.empty());
    pipe.setParam(ctx, IO_PARAM_PORT, 2);
    // The note-off carries the old port, 0x18 for port 1, because that is where the note is
    // sounding. It has to go out before the record takes port 2.
    EXPECT_EQ(out.events, (Events{makeEvent(0x18, 0x80, 60, 0)}));
    EXPECT_EQ(outputGetPort(record), 2);

    out.events.clear();
    pipe.process(ctx, notesResetEvent(0xFF));
    // The note stayed in the table, so a later reset sends its note-off again, now on port 2.
    EXPECT_EQ(out.events, (Events{makeEvent(0x28, 0x80, 60, 0)}));
}

TEST_F(OutputPipeTest, BypassSendsNoteOffsOnce) {
    record = makeOutputPipe(5);
    const IPipe& pipe = OutputPipe::instance();
    pipe.process(ctx, makeEvent(0x09, 0x94, 61, 100));
    out.events.clear();
    pipe.setParam(ctx, IO_PARAM_BYPASS, 1);
    pipe.setParam(ctx, IO_PARAM_BYPASS, 1);
    // The second call sends nothing because bypass is already on, not because the table is empty:
    // the note is still held there.
    EXPECT_EQ(out.events, (Events{makeEvent(0x58, 0x84, 61, 0)}));
    EXPECT_TRUE(table().isHeld(61, 4));
    EXPECT_EQ(pipe.getParam(ctx, IO_PARAM_BYPASS), 1);
}

}  // namespace
