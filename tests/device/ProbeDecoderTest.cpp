/*
 * Checks how ProbeDecoder turns an escaped byte stream into timed events, by feeding it literal
 * byte vectors and comparing events, consumed counts, time and state. A decode call may stop
 * before the end of its input, so the table tests go through drain, which calls again from the
 * first unread byte. Bytes that a call leaves unconsumed stay with the caller, who must offer them
 * again with more data behind them. Decoding state, time and queued events live in the decoder
 * between calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/ProbeDecoder.h"

using engine::makeEvent;

namespace {

using Bytes = std::vector<uint8_t>;
using Event = ProbeDecoder::event_t;

// Filled by position in the tables, so the field order matters. For a message p0 is the packed
// event and p1 is 0; for a parameter change p0 is the last byte and p1 the big-endian word before
// it.
struct Expected {
    uint32_t time;
    uint16_t kind;
    // 0 marks the first message of an 0x81 or 0x83 record and 1 the one after it; an 0x82 record
    // gives 1 from its first message.
    uint16_t outgoing;
    uint32_t p0;
    uint32_t p1;
};

// Calls decode again while it makes progress, as the probe drain does; the
// decoder returns after every timestamp that closes a record's head.
size_t drain(ProbeDecoder& d, const Bytes& s) {
    size_t total = 0;
    while (total < s.size()) {
        size_t used = d.decode(s.data() + total, s.size() - total);
        // Zero means that what is left cannot be decoded yet; without this stop the loop would
        // never end. The total then falls short of the stream's size.
        if (used == 0) break;
        total += used;
    }
    return total;
}

void expectEvents(const ProbeDecoder& d, const std::vector<Expected>& want) {
    const auto& got = d.events();
    // A size mismatch leaves this helper at once, which keeps got[i] in range below; the calling
    // test still goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].time, want[i].time);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].outgoing, want[i].outgoing);
        EXPECT_EQ(got[i].payload[0], want[i].p0);
        EXPECT_EQ(got[i].payload[1], want[i].p1);
    }
}

TEST(ProbeDecoder, DecodesRecordsByTable) {
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Expected> events;
        size_t consumed;
        // State 4 takes message bytes; state 0 is idle, where bytes are consumed without giving
        // events.
        int state;
    };
    const uint32_t noteOn = makeEvent(0x09, 0x90, 0x3C, 0x64), noteOff = makeEvent(0x08, 0x80, 0x3C, 0x00);
    // After the escape 0xFF, a code from 0x80 up can open a record, a byte below 0x80 starts a
    // two-byte timestamp, and a second 0xFF is a literal FF. In the parameter change, 00 01 is
    // time 1, 00 00 01 F4 is the value 500 and 07 the parameter.
    const Case cases[] = {
        {"event with its result",
         {0xFF, 0x81, 0x00, 0x10, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00},
         {{16, 0, 0, noteOn, 0}, {16, 0, 1, noteOff, 0}},
         10,
         4},
        {"timed output", {0xFF, 0x82, 0x00, 0x20, 0x90, 0x3C, 0x64}, {{32, 1, 1, noteOn, 0}}, 7, 4},
        {"parameter change", {0xFF, 0x84, 0x00, 0x01, 0x00, 0x00, 0x01, 0xF4, 0x07}, {{1, 3, 0, 7, 500}}, 9, 4},
        {"parameter bytes are never escaped",
         {0xFF, 0x84, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {{1, 3, 0, 0xFF, 0xFFFFFFFF}},
         9,
         4},
        {"overflow stamped before the new time", {0xFF, 0x8F, 0x00, 0x30}, {{0, 4, 1, 0, 0}}, 4, 4},
        {"escaped FF is a reset byte",
         {0xFF, 0x82, 0x00, 0x05, 0xFF, 0xFF},
         {{5, 1, 1, makeEvent(0x0F, 0xFF, 0, 0), 0}},
         6,
         4},
        {"unknown code stops", {0xFF, 0x90, 0x11}, {}, 3, 0},
        {"raw word",
         {0xFF, 0x83, 0x00, 0x02, 0xFF, 0x87, 0x0B, 0xB1, 0x07, 0x64, 0xFF, 0x87, 0xFF, 0xFF, 0x00, 0x00},
         {{2, 2, 0, makeEvent(0x0B, 0xB1, 0x07, 0x64), 0}, {2, 2, 1, makeEvent(0xFF, 0xFF, 0, 0), 0}},
         16,
         4},
        {"raw word outside a message part skips it", {0xFF, 0x87, 1, 2, 3, 4, 0x90}, {}, 7, 0},
        {"mapped drop",
         {0xFF, 0x80, 0x00, 0x03, 0xB0, 0x01, 0x02},
         {{3, 5, 0, makeEvent(0x0B, 0xB0, 0x01, 0x02), 0}},
         7,
         4},
        {"switch to the message part",
         {0xFF, 0x81, 0x00, 0x04, 0xFF, 0x85, 0xC0, 0x05},
         {{4, 0, 0, makeEvent(0x0C, 0xC0, 0x05, 0), 0}},
         8,
         4},
        {"new timestamp inside a record",
         {0xFF, 0x82, 0x00, 0x01, 0xFF, 0x00, 0x09, 0xF8},
         {{9, 1, 1, makeEvent(0x0F, 0xF8, 0, 0), 0}},
         8,
         4},
        {"idle bytes are skipped", {0x01, 0x02, 0x90}, {}, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeDecoder d;
        EXPECT_EQ(drain(d, c.stream), c.consumed);
        expectEvents(d, c.events);
        EXPECT_EQ(d.state(), c.state);
    }
}

// The call ends after FF 82 00 20 although a whole message follows, so one call per buffer is not
// enough to empty it.
TEST(ProbeDecoder, ReturnsAfterTheTimestampOfOutputOnlyRecords) {
    ProbeDecoder d;
    const Bytes s = {0xFF, 0x82, 0x00, 0x20, 0x90, 0x3C, 0x64};
    EXPECT_EQ(d.decode(s.data(), s.size()), 4u);
    EXPECT_EQ(d.state(), 4);
    EXPECT_TRUE(d.events().empty());
    EXPECT_EQ(d.decode(s.data() + 4, 3), 3u);
    ASSERT_EQ(d.events().size(), 1u);
    EXPECT_EQ(d.events()[0].kind, ProbeDecoder::KIND_TIMED);
}

// An 0x81 record runs on past its timestamp in the same call: four bytes of head plus the second
// escape make 5. The 0x90 stays unread, and the next call would skip it as an idle byte.
TEST(ProbeDecoder, AnUnknownCodeEndsTheCallAfterTheEscape) {
    ProbeDecoder d;
    const Bytes s = {0xFF, 0x81, 0x00, 0x01, 0xFF, 0x90, 0x3C};
    EXPECT_EQ(d.decode(s.data(), s.size()), 5u);
    EXPECT_EQ(d.state(), 0);
    EXPECT_TRUE(d.events().empty());
}

TEST(ProbeDecoder, TimeMovesForwardOnFifteenBits) {
    ProbeDecoder d;
    const Bytes first = {0xFF, 0x82, 0x7F, 0xF0};
    EXPECT_EQ(d.decode(first.data(), first.size()), 4u);
    EXPECT_EQ(d.time(), 0x7FF0u);
    // Only 15 bits are sent, so the step is taken modulo 0x8000: from 0x7FF0 to 0x0005 is 0x15
    // forward, giving 0x8005. A lower stamp means a wrap, not a step back.
    const Bytes next = {0xFF, 0x00, 0x05};  // a new timestamp of the current record
    EXPECT_EQ(d.decode(next.data(), next.size()), 3u);
    EXPECT_EQ(d.time(), 0x8005u);
    const Bytes high = {0xFF, 0x00 | 0x7F, 0xFF};  // 0x7FFF: forward by 0x7FFA
    d.decode(high.data(), high.size());
    EXPECT_EQ(d.time(), 0xFFFFu);
}

TEST(ProbeDecoder, StopsAtTheFirstByteOfAnIncompleteUnit) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t consumed;
    };
    // Timestamps, parameter changes and escapes are consumed whole or not at all, while plain
    // message bytes are consumed singly and held by the decoder. So 90 FF after a four-byte head
    // consumes 5: the 90 is taken, the lone FF waits for its code.
    const Case cases[] = {
        {"inside a timestamp", {0xFF, 0x82, 0x00}, 2},
        {"inside a parameter change", {0xFF, 0x84, 0x00, 0x01, 0x00, 0x00, 0x01}, 4},
        {"right after an escape", {0xFF, 0x82, 0x00, 0x01, 0x90, 0xFF}, 5},
        {"inside a raw word escape", {0xFF, 0x82, 0x00, 0x01, 0xFF, 0x87, 0x09}, 4},
        {"inside a raw word", {0xFF, 0x82, 0x00, 0x01, 0x90, 0x3C, 0x64, 0xFF, 0x87}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeDecoder d;
        EXPECT_EQ(drain(d, c.stream), c.consumed);
    }
}

TEST(ProbeDecoder, GivesTheSameEventsWhateverTheSplit) {
    // Six events: a message and its result, a parameter change, F8, an escaped FF and an overflow.
    // The overflow counts although its timestamp has not come, as it is emitted on its code.
    const Bytes stream = {0xFF, 0x81, 0x00, 0x10, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0xFF, 0x84, 0x00, 0x20,
                          0x00, 0x00, 0x00, 0x09, 0x02, 0xFF, 0x82, 0x00, 0x30, 0xF8, 0xFF, 0xFF, 0xFF, 0x8F};
    ProbeDecoder whole;
    EXPECT_EQ(drain(whole, stream), stream.size());
    for (size_t chunk = 1; chunk <= 5; ++chunk) {
        ProbeDecoder d;
        Bytes pending;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            pending.insert(pending.end(), stream.begin() + long(at),
                           stream.begin() + long(std::min(stream.size(), at + chunk)));
            // As the caller does: keep what was not consumed, call again while it progresses.
            for (;;) {
                size_t used = d.decode(pending.data(), pending.size());
                pending.erase(pending.begin(), pending.begin() + long(used));
                // With chunks of one byte a lone FF gives zero here, and it must stay in pending
                // to be joined with its code in the next round.
                if (used == 0 || pending.empty()) break;
            }
        }
        ASSERT_EQ(d.events().size(), whole.events().size()) << chunk;
        for (size_t i = 0; i < d.events().size(); ++i) {
            EXPECT_EQ(d.events()[i].payload[0], whole.events()[i].payload[0]);
            EXPECT_EQ(d.events()[i].time, whole.events()[i].time);
        }
    }
    EXPECT_EQ(whole.events().size(), 6u);
}

TEST(ProbeDecoder, ResetKeepsTimeAndTakeEventsRemovesFromTheFront) {
    ProbeDecoder d;
    const Bytes s = {0xFF, 0x82, 0x00, 0x40, 0xF8, 0xFA, 0xFC};
    drain(d, s);
    ASSERT_EQ(d.events().size(), 3u);
    d.takeEvents(2);
    ASSERT_EQ(d.events().size(), 1u);
    EXPECT_EQ(d.events()[0].payload[0], makeEvent(0x0F, 0xFC, 0, 0));
    // Asking for more events than are queued just empties the queue.
    d.takeEvents(10);
    EXPECT_TRUE(d.events().empty());
    // The same stamp again is a step of zero, not a full wrap, which is why the time is still 0x40
    // after the reset.
    drain(d, s);
    d.reset();
    EXPECT_TRUE(d.events().empty());
    EXPECT_EQ(d.state(), 0);
    EXPECT_EQ(d.time(), 0x40u);
    const Bytes data = {0x90, 0x3C, 0x64};  // idle again: nothing comes of it
    d.decode(data.data(), data.size());
    EXPECT_TRUE(d.events().empty());
}

// The generator starts from a fixed seed, so each run sees the same 200 buffers and a failure can
// be repeated.
TEST(ProbeDecoder, SurvivesHostileStreams) {
    // Bounded work and no events from nowhere, whatever the bytes.
    uint32_t x = 12345;
    for (int round = 0; round < 200; ++round) {
        Bytes junk(64);
        for (auto& b : junk) {
            x = x * 1103515245 + 12345;
            b = uint8_t(x >> 16);
            // Makes about one byte in five an escape, so that the junk often reaches the code
            // handling instead of being skipped as idle bytes.
            if ((x >> 8) % 5 == 0) b = 0xFF;
        }
        ProbeDecoder d;
        size_t used = d.decode(junk.data(), junk.size());
        EXPECT_LE(used, junk.size());
        for (const Event& e : d.events()) EXPECT_LE(e.outgoing, 1);
    }
    ProbeDecoder d;
    // A null pointer consumes nothing, even with a nonzero length.
    EXPECT_EQ(d.decode(nullptr, 10), 0u);
}

}  // namespace
