/*
 * Checks the conversion between MIDI byte streams and USB-MIDI event words in both directions, and
 * the packing of binary data into SysEx frames. Bytes enter a packetizer one at a time, and its
 * state (unfinished message, running status, open SysEx) lives between calls, so the order of
 * bytes and resets decides which words come out. One unpacker goes by the code index alone, the
 * other also remembers the last status to leave out repeats. The frame tests compare against
 * hand-worked bytes first, then use round trips, damaged frames and buffers that are too small.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/UsbMidi.h"

using engine::makeEvent;
using engine::midi_event_t;

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<midi_event_t>;

// feed returns how many words a byte completed, which is often none. Just the first n entries of w
// are copied, because the others were never written.
Words feedAll(UsbMidiPacketizer& p, const Bytes& bytes) {
    Words out;
    for (uint8_t b : bytes) {
        midi_event_t w[3];
        int n = p.feed(b, w);
        out.insert(out.end(), w, w + n);
    }
    return out;
}

TEST(UsbMidiPacketizer, TurnsStreamsIntoWords) {
    struct Case {
        const char* what;
        uint8_t cable;
        Bytes stream;
        Words words;
    };
    // The first byte of a word holds the cable in its high nibble and the code index in its low
    // one: a note-on on cable 2 is 0x29. A clock byte comes out ahead of the note it interrupts,
    // and bytes of a SysEx that is cut short leave one by one under code 0x0F.
    const Case cases[] = {
        {"running status",
         2,
         {0x90, 0x3C, 0x64, 0x3E, 0x00},
         {makeEvent(0x29, 0x90, 0x3C, 0x64), makeEvent(0x29, 0x90, 0x3E, 0x00)}},
        {"clock inside a note",
         2,
         {0x90, 0x3C, 0xF8, 0x64},
         {makeEvent(0x2F, 0xF8, 0, 0), makeEvent(0x29, 0x90, 0x3C, 0x64)}},
        {"lone SysEx end", 0, {0xF7}, {makeEvent(0x05, 0xF7, 0, 0)}},
        {"empty SysEx", 0, {0xF0, 0xF7}, {makeEvent(0x06, 0xF0, 0xF7, 0)}},
        {"SysEx of three",
         0,
         {0xF0, 0x01, 0x02, 0x03, 0xF7},
         {makeEvent(0x04, 0xF0, 0x01, 0x02), makeEvent(0x06, 0x03, 0xF7, 0)}},
        {"SysEx of four",
         0,
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7},
         {makeEvent(0x04, 0xF0, 0x01, 0x02), makeEvent(0x07, 0x03, 0x04, 0xF7)}},
        {"SysEx of two", 0, {0xF0, 0x01, 0xF7}, {makeEvent(0x07, 0xF0, 0x01, 0xF7)}},
        {"SysEx cut by a status",
         0,
         {0xF0, 0x01, 0x90, 0x3C, 0x64},
         {makeEvent(0x0F, 0xF0, 0, 0), makeEvent(0x0F, 0x01, 0, 0), makeEvent(0x09, 0x90, 0x3C, 0x64)}},
        {"data without status", 0, {0x3C, 0x64}, {}},
        {"program change, running",
         1,
         {0xC5, 0x07, 0x08},
         {makeEvent(0x1C, 0xC5, 0x07, 0), makeEvent(0x1C, 0xC5, 0x08, 0)}},
        {"pitch bend", 0, {0xE0, 0x00, 0x40}, {makeEvent(0x0E, 0xE0, 0x00, 0x40)}},
        {"time code", 0, {0xF1, 0x23}, {makeEvent(0x02, 0xF1, 0x23, 0)}},
        {"song position", 0, {0xF2, 0x01, 0x02}, {makeEvent(0x03, 0xF2, 0x01, 0x02)}},
        {"tune request ends running status",
         0,
         {0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x00},
         {makeEvent(0x09, 0x90, 0x3C, 0x64), makeEvent(0x05, 0xF6, 0, 0)}},
        {"unfinished note flushed", 0, {0x90, 0x3C, 0x80}, {makeEvent(0x0F, 0x3C, 0, 0)}},
        {"reset byte", 0, {0xFF}, {makeEvent(0x0F, 0xFF, 0, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh packetizer per case keeps running status or an open SysEx from leaking into the
        // next stream.
        UsbMidiPacketizer p(c.cable);
        EXPECT_EQ(feedAll(p, c.stream), c.words);
    }
}

TEST(UsbMidiPacketizer, ResetKeepsTheCable) {
    UsbMidiPacketizer p(3);
    feedAll(p, {0xF0, 0x01});
    EXPECT_TRUE(p.inSysex());
    p.reset();
    EXPECT_FALSE(p.inSysex());
    EXPECT_EQ(p.cable(), 3);
    EXPECT_EQ(feedAll(p, {0x01}), Words{});  // running status is gone too
    // The new cable shows up in the next word: cable 5 with code 0x0B for a control change gives
    // 0x5B.
    p.setCable(5);
    EXPECT_EQ(feedAll(p, {0xB0, 7, 100}), Words{makeEvent(0x5B, 0xB0, 7, 100)});
}

TEST(UsbMidiUnpack, CountsBytesByCodeIndex) {
    // Indexed by code, so 0 and 1 yield no bytes, and 5 and 15 yield a single one. The data bytes
    // are the same in each round, which proves that the count comes from the header and not from
    // the status 0x91.
    const int expected[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    for (uint8_t cin = 0; cin < 16; ++cin) {
        uint8_t out[3] = {};
        EXPECT_EQ(usbMidiUnpack(makeEvent(cin, 0x91, 0x22, 0x33), out), expected[cin]) << int(cin);
        if (expected[cin] > 0) {
            EXPECT_EQ(out[0], 0x91);
        }
    }
}

TEST(RunningStatusUnpacker, LeavesOutRepeatedChannelStatus) {
    RunningStatusUnpacker u;
    uint8_t out[3];
    EXPECT_EQ(u.unpack(makeEvent(0x09, 0x90, 0x3C, 0x64), out), 3);
    // The status 0x90 matches the word before, so two data bytes remain and the note number moves
    // to out[0].
    EXPECT_EQ(u.unpack(makeEvent(0x09, 0x90, 0x3E, 0x00), out), 2);
    EXPECT_EQ(out[0], 0x3E);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(u.unpack(makeEvent(0x0F, 0xF8, 0, 0), out), 1);  // real time keeps it
    EXPECT_EQ(u.unpack(makeEvent(0x09, 0x90, 0x40, 0x01), out), 2);
    EXPECT_EQ(u.unpack(makeEvent(0x05, 0xF6, 0, 0), out), 1);  // common clears it
    EXPECT_EQ(u.unpack(makeEvent(0x09, 0x90, 0x40, 0x01), out), 3);
    EXPECT_EQ(u.unpack(makeEvent(0x00, 0x90, 0x40, 0x01), out), 0);
    // SysEx data never counts as running status.
    EXPECT_EQ(u.unpack(makeEvent(0x04, 0x10, 0x11, 0x12), out), 3);
    // The first byte 0x10 repeats that of the previous word and must still be written, since
    // dropping it would corrupt the SysEx data.
    EXPECT_EQ(u.unpack(makeEvent(0x04, 0x10, 0x13, 0x14), out), 3);
    EXPECT_EQ(out[0], 0x10);
    u.reset();
    EXPECT_EQ(u.unpack(makeEvent(0x09, 0x90, 0x40, 0x01), out), 3);
}

TEST(Sysex, PackedSizes) {
    // The sizes fit data plus two check bytes, cut into groups of seven bits and rounded up, plus
    // the F0 and F7 around them. For 108 bytes that is 110 * 8 = 880 bits, 126 groups and 128
    // bytes in all.
    EXPECT_EQ(sysexPackedSize(1), 6u);
    EXPECT_EQ(sysexPackedSize(108), 128u);
    EXPECT_EQ(sysexPackedSize(109), 129u);
    EXPECT_EQ(sysexPackedSize(900), 1033u);
    EXPECT_EQ(sysexPackedSize(901), 1034u);
}

TEST(Sysex, PacksHandWorkedFrames) {
    struct Case {
        Bytes data;
        Bytes frame;
    };
    // Bits are taken from the top down: 0x09, 0x0D, 0x0C are 0001001 0001101 0001100, whose first
    // 16 bits are 0x12 0x34. The check bytes follow, and zero bits fill up the last group.
    const Case cases[] = {
        {{0x00}, {0xF0, 0x00, 0x3F, 0x7F, 0x70, 0xF7}},
        {{0x12, 0x34}, {0xF0, 0x09, 0x0D, 0x0C, 0x15, 0x40, 0xF7}},
    };
    for (const auto& c : cases) {
        uint8_t out[32];
        uint8_t n = sysexPack(c.data.data(), uint8_t(c.data.size()), out, sizeof out);
        EXPECT_EQ(Bytes(out, out + n), c.frame);
        int count = -1;
        uint8_t back[32];
        EXPECT_TRUE(sysexUnpack(c.frame.data(), uint8_t(c.frame.size()), &count, back, sizeof back));
        EXPECT_EQ(count, int(c.data.size()));
        EXPECT_EQ(Bytes(back, back + count), c.data);
    }
    uint8_t out[8];
    const uint8_t one = 0;
    // Packing answers 0 for empty data, and also when the buffer is one byte short of the 6 that a
    // single data byte needs.
    EXPECT_EQ(sysexPack(&one, 0, out, sizeof out), 0);
    EXPECT_EQ(sysexPack(&one, 1, out, 5), 0);
}

TEST(Sysex, RoundTripsEveryLengthAndCatchesFlippedBits) {
    for (unsigned n = 1; n <= 103; ++n) {
        Bytes data(n);
        for (unsigned i = 0; i < n; ++i) data[i] = uint8_t(i * 37 + n);
        uint8_t frame[128];
        uint8_t len = sysexPack(data.data(), uint8_t(n), frame, sizeof frame);
        ASSERT_EQ(len, sysexPackedSize(uint16_t(n)));
        int count = 0;
        uint8_t back[128];
        ASSERT_TRUE(sysexUnpack(frame, len, &count, back, sizeof back));
        ASSERT_EQ(Bytes(back, back + count), data);
        // len - 2 is larger than n here, so the index is n + 1: with n = 1 the frame has 6 bytes
        // and byte 2 is changed. The flip therefore hits neither F0, F7 nor the padding in the
        // last group, and the byte stays below 0x80.
        frame[1 + n % (len - 2)] ^= 0x04;
        EXPECT_FALSE(sysexUnpack(frame, len, &count, back, sizeof back)) << n;
    }
}

TEST(Sysex, RefusesHostileFrames) {
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Starts at a value no frame here produces, so the zeros checked below must have been written
    // by sysexUnpack.
    int count = 99;
    // Frames of 4 bytes or less would give a negative count.
    const Bytes shorts[] = {{0xF0}, {0xF0, 0xF7}, {0xF0, 0x00, 0xF7}, {0xF0, 0x00, 0x00, 0xF7}};
    for (const auto& f : shorts) {
        EXPECT_FALSE(sysexUnpack(f.data(), uint8_t(f.size()), &count, out, sizeof out));
        EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(out[0], 0xAA);
    const Bytes good = {0xF0, 0x09, 0x0D, 0x0C, 0x15, 0x40, 0xF7};
    // The frame is intact but carries two data bytes, one more than the capacity given.
    EXPECT_FALSE(sysexUnpack(good.data(), uint8_t(good.size()), &count, out, 1));  // no room
    Bytes noStart = good;
    noStart[0] = 0xF1;
    EXPECT_FALSE(sysexUnpack(noStart.data(), uint8_t(noStart.size()), &count, out, sizeof out));
    Bytes noEnd = good;
    noEnd.back() = 0x00;
    EXPECT_FALSE(sysexUnpack(noEnd.data(), uint8_t(noEnd.size()), &count, out, sizeof out));
    EXPECT_FALSE(sysexUnpack(good.data(), 0, &count, out, sizeof out));
    EXPECT_FALSE(sysexUnpack(nullptr, 7, &count, out, sizeof out));
    EXPECT_FALSE(sysexUnpack(good.data(), 7, nullptr, out, sizeof out));
}

}  // namespace
