#include <string>
#include <vector>

#include "device/Frame.h"
#include "fuzz/checks/device/DeviceChecks.h"

namespace fuzzcheck {

namespace {

struct Taken {
    FrameDecoder::Status status;
    std::vector<uint8_t> payload;
    friend bool operator==(const Taken& a, const Taken& b) { return a.status == b.status && a.payload == b.payload; }
};

std::string describe(const std::vector<Taken>& frames) {
    std::string s;
    for (const Taken& t : frames) s += "[" + std::to_string(int(t.status)) + ": " + hex(t.payload) + "] ";
    return s;
}

// Takes every frame the decoder holds. Each call that does not report NeedMore
// must use up buffered bytes, or a caller that loops until NeedMore would spin.
Result drain(FrameDecoder& decoder, size_t capacity, std::vector<Taken>& out) {
    std::vector<uint8_t> buffer(capacity);
    for (;;) {
        const size_t before = decoder.buffered();
        size_t length = 0;
        const FrameDecoder::Status st = decoder.next(capacity ? buffer.data() : nullptr, capacity, &length);
        if (st == FrameDecoder::NeedMore) break;
        FUZZ_EXPECT(decoder.buffered() < before, "a frame status without progress");
        Taken t{st, {}};
        if (st == FrameDecoder::Complete) {
            FUZZ_EXPECT(length <= capacity && length <= FRAME_MAX_PAYLOAD, "frame longer than allowed");
            t.payload.assign(buffer.begin(), buffer.begin() + long(length));
        } else {
            FUZZ_EXPECT(length == 0, "a refused frame reported a length");
        }
        out.push_back(std::move(t));
    }
    // Whatever waits is at most one frame that is not complete yet.
    FUZZ_EXPECT(decoder.buffered() < FRAME_MAX_PAYLOAD + FRAME_OVERHEAD, "decoder keeps more than one frame");
    return {};
}

// Statuses after which a strict decoder throws away what it holds, which depends
// on how much had arrived.
bool clears(FrameDecoder::Status st) { return st == FrameDecoder::BadLength || st == FrameDecoder::TooLarge; }

}  // namespace

// Input: mode byte (bit 0: hunt), capacity (16 bits, taken modulo 1100), a seed
// for the read sizes, then the received stream.
Result checkFrameStream(const uint8_t* data, size_t size) {
    Input in(data, size);
    const FrameDecoder::Mode mode = (in.u8() & 1) ? FrameDecoder::Mode::Hunt : FrameDecoder::Mode::Strict;
    const size_t capacity = in.u16() % 1100;
    Splitter split(in.u8());
    const std::vector<uint8_t> stream = in.rest();

    // All at once.
    std::vector<Taken> whole;
    {
        FrameDecoder d(mode);
        d.append(stream.data(), stream.size());
        FUZZ_TRY(drain(d, capacity, whole));
    }
    // In reads of 1 to 64 bytes, taking frames after each read.
    std::vector<Taken> pieces;
    {
        FrameDecoder d(mode);
        for (size_t pos = 0; pos < stream.size();) {
            size_t n = split.next(64);
            if (n > stream.size() - pos) n = stream.size() - pos;
            d.append(stream.data() + pos, n);
            pos += n;
            FUZZ_TRY(drain(d, capacity, pieces));
        }
    }

    // The same frames however the stream was cut; a strict decoder only up to
    // the first time it cleared its buffer.
    size_t compared = whole.size() > pieces.size() ? whole.size() : pieces.size();
    if (mode == FrameDecoder::Mode::Strict) {
        for (size_t i = 0; i < compared; ++i) {
            if ((i < whole.size() && clears(whole[i].status)) || (i < pieces.size() && clears(pieces[i].status))) {
                compared = i + 1;
                break;
            }
        }
    }
    for (size_t i = 0; i < compared; ++i) {
        FUZZ_EXPECT(i < whole.size() && i < pieces.size() && whole[i] == pieces[i],
                    "frames depend on how the stream was read:\n whole  " + describe(whole) + "\n pieces " +
                        describe(pieces) + "\n stream " + hex(stream));
    }

    // Every payload taken frames again and reads back unchanged.
    for (const Taken& t : whole) {
        if (t.status != FrameDecoder::Complete) continue;
        std::vector<uint8_t> framed;
        FUZZ_EXPECT(encodeFrame(t.payload.data(), t.payload.size(), framed), "an accepted payload cannot be framed");
        FUZZ_EXPECT(framed.size() == t.payload.size() + FRAME_OVERHEAD, "frame size");
        FrameDecoder d(mode);
        d.append(framed.data(), framed.size());
        std::vector<Taken> again;
        FUZZ_TRY(drain(d, FRAME_MAX_PAYLOAD, again));
        FUZZ_EXPECT(again.size() == 1 && again[0] == t && d.buffered() == 0,
                    "payload does not read back: " + hex(t.payload));
    }
    return {};
}

}  // namespace fuzzcheck
