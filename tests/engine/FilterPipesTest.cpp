/*
 * Checks the filters that drop events by kind, by channel, and by note or controller range. Most
 * tests run a filter between an Input and an Output on port 0, so a filter's notes-reset shows up
 * as the note-offs the Output sends for notes it let out. Where the filter's own output or record
 * bytes matter, a single pipe is run without an image. The recurring rule is that a setting change
 * which starts dropping something must release the notes already sounding there, and only those.
 */
#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/FilterPipes.h"
#include "engine/PipeFields.h"

using namespace testkit;

namespace {

// A three-packet SysEx whose data bytes look like channel statuses' low nibbles 1.
const midi_event_t SX_START = makeEvent(0x04, 0xF0, 0x41, 0x10);
const midi_event_t SX_CONT = makeEvent(0x04, 0x21, 0x11, 0x12);
// Code index 7 marks a SysEx packet that ends the message with three bytes, here the last of them
// F7.
const midi_event_t SX_END = makeEvent(0x07, 0x31, 0x11, 0xF7);
// F9 is an undefined realtime status, so the clock filter must not mistake it for F8.
const midi_event_t UNKNOWN_RT = makeEvent(0x0F, 0xF9, 0, 0);

// Builds a range filter from raw entries. An entry with bit 7 set opens a range that the next
// entry closes, so 0x80 | 36, 48, 60 means 36 to 48 and also 60. The count is in entries, not
// ranges: 3 for that list. Pass at most nine entries, because byte 9 holds the count. A type other
// than the note filter's gives a controller filter.
pipe_t noteRanges(std::initializer_list<uint8_t> entries, uint8_t count, bool dropInRange, uint8_t type) {
    pipe_t p = type == PT_FILTER_RANGE_NOTES ? makeFilterRangeNotesPipe() : makeFilterRangeCCPipe();
    size_t i = 0;
    for (uint8_t e : entries) p.bytes[i++] = e;
    filterRangeSetRangeCount(p, count);
    filterRangeSetDropInRange(p, dropInRange);
    return p;
}

TEST(FilterPipes, DropWhatTheirSettingsSelect) {
    const uint8_t NOTES = PT_FILTER_RANGE_NOTES, CCS = PT_FILTER_RANGE_CC;
    // A note-on with velocity 0 counts as a note-off, so the note-on bit lets it through. In the
    // parameter row, 4 and 6 set bits 3 and 5, which drop the controller and the pitch bend.
    // Channel filters pass realtime and SysEx untouched, and range filters judge only their own
    // kind, though the note filter also covers poly aftertouch. An empty list has nothing in
    // range, so dropping outside it drops every note.
    runThroughCases({
        {"type: note-on bit drops note-ons only",
         makeFilterTypePipe(1u << MK_NOTE_ON),
         {},
         {N(0, 60, 100), F(0, 60), N(0, 61, 0), C(0, 1, 2)},
         {F(0, 60), N(0, 61, 0), C(0, 1, 2)}},
        {"type: clock bit",
         makeFilterTypePipe(1u << MK_CLOCK),
         {},
         {RT(0xF8), RT(0xFA), UNKNOWN_RT},
         {RT(0xFA), UNKNOWN_RT}},
        {"type: SysEx bit drops a SysEx whole",
         makeFilterTypePipe(1u << MK_SYSEX),
         {},
         {SX_START, SX_CONT, SX_END, N(0, 60, 1)},
         {N(0, 60, 1)}},
        {"type: mask 0 passes everything",
         makeFilterTypePipe(0),
         {},
         {SX_START, SX_CONT, SX_END, RT(0xFF)},
         {SX_START, SX_CONT, SX_END, RT(0xFF)}},
        {"type: parameter i is bit i - 1",
         makeFilterTypePipe(0),
         {{4, 1}, {6, 1}},
         {C(0, 1, 2), PC(0, 3), PB(0, 100), CP(0, 5)},
         {PC(0, 3), CP(0, 5)}},
        {"channel: bit 1 drops channel 1, SysEx bytes are no channel",
         makeFilterChannelPipe(0x0002),
         {},
         {N(1, 60, 1), N(0, 60, 1), C(1, 7, 0), RT(0xF8), SX_START, SX_CONT, SX_END},
         {N(0, 60, 1), RT(0xF8), SX_START, SX_CONT, SX_END}},
        {"channel range: out of range dropped",
         makeFilterRangeChannelsPipe(0x0001),
         {{1, 0}},
         {N(0, 60, 1), N(1, 60, 1), N(15, 60, 1), RT(0xFA), SX_CONT},
         {N(0, 60, 1), RT(0xFA), SX_CONT}},
        {"channel range: in range dropped",
         makeFilterRangeChannelsPipe(0x0001),
         {},
         {N(0, 60, 1), N(1, 60, 1)},
         {N(1, 60, 1)}},
        {"notes: 36-48 and 60 dropped",
         noteRanges({0x80 | 36, 48, 60}, 3, true, NOTES),
         {},
         {N(0, 36, 1), N(0, 48, 1), N(0, 49, 1), N(0, 59, 1), N(0, 60, 1), AT(0, 40, 9), AT(0, 50, 9), C(0, 40, 1)},
         {N(0, 49, 1), N(0, 59, 1), AT(0, 50, 9), C(0, 40, 1)}},
        {"notes: count 2 leaves 60 out of the list",
         noteRanges({0x80 | 36, 48, 60}, 2, true, NOTES),
         {},
         {N(0, 60, 1), N(0, 40, 1)},
         {N(0, 60, 1)}},
        {"notes: count 0 and drop outside drops every note",
         noteRanges({}, 0, false, NOTES),
         {},
         {N(0, 60, 1), F(0, 60), C(0, 60, 1)},
         {C(0, 60, 1)}},
        {"CC: controller 7 dropped, other kinds pass",
         noteRanges({7}, 1, true, CCS),
         {},
         {C(0, 7, 1), C(0, 8, 1), N(0, 7, 1), PC(0, 7), PB(0, 7)},
         {C(0, 8, 1), N(0, 7, 1), PC(0, 7), PB(0, 7)}},
        {"CC: keep only 10-20",
         noteRanges({0x80 | 10, 20}, 2, false, CCS),
         {},
         {C(0, 9, 1), C(0, 15, 1)},
         {C(0, 15, 1)}},
        {"bypassed filters pass everything",
         makeFilterTypePipe(0xFFFFFFFF),
         {{0, 1}},
         {N(0, 1, 1), RT(0xF8)},
         {N(0, 1, 1), RT(0xF8)}},
    });
}

// The verdict on the first packet holds until the message ends, so a mask change halfway can't let
// out a SysEx without its start or cut off one that has begun.
TEST(FilterPipes, TypeFilterDecidesASysExAtItsFirstPacket) {
    PipeThrough dropping(makeFilterTypePipe(1u << MK_SYSEX));
    EXPECT_TRUE(dropping.send({SX_START}).empty());
    // Parameter i is mask bit i - 1, hence the + 1 to reach the SysEx bit.
    dropping.set(MK_SYSEX + 1, 0);
    EXPECT_TRUE(dropping.send({SX_CONT, SX_END}).empty());
    EXPECT_EQ(dropping.send({SX_START}), (Events{SX_START}));  // the next one sees the new mask

    PipeThrough passing(makeFilterTypePipe(0));
    EXPECT_EQ(passing.send({SX_START}), (Events{SX_START}));
    passing.set(MK_SYSEX + 1, 1);
    EXPECT_EQ(passing.send({SX_CONT, SX_END}), (Events{SX_CONT, SX_END}));
    EXPECT_EQ(passing.get(MK_SYSEX + 1), 1);
    EXPECT_EQ(passing.get(MK_SYSEX + 1 + 32), 1);  // indexes wrap modulo 32
}

// Parameter 4 is channel 3. Its two notes end when dropping starts, while the note on channel 4
// plays on.
TEST(FilterPipes, ChannelFilterReleasesTheChannelItStartsToDrop) {
    PipeThrough t(makeFilterChannelPipe(0));
    t.send({N(3, 60, 1), N(3, 64, 1), N(4, 60, 1)});
    // The notes-reset reaches the Output, which ends the notes it let out on channel 3.
    EXPECT_EQ(t.set(4, 1), (Events{F(3, 60), F(3, 64)}));
    EXPECT_TRUE(t.set(4, 1).empty());  // already dropped
    EXPECT_TRUE(t.send({N(3, 60, 1)}).empty());
    EXPECT_TRUE(t.set(4, 0).empty());
    EXPECT_EQ(t.get(4), 0);
}

// The all-channels reset must get through because later pipes may hold notes on channels this
// filter passes. A reset for one channel is treated like that channel's other events.
TEST(FilterPipes, ChannelFiltersPassTheAllChannelsResetAndDropAOneChannelReset) {
    SinglePipe f(makeFilterChannelPipe(0x0002));
    EXPECT_EQ(f.run(notesResetEvent(0xFF)), (Events{notesResetEvent(0xFF)}));
    EXPECT_TRUE(f.run(notesResetEvent(1)).empty());
    EXPECT_EQ(f.run(notesResetEvent(2)), (Events{notesResetEvent(2)}));
    SinglePipe r(makeFilterRangeChannelsPipe(0x0002));
    EXPECT_EQ(r.run(notesResetEvent(0xFF)), (Events{notesResetEvent(0xFF)}));
    EXPECT_TRUE(r.run(notesResetEvent(1)).empty());
}

// What counts is the set of passing channels, which depends on both the mask and the direction. A
// change of either must release the channels that passed before and no longer do.
TEST(FilterPipes, ChannelRangeReleasesOnlyChannelsThatStopPassing) {
    // Drop outside: channels 0 and 1 pass.
    PipeThrough t(makeFilterRangeChannelsPipe(0x0003), {{FRC_PARAM_DROP_IN_RANGE, 0}});
    t.send({N(0, 60, 1), N(1, 61, 1)});
    // Channel 1 leaves the passing set: only its note ends; channel 0 plays on.
    EXPECT_EQ(t.set(FRC_PARAM_MASK, 0x0001), (Events{F(1, 61)}));
    EXPECT_TRUE(t.set(FRC_PARAM_MASK, 0x0001).empty());
    // Switching to drop in range makes channel 0 the dropped one.
    EXPECT_EQ(t.set(FRC_PARAM_DROP_IN_RANGE, 1), (Events{F(0, 60)}));
    EXPECT_TRUE(t.set(FRC_PARAM_DROP_IN_RANGE, 1).empty());
    EXPECT_EQ(t.get(FRC_PARAM_MASK), 0x0001);

    PipeThrough in(makeFilterRangeChannelsPipe(0x0000));  // drop in range, nothing in range
    in.send({N(2, 50, 1)});
    // Mask 0x0004 is bit 2, so channel 2 goes from passing to dropped.
    EXPECT_EQ(in.set(FRC_PARAM_MASK, 0x0004), (Events{F(2, 50)}));
}

// Notes are judged one by one: the range 30 to 50 catches the held 40 on channel 0 but not the 70
// on channel 5.
TEST(FilterPipes, NoteRangeReleasesHeldNotesTheNewSettingsDrop) {
    PipeThrough t(noteRanges({}, 0, true, PT_FILTER_RANGE_NOTES));
    t.send({N(0, 40, 1), N(5, 70, 1)});
    // Entries alone release nothing; the count that brings them in does.
    EXPECT_TRUE(t.set(FR_PARAM_FIRST_ENTRY, 0x80 | 30).empty());
    EXPECT_TRUE(t.set(FR_PARAM_FIRST_ENTRY + 1, 50).empty());
    EXPECT_EQ(t.set(FR_PARAM_COUNT, 2), (Events{F(0, 40)}));
    // The filter has already ended this note, so the player's own note-off is dropped as in range.
    // The note-off for 70 still passes.
    EXPECT_TRUE(t.send({F(0, 40)}).empty());
    EXPECT_EQ(t.send({F(5, 70)}), (Events{F(5, 70)}));
    EXPECT_TRUE(t.set(FR_PARAM_COUNT, 0).empty());
}

TEST(FilterPipes, RangeEntryIndexesNeverReachTheCountByte) {
    SinglePipe f(noteRanges({1, 2, 3}, 3, true, PT_FILTER_RANGE_CC));
    const uint8_t countByte = f.pipe.bytes[9];
    // Indexes 12 and 13 lie past the last entry. Writing them must change nothing, since byte 9
    // follows the nine entries and holds the count.
    f.set(12, 0x7F);
    f.set(13, 0x7F);
    EXPECT_EQ(f.pipe.bytes[9], countByte);
    EXPECT_EQ(f.get(12), 0);
    f.set(FR_PARAM_LAST_ENTRY, 0x85);  // entry 8 is read without bit 7
    EXPECT_EQ(f.pipe.bytes[8], 0x85);
    EXPECT_EQ(f.get(FR_PARAM_LAST_ENTRY), 5);
    // The last entry has no successor to close a range, so its bit 7 means nothing: it reads as 5
    // and is cleared when another entry is written.
    f.set(FR_PARAM_FIRST_ENTRY, 9);  // writing entries 0-7 clears bit 7 of entry 8
    EXPECT_EQ(f.pipe.bytes[8], 0x05);
    // Nine entries is the limit: 200 reads back as 9, and so does the -1 that follows. Neither
    // write disturbs the drop direction.
    f.set(FR_PARAM_COUNT, 200);
    EXPECT_EQ(f.get(FR_PARAM_COUNT), 9);
    f.set(FR_PARAM_COUNT, -1);
    EXPECT_EQ(f.get(FR_PARAM_COUNT), 9);
    EXPECT_EQ(f.get(FR_PARAM_DROP_IN_RANGE), 1);
}

// A mapping returns true only when the record changes. For a switch, values from 64 up mean on, so
// 100 commits and a following 64 does not.
TEST(FilterPipes, MappingsCommitOnlyChanges) {
    SinglePipe type(makeFilterTypePipe(0));
    EXPECT_TRUE(type.map(MK_CLOCK + 1, 100));
    EXPECT_FALSE(type.map(MK_CLOCK + 1, 64));
    EXPECT_EQ(filterTypeGetMask(type.pipe), 1u << MK_CLOCK);
    SinglePipe chan(makeFilterChannelPipe(0));
    EXPECT_FALSE(chan.map(3, 10));
    EXPECT_TRUE(chan.map(3, 70));
    // Sixteen channels use parameters 1 to 16, so 17 names none and nothing is committed.
    EXPECT_FALSE(chan.map(17, 70));
    SinglePipe range(makeFilterRangeChannelsPipe(5));
    EXPECT_TRUE(range.map(FRC_PARAM_DROP_IN_RANGE, 0));
    // The whole mask can't be mapped; only the switches can.
    EXPECT_FALSE(range.map(FRC_PARAM_MASK, 127));
    SinglePipe notes(makeFilterRangeNotesPipe());
    // A new note filter already drops in range, so 64 changes nothing and 63 turns it off.
    EXPECT_FALSE(notes.map(FR_PARAM_DROP_IN_RANGE, 64));
    EXPECT_TRUE(notes.map(FR_PARAM_DROP_IN_RANGE, 63));
    EXPECT_FALSE(notes.map(FR_PARAM_COUNT, 5));
    EXPECT_TRUE(notes.map(0, 64));
    EXPECT_TRUE(pipeGetBypass(notes.pipe));
}

}  // namespace
