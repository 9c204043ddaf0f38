#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device/UsbMidi.h"
#include "fuzz/checks/device/DeviceChecks.h"

namespace fuzzcheck {

using engine::midi_event_t;

namespace {

uint8_t wordByte(midi_event_t w, unsigned i) { return engine::eventByte(w, i); }
uint8_t wordCin(midi_event_t w) { return uint8_t(wordByte(w, 0) & 0x0F); }
bool isData(uint8_t b) { return b < 0x80; }

std::string words(const std::vector<midi_event_t>& ws) {
    std::string s;
    for (midi_event_t w : ws) {
        uint8_t b[4] = {wordByte(w, 0), wordByte(w, 1), wordByte(w, 2), wordByte(w, 3)};
        s += "[" + hex(b, 4) + "] ";
    }
    return s;
}

// A word is well formed for its code index number.
Result checkWord(midi_event_t w, uint8_t cable) {
    const uint8_t b0 = wordByte(w, 0), x = wordByte(w, 1), y = wordByte(w, 2), z = wordByte(w, 3);
    const uint8_t b[4] = {b0, x, y, z};
    const std::string shown = hex(b, 4);
    FUZZ_EXPECT(b0 >> 4 == cable, "word on the wrong cable: " + shown);
    switch (b0 & 0x0F) {
    case 0x2:
        FUZZ_EXPECT((x == 0xF1 || x == 0xF3) && isData(y) && z == 0, "two-byte common word: " + shown);
        break;
    case 0x3:
        FUZZ_EXPECT(x == 0xF2 && isData(y) && isData(z), "three-byte common word: " + shown);
        break;
    case 0x4:
        FUZZ_EXPECT((x == 0xF0 || isData(x)) && isData(y) && isData(z), "SysEx word: " + shown);
        break;
    case 0x5:
        FUZZ_EXPECT(((x >= 0xF4 && x <= 0xF7)) && y == 0 && z == 0, "single-byte word: " + shown);
        break;
    case 0x6:
        FUZZ_EXPECT((x == 0xF0 || isData(x)) && y == 0xF7 && z == 0, "SysEx end of two: " + shown);
        break;
    case 0x7:
        FUZZ_EXPECT((x == 0xF0 || isData(x)) && isData(y) && z == 0xF7, "SysEx end of three: " + shown);
        break;
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xE:
        FUZZ_EXPECT(x >> 4 == (b0 & 0x0F) && isData(y) && isData(z), "channel word: " + shown);
        break;
    case 0xC:
    case 0xD:
        FUZZ_EXPECT(x >> 4 == (b0 & 0x0F) && isData(y) && z == 0, "two-byte channel word: " + shown);
        break;
    case 0xF:
        FUZZ_EXPECT(y == 0 && z == 0, "single byte word: " + shown);
        break;
    default:
        return fail(__FILE__, __LINE__, "word with a reserved code: " + shown);
    }
    return {};
}

Result packetize(const std::vector<uint8_t>& bytes, uint8_t cable, std::vector<midi_event_t>& out) {
    UsbMidiPacketizer p(cable);
    for (uint8_t b : bytes) {
        midi_event_t w[3];
        const int n = p.feed(b, w);
        FUZZ_EXPECT(n >= 0 && n <= 3, "word count " + std::to_string(n));
        FUZZ_EXPECT(n <= 1 || b >= 0x80, "several words for a data byte");
        for (int i = 0; i < n; ++i) {
            FUZZ_TRY(checkWord(w[i], cable));
            out.push_back(w[i]);
        }
    }
    return {};
}

// A pending byte flushed as a lone word: it stands for no whole message.
bool isFlush(midi_event_t w) { return wordCin(w) == 0xF && wordByte(w, 1) < 0xF8; }

}  // namespace

// Input: cable in the low nibble of the first byte, then a MIDI byte stream.
// The same stream is also read as raw event words.
Result checkUsbMidi(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t cable = in.u8() & 0x0F;
    const std::vector<uint8_t> stream = in.rest();

    std::vector<midi_event_t> got;
    FUZZ_TRY(packetize(stream, cable, got));

    // The whole messages among the words, unpacked to bytes and fed again,
    // give the same words; so do the bytes with running status left out.
    std::vector<midi_event_t> whole;
    for (midi_event_t w : got)
        if (!isFlush(w)) whole.push_back(w);
    std::vector<uint8_t> plain, compact;
    RunningStatusUnpacker running;
    for (midi_event_t w : whole) {
        uint8_t b[3];
        const int n = usbMidiUnpack(w, b);
        plain.insert(plain.end(), b, b + n);
        const int m = running.unpack(w, b);
        compact.insert(compact.end(), b, b + m);
    }
    std::vector<midi_event_t> again, againCompact;
    FUZZ_TRY(packetize(plain, cable, again));
    FUZZ_EXPECT(again == whole, "words do not come back from their bytes:\n got   " + words(whole) + "\n again " +
                                    words(again) + "\n stream " + hex(stream));
    FUZZ_TRY(packetize(compact, cable, againCompact));
    FUZZ_EXPECT(againCompact == whole, "words do not come back with running status:\n got   " + words(whole) +
                                           "\n again " + words(againCompact) + "\n bytes " + hex(compact));

    // Any word: the byte count follows its code index number, and the running
    // status unpacker only ever leaves out the status byte.
    RunningStatusUnpacker anyRunning;
    for (size_t i = 0; i + 4 <= stream.size(); i += 4) {
        const midi_event_t w = engine::makeEvent(stream[i], stream[i + 1], stream[i + 2], stream[i + 3]);
        uint8_t b[3] = {0xEE, 0xEE, 0xEE}, r[3] = {0xEE, 0xEE, 0xEE};
        const int n = usbMidiUnpack(w, b);
        static const int counts[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
        FUZZ_EXPECT(n == counts[stream[i] & 0x0F], "unpacked byte count");
        for (int k = 0; k < n; ++k) FUZZ_EXPECT(b[k] == stream[i + 1 + k], "unpacked bytes");
        const int m = anyRunning.unpack(w, r);
        FUZZ_EXPECT(m == n || (m == n - 1 && n >= 2 && b[0] >= 0x80 && b[0] <= 0xEF), "running status count");
        for (int k = 0; k < m; ++k) FUZZ_EXPECT(r[k] == b[n - m + k], "running status bytes");
    }
    return {};
}

// Input: a message to pack, which is also unpacked as a frame.
Result checkSysex(const uint8_t* data, size_t size) {
    const std::string shown = hex(data, size < 64 ? size : 64);

    // Packing: the frame has the predicted size, 7-bit bytes between F0 and F7,
    // and unpacks to the message. One byte less room packs nothing.
    if (size <= 255) {
        const uint8_t n = uint8_t(size);
        const uint32_t packed = sysexPackedSize(n);
        if (packed <= 255) {
            std::unique_ptr<uint8_t[]> frame(new uint8_t[packed]);
            const uint8_t len = sysexPack(data, n, frame.get(), uint8_t(packed));
            if (n == 0) {
                FUZZ_EXPECT(len == 0, "an empty message was packed");
            } else {
                FUZZ_EXPECT(len == packed, "packed size " + std::to_string(len) + " for " + std::to_string(n));
                FUZZ_EXPECT(frame[0] == 0xF0 && frame[len - 1] == 0xF7, "frame bounds");
                for (unsigned i = 1; i + 1 < len; ++i) FUZZ_EXPECT(frame[i] < 0x80, "8-bit byte in a frame");
                std::unique_ptr<uint8_t[]> back(new uint8_t[n]);
                int count = -1;
                FUZZ_EXPECT(sysexUnpack(frame.get(), len, &count, back.get(), n), "own frame refused: " + shown);
                FUZZ_EXPECT(count == n && std::equal(back.get(), back.get() + n, data), "message changed: " + shown);
                std::unique_ptr<uint8_t[]> small(new uint8_t[packed - 1]);
                FUZZ_EXPECT(sysexPack(data, n, small.get(), uint8_t(packed - 1)) == 0, "packed without room");
            }
        } else {
            uint8_t frame[255];
            FUZZ_EXPECT(sysexPack(data, n, frame, 255) == 0, "a message too long for any frame was packed");
        }
    }

    // Unpacking any frame into room of every size: when it holds, the message
    // packs again into a frame that reads back the same.
    if (size == 0 || size > 255) return {};
    const uint8_t length = uint8_t(size);
    const int most = 7 * (int(length) - 2) / 8 - 2;
    for (int room : {0, most - 1, most, 255}) {
        if (room < 0 || room > 255) continue;
        std::unique_ptr<uint8_t[]> out(new uint8_t[room ? room : 1]);
        int count = -1;
        const bool ok = sysexUnpack(data, length, &count, room ? out.get() : nullptr, uint8_t(room));
        if (!ok) continue;
        FUZZ_EXPECT(count >= 0 && count <= room && count == most, "count of an accepted frame: " + shown);
        FUZZ_EXPECT(data[0] == 0xF0 && data[length - 1] == 0xF7, "frame bounds not checked: " + shown);
        if (count == 0) continue;  // only the check bytes: nothing to pack again
        uint8_t again[255];
        const uint8_t len = sysexPack(out.get(), uint8_t(count), again, 255);
        FUZZ_EXPECT(len != 0 && len <= length, "accepted message does not pack again: " + shown);
        std::unique_ptr<uint8_t[]> back(new uint8_t[count]);
        int count2 = -1;
        FUZZ_EXPECT(sysexUnpack(again, len, &count2, back.get(), uint8_t(count)) && count2 == count &&
                        std::equal(back.get(), back.get() + count, out.get()),
                    "message does not read back: " + shown);
    }
    return {};
}

}  // namespace fuzzcheck
