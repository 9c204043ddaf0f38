/*
 * Converts MIDI bytes to event words and back, and wraps byte messages in 7-bit SysEx frames. The
 * packetizer collects data bytes in a small buffer under the current status and emits a word once
 * a message or a SysEx group of three is complete. The unpackers go the other way, one of them
 * dropping repeated status bytes. The frame functions share no state with these; both rely on the
 * same size formula and checksum.
 */
#include "device/UsbMidi.h"

#include "device/Frame.h"

using engine::midi_event_t;

int UsbMidiPacketizer::feed(uint8_t b, midi_event_t out[3]) {
    // Leaves status_ and count_ alone, so a clock byte between the two data bytes of a note does
    // not break the note.
    if (b >= 0xF8) {
        out[0] = word(0xF, b, 0, 0);
        return 1;
    }
    if (isSingleByteCommon(b)) {
        out[0] = word(0x5, b, 0, 0);
        // Ends running status: data bytes that follow are dropped until the next status byte.
        status_ = 0;
        count_ = 0;
        return 1;
    }
    if (b == 0xF0) {
        status_ = 0xF0;
        buffer_[0] = 0xF0;
        count_ = 1;
        return 0;
    }
    if (b == 0xF7) {
        if (status_ != 0xF0) {
            out[0] = word(0x5, 0xF7, 0, 0);
        } else {
            // The data path empties the buffer at three bytes, so at most two wait here and the
            // end byte fits. One, two or three closing bytes give code index 5, 6 or 7.
            buffer_[count_++] = 0xF7;
            uint8_t x = buffer_[0], y = count_ > 1 ? buffer_[1] : 0, z = count_ > 2 ? buffer_[2] : 0;
            out[0] = word(uint8_t(count_ + 4), x, y, z);
        }
        status_ = 0;
        count_ = 0;
        return 1;
    }
    if (b >= 0x80) {
        int n = 0;
        // An unfinished message is passed on as single bytes: 90 3C 80 sends 3C alone before 80
        // takes over. At most two bytes wait, so out has room.
        for (uint8_t i = 0; i < count_; ++i) out[n++] = word(0xF, buffer_[i], 0, 0);
        status_ = b;
        count_ = 0;
        return n;
    }

    // The count before this byte: 1 means it is the second data byte.
    const uint8_t k = count_;
    buffer_[count_++] = b;
    if (status_ == 0xF0) {
        if (count_ < 3) return 0;
        out[0] = word(0x4, buffer_[0], buffer_[1], buffer_[2]);
        count_ = 0;
        return 1;
    }
    switch (status_ >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xE:
        if (k != 1) return 0;
        out[0] = word(uint8_t(status_ >> 4), status_, buffer_[0], buffer_[1]);
        // The status stays for running status, so 90 3C 40 3E 40 yields two note words.
        count_ = 0;
        return 1;
    case 0xC:
    case 0xD:
        out[0] = word(uint8_t(status_ >> 4), status_, buffer_[0], 0);
        count_ = 0;
        return 1;
    default:
        break;
    }
    if (status_ == 0xF1 || status_ == 0xF3) {
        out[0] = word(0x2, status_, buffer_[0], 0);
        count_ = 0;
        return 1;
    }
    if (status_ == 0xF2) {
        if (k != 1) return 0;
        out[0] = word(0x3, 0xF2, buffer_[0], buffer_[1]);
        count_ = 0;
        return 1;
    }
    // No status to attach the byte to.
    count_ = 0;
    return 0;
}

int usbMidiUnpack(midi_event_t w, uint8_t out[3]) {
    const int n = engine::eventMidiSize(w);
    for (int i = 0; i < n; ++i) out[i] = engine::eventByte(w, unsigned(i + 1));
    return n;
}

int RunningStatusUnpacker::unpack(midi_event_t w, uint8_t out[3]) {
    int n = usbMidiUnpack(w, out);
    if (n == 0) return 0;
    if (n == 1) {
        // Real-time bytes may interrupt running status; other single bytes cancel it.
        if (out[0] < 0xF8) status_ = 0;
        return 1;
    }
    if (out[0] >= 0x80 && out[0] <= 0xEF) {
        if (out[0] == status_) {
            // Shifts the data over the repeated status: a second 90 3E 40 comes out as 3E 40,
            // length 2.
            for (int i = 1; i < n; ++i) out[i - 1] = out[i];
            return n - 1;
        }
        status_ = out[0];
        return n;
    }
    status_ = 0;
    return n;
}

// The 22 is 16 check bits plus 6 to round up. For n = 1, 30 / 7 gives 4 groups, and the two frame
// bytes make 6.
uint32_t sysexPackedSize(uint16_t n) { return (8u * n + 22u) / 7u + 2u; }

uint8_t sysexPack(const uint8_t* data, uint8_t n, uint8_t* out, uint8_t capacity) {
    if (n == 0 || data == nullptr || out == nullptr) return 0;
    const uint32_t size = sysexPackedSize(n);
    // Capacity is at most 255, which limits a message to 219 bytes.
    if (capacity < size) return 0;
    uint8_t c0, c1;
    fletcherCheckBytes(fletcher16(data, n), &c0, &c1);
    size_t pos = 0;
    out[pos++] = 0xF0;
    unsigned acc = 0, bits = 0;
    for (unsigned i = 0; i < unsigned(n) + 2; ++i) {
        uint8_t byte = i < n ? data[i] : (i == n ? c0 : c1);
        acc = (acc << 8) | byte;
        bits += 8;
        while (bits >= 7) {
            bits -= 7;
            out[pos++] = uint8_t((acc >> bits) & 0x7F);
        }
        // Keeps just the unsent bits, at most 6, so acc cannot overflow.
        acc &= (1u << bits) - 1;
    }
    // Pads the last group with zeros on the right; for n = 1, 3 of the 24 bits remain and shift up
    // by 4.
    if (bits) out[pos++] = uint8_t((acc << (7 - bits)) & 0x7F);
    out[pos++] = 0xF7;
    return uint8_t(pos);
}

bool sysexUnpack(const uint8_t* frame, uint8_t length, int* count, uint8_t* out, uint8_t capacity) {
    if (frame == nullptr || count == nullptr || length == 0) return false;
    // Up to 4 bytes hold no message and its two check bytes: the count would be negative.
    if (length <= 4) {
        *count = 0;
        return false;
    }
    // The division drops the padding: length 6 gives 28 / 8 = 3 bytes, less two check bytes, so n
    // = 1.
    const int n = 7 * (length - 2) / 8 - 2;
    *count = n;
    // count is already set, so a caller whose buffer is too small still learns the size.
    if (n > capacity || frame[0] != 0xF0 || frame[length - 1] != 0xF7) return false;
    if (n > 0 && out == nullptr) return false;
    unsigned s1 = 0, s2 = 0, acc = 0, bits = 0;
    int produced = 0;
    for (unsigned i = 1; i + 1 < length; ++i) {
        acc = (acc << 7) | (frame[i] & 0x7F);
        bits += 7;
        if (bits >= 8) {
            bits -= 8;
            uint8_t byte = uint8_t(acc >> bits);
            acc &= (1u << bits) - 1;
            if (produced < n) out[produced] = byte;
            // Check bytes are counted and summed but not stored; both sums must end at 0.
            ++produced;
            s1 = (s1 + byte) % 255;
            s2 = (s2 + s1) % 255;
        }
    }
    return produced == n + 2 && s1 == 0 && s2 == 0;
}
