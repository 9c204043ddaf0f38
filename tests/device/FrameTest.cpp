/*
 * Checks the framing of messages on the wire, from the checksum through encoding to a decoder that
 * is fed a byte stream. A frame is a two-byte length with the high byte first, the payload, and
 * two check bytes computed over the payload alone. The decoder tests append bytes and call take()
 * repeatedly, since one call yields at most one frame or error and the rest stays for the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/Frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Fletcher16, MatchesHandWorkedSums) {
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    // Both sums run modulo 255. The plain sum of 97, 98 and 99 is 294, which leaves 39 or 0x27;
    // the sum of the running sums 97, 195 and 39 leaves 76 or 0x4C, and that is the high byte.
    EXPECT_EQ(fletcher16(abc, 3), 0x4C27);
    EXPECT_EQ(fletcher16(nullptr, 0), 0);
    const Bytes ff(300, 0xFF);  // 0xFF counts as 0 mod 255
    EXPECT_EQ(fletcher16(ff.data(), ff.size()), 0);
    uint8_t c0, c1;
    fletcherCheckBytes(0x4C27, &c0, &c1);
    EXPECT_EQ(c0, 0x8C);
    EXPECT_EQ(c1, 0x4C);
    const uint8_t checked[] = {0x61, 0x62, 0x63, 0x8C, 0x4C};
    // The check bytes are chosen so that both sums end at 0, which lets a receiver test payload
    // and check bytes in one pass.
    EXPECT_EQ(fletcher16(checked, 5), 0);
}

TEST(Frame, EncodesLengthPayloadAndCheckBytes) {
    struct Case {
        Bytes payload;
        Bytes frame;
    };
    const Case cases[] = {
        {{0x61, 0x62, 0x63}, {0x00, 0x03, 0x61, 0x62, 0x63, 0x8C, 0x4C}},
        {{0x01, 0x01}, {0x00, 0x02, 0x01, 0x01, 0xFA, 0x03}},
        {{}, {0x00, 0x00, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        Bytes out;
        ASSERT_TRUE(encodeFrame(c.payload.data(), c.payload.size(), out));
        EXPECT_EQ(out, c.frame);
    }
    // The longest payload, 1023 or 0x03FF, plus two length and two check bytes gives 1027. One
    // byte more is refused and leaves the output empty.
    Bytes big(1023, 7), out;
    ASSERT_TRUE(encodeFrame(big.data(), big.size(), out));
    EXPECT_EQ(out.size(), 1027u);
    EXPECT_EQ(out[0], 0x03);
    EXPECT_EQ(out[1], 0xFF);
    Bytes tooBig(1024, 7);
    out.clear();
    EXPECT_FALSE(encodeFrame(tooBig.data(), tooBig.size(), out));
    EXPECT_TRUE(out.empty());
}

TEST(Frame, HexDump) {
    const uint8_t b[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(hexDump(b, 3), "00 ab 7f");
    EXPECT_EQ(hexDump(b, 0), "");
}

struct Taken {
    FrameDecoder::Status status;
    Bytes payload;
};

// The capacity is the room offered for the payload. The buffer is cut to the length the decoder
// reports, which starts at 0.
Taken take(FrameDecoder& d, size_t capacity = 64) {
    Bytes buf(capacity);
    size_t n = 0;
    auto st = d.next(buf.data(), buf.size(), &n);
    buf.resize(n);
    return {st, buf};
}

const Bytes FRAME_ABC = {0x00, 0x03, 0x61, 0x62, 0x63, 0x8C, 0x4C};
const Bytes FRAME_PING = {0x00, 0x02, 0x01, 0x01, 0xFA, 0x03};

TEST(FrameDecoder, AssemblesAFrameArrivingByteByByte) {
    FrameDecoder d;
    for (size_t i = 0; i + 1 < FRAME_ABC.size(); ++i) {
        d.append(&FRAME_ABC[i], 1);
        EXPECT_EQ(take(d).status, FrameDecoder::NeedMore) << "after byte " << i;
    }
    d.append(&FRAME_ABC.back(), 1);
    Taken t = take(d);
    EXPECT_EQ(t.status, FrameDecoder::Complete);
    EXPECT_EQ(t.payload, (Bytes{0x61, 0x62, 0x63}));
    EXPECT_EQ(d.buffered(), 0u);
}

TEST(FrameDecoder, TakesBackToBackFramesOneAtATime) {
    FrameDecoder d;
    Bytes stream = FRAME_ABC;
    // Zeros pass as check bytes here although the encoder writes FF FF for an empty payload,
    // because 255 and 0 are the same modulo 255.
    stream.insert(stream.end(), {0, 0, 0, 0});  // an empty frame between
    stream.insert(stream.end(), FRAME_PING.begin(), FRAME_PING.end());
    d.append(stream.data(), stream.size());
    EXPECT_EQ(take(d).payload.size(), 3u);
    Taken empty = take(d);
    EXPECT_EQ(empty.status, FrameDecoder::Complete);
    EXPECT_TRUE(empty.payload.empty());
    EXPECT_EQ(take(d).payload, (Bytes{0x01, 0x01}));
    EXPECT_EQ(take(d).status, FrameDecoder::NeedMore);
}

TEST(FrameDecoder, DropsACorruptedFrameAndKeepsTheNext) {
    FrameDecoder d;
    Bytes stream = FRAME_ABC;
    // Damages the last check byte and leaves the length intact, so the decoder still knows where
    // the next frame starts.
    stream[6] ^= 0x01;
    stream.insert(stream.end(), FRAME_PING.begin(), FRAME_PING.end());
    d.append(stream.data(), stream.size());
    EXPECT_EQ(take(d).status, FrameDecoder::BadCheck);
    EXPECT_EQ(take(d).payload, (Bytes{0x01, 0x01}));
}

TEST(FrameDecoder, RefusesAnImpossibleLengthAtOnce) {
    // A length of 1024 or more can never complete: waiting for it would hold
    // the stream until the next resync, and every retry after it would fail.
    for (Bytes head : {Bytes{0x04, 0x00}, Bytes{0xFF, 0xFF}, Bytes{0x55, 0xAA, 0x01, 0x02}}) {
        FrameDecoder d;
        d.append(head.data(), head.size());
        EXPECT_EQ(take(d).status, FrameDecoder::BadLength);
        EXPECT_EQ(d.buffered(), 0u);
        d.append(FRAME_PING.data(), FRAME_PING.size());
        EXPECT_EQ(take(d).payload, (Bytes{0x01, 0x01}));
    }
}

TEST(FrameDecoder, AFrameLargerThanTheBufferDiscardsEverything) {
    FrameDecoder d;
    Bytes stream = FRAME_ABC;
    stream.insert(stream.end(), FRAME_PING.begin(), FRAME_PING.end());
    d.append(stream.data(), stream.size());
    // Two bytes of room for a payload of three. Unlike after a bad check, the valid frame behind
    // it is dropped as well.
    EXPECT_EQ(take(d, 2).status, FrameDecoder::TooLarge);
    EXPECT_EQ(d.buffered(), 0u);
}

TEST(FrameDecoder, HuntModeRealignsAfterZerosAndGarbage) {
    // A device-side decoder: a half frame, then a burst of zeros, then a real
    // frame at any offset of the zero run.
    for (size_t zeros : {1024u, 1023u, 1022u, 1021u}) {
        FrameDecoder d(FrameDecoder::Mode::Hunt);
        Bytes stream = {0x00, 0x09, 0x11};  // promised 9 bytes, got 1
        stream.insert(stream.end(), zeros, 0x00);
        stream.insert(stream.end(), FRAME_PING.begin(), FRAME_PING.end());
        d.append(stream.data(), stream.size());
        int frames = 0;
        Bytes last;
        for (int guard = 0; guard < 5000; ++guard) {
            Taken t = take(d);
            if (t.status == FrameDecoder::NeedMore) break;
            if (t.status == FrameDecoder::Complete && !t.payload.empty()) {
                ++frames;
                last = t.payload;
            }
        }
        EXPECT_EQ(frames, 1) << zeros;
        EXPECT_EQ(last, (Bytes{0x01, 0x01})) << zeros;
    }
    FrameDecoder d(FrameDecoder::Mode::Hunt);
    // Read as lengths, F3 81, 81 04 and 04 00 are all impossible. The frame behind them is still
    // found, so hunting must keep the bytes after a bad length, which the default mode discards.
    Bytes garbage = {0xF3, 0x81, 0x04};
    garbage.insert(garbage.end(), FRAME_ABC.begin(), FRAME_ABC.end());
    d.append(garbage.data(), garbage.size());
    Taken t;
    for (int guard = 0; guard < 100 && (t = take(d)).status != FrameDecoder::NeedMore; ++guard)
        if (t.status == FrameDecoder::Complete) break;
    EXPECT_EQ(t.payload, (Bytes{0x61, 0x62, 0x63}));
}

}  // namespace
