#pragma once
// MIDI 1.0 byte streams to USB-MIDI event words and back, and the packing of
// a byte message into a SysEx frame of 7-bit bytes with a Fletcher check.

#include <cstddef>
#include <cstdint>

#include "engine/MidiEvent.h"

inline bool isRealtimeByte(uint8_t b) { return b >= 0xF8; }
inline bool isSysexStartByte(uint8_t b) { return b == 0xF0; }
inline bool isSysexEndByte(uint8_t b) { return b == 0xF7; }
inline bool isSingleByteCommon(uint8_t b) { return b >= 0xF4 && b <= 0xF6; }

// Turns a byte stream into event words, with running status; real-time bytes
// may sit anywhere inside other messages.
class UsbMidiPacketizer {
public:
    explicit UsbMidiPacketizer(uint8_t cable = 0) : cableBits_(uint8_t(cable << 4)) {}

    void reset() {
        status_ = 0;
        count_ = 0;
    }
    void setCable(uint8_t cable) { cableBits_ = uint8_t(cable << 4); }
    uint8_t cable() const { return cableBits_ >> 4; }
    bool inSysex() const { return status_ == 0xF0; }

    // Writes 0..3 words to out (room for 3) and returns how many.
    int feed(uint8_t b, engine::midi_event_t out[3]);

private:
    engine::midi_event_t word(uint8_t cin, uint8_t x, uint8_t y, uint8_t z) const {
        return engine::makeEvent(uint8_t(cableBits_ | cin), x, y, z);
    }

    uint8_t cableBits_;
    uint8_t status_ = 0;
    uint8_t buffer_[3] = {};
    uint8_t count_ = 0;
};

// MIDI bytes of a word by its code index number, into out (room for 3).
int usbMidiUnpack(engine::midi_event_t word, uint8_t out[3]);

// Unpacks words back into bytes, leaving out repeated channel status bytes.
class RunningStatusUnpacker {
public:
    int unpack(engine::midi_event_t word, uint8_t out[3]);
    void reset() { status_ = 0; }

private:
    uint8_t status_ = 0;
};

// (8n + 22) / 7 + 2: the SysEx frame length of an n-byte message.
uint32_t sysexPackedSize(uint16_t n);
// Packs data and its two check bytes into 7-bit groups between 0xF0 and 0xF7;
// the frame length, or 0 when n is 0 or the frame does not fit.
uint8_t sysexPack(const uint8_t* data, uint8_t n, uint8_t* out, uint8_t capacity);
// Inverse of sysexPack; true when the frame is well formed and its check
// holds. count gets the message length. Frames of 4 bytes or less carry no
// message and are refused.
bool sysexUnpack(const uint8_t* frame, uint8_t length, int* count, uint8_t* out, uint8_t capacity);
