/*
 * Checks the containers that processors lay over a PipeState block: the rings, the note entries,
 * the held-note table, and the bit helpers. Most tests take a block through freshLayout, which
 * zeroes it and returns it viewed as one layout, then drive that layout and read it back. An
 * all-zero block has to be a valid empty container, since no test runs any other setup. Reads by
 * index count from the front of a ring, while findFirst and removeAt deal in storage positions, so
 * the tests keep the two apart.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"
#include "engine/PipeState.h"

using namespace engine;
using enginetest::RecordingTransport;

namespace {

// Copies the elements from front to back through at(), so a comparison sees logical order wherever
// the ring begins in its storage.
template <class Ring>
std::vector<uint16_t> contents(const Ring& r) {
    std::vector<uint16_t> out;
    for (uint16_t i = 0; i < r.size(); ++i) out.push_back(r.at(i));
    return out;
}

// A state block as a processor finds it: all zero.
template <class T>
T& freshLayout(PipeState& s) {
    // The returned layout is a view of the block's own bytes, so anything an earlier layout left
    // there would be read as ring positions or counts. Clearing therefore comes first.
    s.clear();
    return s.as<T>();
}

TEST(StaticRing, HoldsOneLessThanItsCapacity) {
    PipeState s;
    auto& ring = freshLayout<NoteEntryRing>(s);
    // One slot stays unused so that equal read and write positions can mean empty. The 137 pushes
    // fill the rest, and further pushes at either end are refused without changing the contents.
    for (int i = 0; i < 137; ++i) ASSERT_TRUE(ring.pushBack(uint16_t(i))) << i;
    EXPECT_TRUE(ring.isFull());
    EXPECT_FALSE(ring.pushBack(999));
    EXPECT_FALSE(ring.pushFront(999));
    EXPECT_EQ(ring.size(), 137);
    uint16_t v = 0;
    EXPECT_TRUE(ring.front(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(ring.back(v));
    EXPECT_EQ(v, 136);
}

TEST(StaticRing, EndsAndRemovalKeepOrderAcrossTheWrap) {
    PipeState s;
    auto& ring = freshLayout<TapRing>(s);
    // Start near the end of the storage so the contents wrap.
    ring.readPos = ring.writePos = 30;
    // The ring holds 32 elements in 33 slots, so 1 to 6 land in slots 30, 31, 32, 0, 1 and 2, and
    // the pushFront that follows uses slot 29.
    for (uint16_t v = 1; v <= 6; ++v) ring.pushBack(v);
    ring.pushFront(0);
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6}));

    // writePos is the slot after the newest element, here 3, so the position before it is slot 2,
    // which holds 6.
    const uint16_t lastPos = TapRing::prevPos(ring.writePos);
    EXPECT_TRUE(ring.removeAt(lastPos));  // just before tail: only the tail moves
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));

    const int pos2 = ring.findFirst([](uint16_t v) { return v == 2; });
    // findFirst gives -1 when nothing matches, and the cast below would turn that into 65535, so
    // the test stops here in that case.
    ASSERT_GE(pos2, 0);
    EXPECT_TRUE(ring.removeAt(uint16_t(pos2)));
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{0, 1, 3, 4, 5}));
    // The write position is the slot one past the last element, so it holds nothing to remove even
    // though it lies inside the storage.
    EXPECT_FALSE(ring.removeAt(ring.writePos));  // not inside
    EXPECT_FALSE(ring.removeAt(200));

    uint16_t v = 0;
    EXPECT_TRUE(ring.popBack(&v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(ring.popFront(&v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{1, 3, 4}));
    ring.clear();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_FALSE(ring.popFront(&v));
    EXPECT_FALSE(ring.front(v));
}

TEST(StaticRing, PredicateOperations) {
    PipeState s;
    auto& ring = freshLayout<HeldKeyRing>(s);
    for (uint16_t v : {5, 1, 7, 1, 8, 3, 1}) ring.pushBack(v);

    // This ring starts at slot 0, so the storage positions returned equal the indexes: 7 sits at 2
    // and 8 at 4.
    EXPECT_EQ(ring.findFirst([](uint16_t v) { return v > 6; }), 2);
    EXPECT_EQ(ring.findLast([](uint16_t v) { return v > 6; }), 4);
    EXPECT_EQ(ring.findFirst([](uint16_t v) { return v > 100; }), -1);

    EXPECT_EQ(ring.moveMatchesToFront(uint16_t(1)), 3u);
    // Only the leading three are compared; the order of the remaining values is left open by this
    // test.
    const auto moved = contents(ring);
    EXPECT_EQ(std::vector<uint16_t>(moved.begin(), moved.begin() + 3), (std::vector<uint16_t>{1, 1, 1}));

    EXPECT_EQ(ring.removeIf([](uint16_t v) { return v == 1; }), 3u);
    EXPECT_EQ(ring.size(), 4);
    for (uint16_t v : contents(ring)) EXPECT_NE(v, 1);
}

TEST(StaticRing, NewestIsKeptWhenFull) {
    PipeState s;
    auto& ring = freshLayout<TapRing>(s);
    for (uint16_t v = 1; v <= 32; ++v) ring.pushBack(v);
    // The ring is already full with 1 to 32. Making room at the front costs the element at the
    // back, 32, so the last index now holds 31.
    ring.pushFrontDropOldest(100);
    EXPECT_EQ(ring.size(), 32);
    EXPECT_EQ(ring.at(0), 100);
    EXPECT_EQ(ring.at(31), 31);
}

TEST(StaticRing, DamagedPositionsReadAsEmpty) {
    PipeState s;
    auto& ring = freshLayout<TapRing>(s);
    // 500 lies far outside the storage. Such a position must not be used as an index, and the next
    // push has to bring both positions back into range.
    ring.readPos = 500;
    ring.writePos = 3;
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_TRUE(ring.pushBack(7));
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{7}));
}

TEST(StaticRing, UnalignedElementsRoundTrip) {
    PipeState s;
    auto& ring = freshLayout<ScheduleRing>(s);
    for (uint16_t i = 0; i < 44; ++i) {
        ScheduledEvent e{};
        e.setTime(uint16_t(1000 + i));
        // The value has its top bit set, so a byte-by-byte read that sign-extends would show up in
        // the comparison.
        e.setValue(0x90000009u + i);
        ASSERT_TRUE(ring.pushBack(e));
    }
    ScheduledEvent e{};
    EXPECT_FALSE(ring.pushBack(e));
    EXPECT_EQ(ring.at(43).time(), 1043);
    EXPECT_EQ(ring.at(43).value(), 0x90000009u + 43);

    // This clears and reuses the same block, so the earlier ring reference must not be used from
    // here on.
    auto& delays = freshLayout<DelayRing>(s);
    DelayedEvent d{};
    d.setValue(0x12345678u);
    d.setTime(0xBEEF);
    // The value takes four bytes and the time two; this sets one more byte beside them to show
    // that the fields don't overlap.
    d.bytes[6] = 9;
    delays.pushBack(d);
    DelayedEvent back{};
    ASSERT_TRUE(delays.front(back));
    EXPECT_EQ(back.value(), 0x12345678u);
    EXPECT_EQ(back.time(), 0xBEEF);
    EXPECT_EQ(back.bytes[6], 9);
}

TEST(NoteEntryRing, CountsRepeatedNoteOns) {
    PipeState s;
    auto& ring = freshLayout<NoteEntryRing>(s);
    EXPECT_EQ(ring.noteOn(2, 60), NOTE_NEW);
    EXPECT_EQ(ring.noteOn(2, 60), NOTE_ALREADY_HELD);
    EXPECT_EQ(ring.size(), 1);
    EXPECT_EQ(noteentry::count(ring.at(0)), 2);
    // The count goes from 2 to 15, the highest value one entry reaches.
    for (int i = 0; i < 13; ++i) ring.noteOn(2, 60);
    EXPECT_EQ(noteentry::count(ring.at(0)), 15);
    EXPECT_EQ(ring.noteOn(2, 60), NOTE_ALREADY_HELD);  // the 16th adds a second entry
    EXPECT_EQ(ring.size(), 2);
    EXPECT_EQ(noteentry::count(ring.at(1)), 1);
    EXPECT_EQ(ring.noteOn(3, 60), NOTE_NEW);
    // Entries are counted here, not note-ons: two for channel 2 and one for channel 3, although 17
    // note-ons came in.
    EXPECT_EQ(ring.countHeld(), 3u);

    const uint16_t e = ring.at(2);
    EXPECT_EQ(noteentry::note(e), 60);
    EXPECT_EQ(noteentry::channel(e), 3);

    // Fills the free slots with raw entries, so the following note-on fits neither into an
    // existing entry nor into a new one.
    while (ring.pushBack(0)) {
    }
    EXPECT_EQ(ring.noteOn(9, 9), NOTE_RING_FULL);
}

TEST(NoteEntryRing, NoteOffDropsOrKeepsAndFlushSendsNoteOffs) {
    PipeState s;
    auto& ring = freshLayout<NoteEntryRing>(s);
    ring.noteOn(0, 60);
    ring.noteOn(1, 62);
    ring.noteOn(1, 62);
    EXPECT_EQ(ring.noteOff(5, 5, true), NOTE_OFF_UNKNOWN);
    EXPECT_EQ(ring.noteOff(1, 62, true), NOTE_OFF_KEPT);  // count 2 -> 1
    EXPECT_EQ(ring.noteOff(0, 60, true), NOTE_OFF_REMOVED);
    EXPECT_EQ(ring.size(), 1);

    // A kept (sustained) entry stays at count 0 until flushed.
    ring.keepAll(true);
    // The drop argument is true, yet the keep flag wins: the entry stays with count 0, which is
    // why size and countHeld differ below.
    EXPECT_EQ(ring.noteOff(1, 62, true), NOTE_OFF_KEPT);
    EXPECT_EQ(ring.size(), 1);
    EXPECT_EQ(ring.countHeld(), 0u);
    ring.noteOn(4, 40);
    ring.noteOff(4, 40, false);  // released without drop: kept, unflagged

    RecordingTransport out;
    // With true, only released entries carrying the keep flag are flushed, so note 62 goes out and
    // note 40 waits for the call with false.
    EXPECT_EQ(ring.flushReleased(&out, true), 1u);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], makeEvent(0x08, 0x81, 62, 0));
    EXPECT_EQ(ring.flushReleased(&out, false), 1u);
    EXPECT_EQ(out.events.back(), makeEvent(0x08, 0x84, 40, 0));
    EXPECT_TRUE(ring.isEmpty());
}

TEST(NoteEntryRing, UnkeepClearsTheFlag) {
    PipeState s;
    auto& ring = freshLayout<NoteEntryRing>(s);
    ring.noteOn(0, 60);
    ring.noteOn(0, 61);
    // The argument doesn't switch the flag off: keepAll(false) sets it as well, as the second
    // entry shows.
    ring.keepAll(false);
    ring.unkeep(0, 60);
    EXPECT_FALSE(noteentry::keep(ring.at(0)));
    EXPECT_TRUE(noteentry::keep(ring.at(1)));
}

TEST(HeldNoteTable, IteratesInNoteThenChannelOrder) {
    PipeState s;
    auto& t = freshLayout<HeldNoteTable>(s);
    t.setHeld(60, 3, true);
    t.setHeld(60, 1, true);
    t.setHeld(62, 0, true);

    std::vector<int> fwd, rev;
    // Note times 100 plus channel makes each pair readable as one number, so 6003 is note 60 on
    // channel 3.
    for (auto it = t.begin(); it != t.end(); ++it) fwd.push_back(it.note() * 100 + it.channel());
    for (auto it = t.rbegin(); it != t.rend(); ++it) rev.push_back(it.note() * 100 + it.channel());
    EXPECT_EQ(fwd, (std::vector<int>{6001, 6003, 6200}));
    EXPECT_EQ(rev, (std::vector<int>{6200, 6003, 6001}));

    EXPECT_EQ(t.heldCount(), 3u);
    // One bit per channel over all notes: channels 0, 1 and 3 give 1 + 2 + 8 = 0x0B.
    EXPECT_EQ(t.channelsHeld(), 0x000Bu);
    // The mask names channels 0 and 1, which ends 60 on channel 1 and 62 on channel 0. Channel 3
    // is untouched.
    EXPECT_EQ(t.releaseChannels(0x0003), 2u);
    EXPECT_EQ(t.heldCount(), 1u);
    EXPECT_TRUE(t.isHeld(60, 3));

    // Every position past the last reads as the end.
    EXPECT_EQ(t.at(2048), t.end());
    EXPECT_EQ(t.at(4000), t.end());
    t.clear();
    EXPECT_EQ(t.begin(), t.end());
    EXPECT_EQ(t.rbegin(), t.rend());
}

TEST(HeldNoteTable, ExtremePositions) {
    HeldNoteTable t{};
    t.setHeld(0, 0, true);
    t.setHeld(127, 15, true);
    t.setHeld(200, 17, true);  // note 72, channel 1
    std::vector<int> fwd;
    for (auto it = t.begin(); it != t.end(); ++it) fwd.push_back(*it);
    // A position is note * 16 + channel, so the table spans 0 to 2047. Out-of-range arguments are
    // masked, 200 to 72 and 17 to 1, instead of reaching past the table.
    EXPECT_EQ(fwd, (std::vector<int>{0, 72 * 16 + 1, 2047}));
    EXPECT_EQ(*t.rbegin(), 2047);
    EXPECT_EQ(t.word(200), 0x0002);
}

TEST(BitHelpers, SetsAndBitPositions) {
    // Eight words of 32 bits hold members 0 to 255; member 33 is bit 1 of the second word.
    uint32_t set[8] = {};
    bitSetSet(set, 0);
    bitSetSet(set, 255);
    bitSetSet(set, 33);
    EXPECT_TRUE(bitSetTest(set, 255));
    EXPECT_TRUE(bitSetTest(set, 33));
    EXPECT_FALSE(bitSetTest(set, 32));
    bitSetClear(set, 33);
    EXPECT_FALSE(bitSetTest(set, 33));
    bitSetClearAll(set);
    EXPECT_FALSE(bitSetTest(set, 0));

    EXPECT_EQ(popCount16(0xF0F0), 8u);
    EXPECT_EQ(popCount32(0xFFFFFFFFu), 32u);
    // 255 means that no bit is set. It can't be mistaken for a position, which is at most 31.
    EXPECT_EQ(lowestBit16(0), 255);
    EXPECT_EQ(lowestBit16(0x8000), 15);
    EXPECT_EQ(lowestBit16(0x0030), 4);
    EXPECT_EQ(highestBit32(0), 255);
    EXPECT_EQ(highestBit32(1), 0);
    EXPECT_EQ(highestBit32(0x80000001u), 31);
}

}  // namespace
