/*
 * Checks the double-ended event queue, the transport that counts what it forwards, and the
 * per-channel words that remember selected RPN and NRPN numbers. The ring works in storage its
 * caller supplies, so most ring tests lay it over a small local array and compare the whole
 * content through drain, which empties it. Several tests first push and pop filler so that the
 * real data straddles the end of storage. A word of 0 marks a removed event, which is why the
 * events pushed here are nonzero.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/EventRing.h"

using namespace engine;

namespace {

std::vector<midi_event_t> drain(EventRing& r) {
    std::vector<midi_event_t> out;
    midi_event_t e;
    while (r.popFront(e)) out.push_back(e);
    return out;
}

// Joins the two spans in order, so a test can compare content without caring where the storage
// wrapped.
std::vector<midi_event_t> spansOf(const EventSpan& a, const EventSpan& b) {
    std::vector<midi_event_t> out(a.data, a.data + a.size);
    out.insert(out.end(), b.data, b.data + b.size);
    return out;
}

// One slot stays free, so four words of storage hold three events, and a refused push at either
// end leaves them as they were.
TEST(EventRing, HoldsCapacityMinusOneAndRefusesMore) {
    midi_event_t store[4];
    EventRing r(store, 4);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_TRUE(r.pushBack(1));
    EXPECT_TRUE(r.pushFront(2));
    EXPECT_TRUE(r.pushBack(3));
    EXPECT_TRUE(r.isFull());
    EXPECT_FALSE(r.pushBack(4));
    EXPECT_FALSE(r.pushFront(4));
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(drain(r), (std::vector<midi_event_t>{2, 1, 3}));
}

TEST(EventRing, PopsSkipZeroWordsFromEitherEnd) {
    midi_event_t store[8];
    EventRing r(store, 8);
    for (midi_event_t e : {10u, 11u, 12u, 13u}) r.pushBack(e);
    // Blanks 10 and 13 in place. The pops must step over them, giving 12 from the back and 11 from
    // the front, and then report empty.
    r.zeroAt(0);
    r.zeroAt(3);
    midi_event_t e = 0;
    ASSERT_TRUE(r.popBack(e));
    EXPECT_EQ(e, 12u);
    ASSERT_TRUE(r.popFront(e));
    EXPECT_EQ(e, 11u);
    EXPECT_FALSE(r.popFront(e));
    EXPECT_TRUE(r.isEmpty());
}

TEST(EventRing, RotateKeepsOrderAcrossTheWrap) {
    midi_event_t store[6];
    EventRing r(store, 6);
    // Start near the end of storage so the rotation wraps.
    for (int i = 0; i < 4; ++i) {
        r.pushBack(99);
        midi_event_t e;
        r.popFront(e);
    }
    // The filler moved the start to slot 4 of 6, so these land in slots 4, 5, 0, 1 and 2.
    for (midi_event_t e : {1u, 2u, 3u, 4u, 5u}) r.pushBack(e);
    r.rotateBackToFront(2);
    EXPECT_EQ(drain(r), (std::vector<midi_event_t>{4, 5, 1, 2, 3}));
}

TEST(EventRing, DropsCountEventsNotZeroWords) {
    midi_event_t store[8];
    EventRing r(store, 8);
    for (midi_event_t e : {1u, 2u, 3u, 4u, 5u}) r.pushBack(e);
    r.zeroAt(1);
    r.dropFront(2);  // 1 and 3; the zero word in between does not count
    r.dropBack(1);
    EXPECT_EQ(drain(r), (std::vector<midi_event_t>{4}));
    r.dropFront(5);  // more than held stops when empty
    EXPECT_TRUE(r.isEmpty());
}

TEST(EventRing, LastSpansSplitAtTheWrap) {
    midi_event_t store[5];
    EventRing r(store, 5);
    for (int i = 0; i < 3; ++i) {
        r.pushBack(99);
        midi_event_t e;
        r.popFront(e);
    }
    for (midi_event_t e : {1u, 2u, 3u, 4u}) r.pushBack(e);  // stored at 3, 4, 0, 1
    EventSpan a, b;
    ASSERT_TRUE(r.lastSpans(3, a, b));
    // The last three events sit in slots 4, 0 and 1, so the first span holds one and the second
    // two. The last two lie together in slots 0 and 1 and need only the first span.
    EXPECT_EQ(a.size, 1u);
    EXPECT_EQ(b.size, 2u);
    EXPECT_EQ(spansOf(a, b), (std::vector<midi_event_t>{2, 3, 4}));
    ASSERT_TRUE(r.lastSpans(2, a, b));
    EXPECT_EQ(b.size, 0u);
    EXPECT_EQ(spansOf(a, b), (std::vector<midi_event_t>{3, 4}));
    // Asking for more than the four held fails instead of returning fewer, while asking for none
    // succeeds with empty spans.
    EXPECT_FALSE(r.lastSpans(5, a, b));
    ASSERT_TRUE(r.lastSpans(0, a, b));
    EXPECT_EQ(a.size + b.size, 0u);
}

TEST(EventRing, PeekAndSqueezeBack) {
    midi_event_t store[6];
    EventRing r(store, 6);
    for (int i = 0; i < 4; ++i) {
        r.pushBack(99);
        midi_event_t e;
        r.popFront(e);
    }
    for (midi_event_t e : {1u, 2u, 3u, 4u, 5u}) r.pushBack(e);
    r.zeroAt(2);
    r.zeroAt(3);
    midi_event_t e = 7;
    EXPECT_TRUE(r.peek(4, e));
    EXPECT_EQ(e, 5u);
    EXPECT_FALSE(r.peek(5, e));
    // Covers the last four words, 2, 0, 0 and 5. The zeros go, the order stays and the size falls
    // from 5 to 3.
    r.squeezeBack(4);
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(drain(r), (std::vector<midi_event_t>{1, 2, 5}));
}

TEST(EventRing, WithoutStorageRefusesEverything) {
    EventRing r;
    midi_event_t e;
    EXPECT_FALSE(r.pushBack(1));
    EXPECT_FALSE(r.pushFront(1));
    EXPECT_FALSE(r.popFront(e));
    EXPECT_EQ(r.size(), 0u);
    // Nothing to compare here: with no storage these calls only have to return.
    r.rotateBackToFront(3);
    r.squeezeBack(3);
}

TEST(CountedEventTransport, CountsAndForwards) {
    struct Sink : IMidiEventTransport {
        std::vector<midi_event_t> got;
        void send(midi_event_t e) override { got.push_back(e); }
    } sink;
    CountedEventTransport counted(&sink);
    counted.send(5);
    counted.send(6);
    EXPECT_EQ(counted.count(), 2);
    EXPECT_EQ(sink.got, (std::vector<midi_event_t>{5, 6}));
    // Without a target the transport still counts, so it can measure output that goes nowhere.
    CountedEventTransport alone;
    alone.send(1);
    EXPECT_EQ(alone.count(), 1);
}

TEST(ParamNumberTable, SelectorsBuildNumbersPerKind) {
    uint32_t row[16] = {};
    bool sel = true;
    EXPECT_EQ(paramNumberGet(row, PN_NRPN, 0, &sel), PARAM_NUMBER_NONE);
    EXPECT_FALSE(sel);
    // Controllers 99 and 98 select the NRPN high and low parts, 101 and 100 those of the RPN.
    EXPECT_TRUE(paramNumberSelect(row, 0, 99, 3));
    EXPECT_EQ(paramNumberGet(row, PN_NRPN, 0, &sel), 3 * 128 + 127);  // LSB unselected reads 127
    EXPECT_TRUE(sel);
    EXPECT_TRUE(paramNumberSelect(row, 0, 98, 5));
    EXPECT_EQ(paramNumberGet(row, PN_NRPN, 0), 3 * 128 + 5);
    EXPECT_FALSE(paramNumberLastIsRpn(row, 0));
    EXPECT_TRUE(paramNumberSelect(row, 0, 101, 0));
    EXPECT_TRUE(paramNumberLastIsRpn(row, 0));
    EXPECT_EQ(paramNumberGet(row, PN_NRPN, 0), 3 * 128 + 5);  // the other kind is kept
    EXPECT_EQ(paramNumberGet(row, PN_RPN, 0), 0 * 128 + 127);
    // Controller 97 selects no number, so it is refused. Channel 1's word is still zero because
    // the calls above touched only channel 0.
    EXPECT_FALSE(paramNumberSelect(row, 0, 97, 1));
    EXPECT_EQ(row[1], 0u);
}

TEST(ParamNumberTable, OneTwentySevenAndTheNullNumberClear) {
    uint32_t row[16] = {};
    paramNumberSet(row, PN_RPN, 4, 130);
    EXPECT_EQ(paramNumberGet(row, PN_RPN, 4), 130);
    EXPECT_TRUE(paramNumberPartSelected(row, PN_RPN, 4, 1));
    // 127 clears just the low part, so 130, which is 1 * 128 + 2, now reads 1 * 128 + 127 = 255.
    paramNumberSelect(row, 4, 100, 127);
    EXPECT_FALSE(paramNumberPartSelected(row, PN_RPN, 4, 0));
    EXPECT_EQ(paramNumberGet(row, PN_RPN, 4), 1 * 128 + 127);
    paramNumberSet(row, PN_RPN, 4, PARAM_NUMBER_NONE);
    bool sel = true;
    EXPECT_EQ(paramNumberGet(row, PN_RPN, 4, &sel), PARAM_NUMBER_NONE);
    EXPECT_FALSE(sel);
    // Bit layout of the word the host reads.
    paramNumberSet(row, PN_NRPN, 2, 1 * 128 + 2);
    paramNumberSet(row, PN_RPN, 2, 3 * 128 + 4);
    paramNumberSelect(row, 2, 101, 3);
    // Each part is stored plus one, so a zero field means unselected: NRPN low 2 as 3, NRPN high 1
    // as 2, RPN low 4 as 5, RPN high 3 as 4. Bit 30 says that an RPN was selected last.
    EXPECT_EQ(row[2], uint32_t(3) | 2u << 7 | 5u << 15 | 4u << 22 | 1u << 30);
}

}  // namespace
