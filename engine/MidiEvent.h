#pragma once
// One MIDI message as a 32-bit USB-MIDI event packet. Byte n of the packet is
// bits 8n..8n+7 of the word: byte 0 cable (bits 4-7) and code index number
// (bits 0-3), then status, data 1, data 2. The word 0 is never an event.

#include <cstdint>

namespace engine {

using midi_event_t = uint32_t;

enum MessageKind : int {
    MK_INVALID = -1,
    MK_NOTE_ON = 0,
    MK_NOTE_OFF = 1,
    MK_CHANNEL_PRESSURE = 2,
    MK_CONTROL_CHANGE = 3,
    MK_PROGRAM_CHANGE = 4,
    MK_PITCH_BEND = 5,
    MK_POLY_AFTERTOUCH = 6,
    MK_SYSEX = 7,
    MK_TIME_CODE = 8,
    MK_SONG_POSITION = 9,
    MK_SONG_SELECT = 10,
    MK_TUNE_REQUEST = 11,
    MK_CLOCK = 12,
    MK_START = 13,
    MK_CONTINUE = 14,
    MK_STOP = 15,
    MK_ACTIVE_SENSING = 16,
    MK_RESET = 17,
    MK_SYSEX_END = 100,
};

constexpr int MESSAGE_KIND_COUNT = 18;  // 0-17: also the type filter's bit order

inline constexpr midi_event_t makeEvent(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return midi_event_t(b0) | midi_event_t(b1) << 8 | midi_event_t(b2) << 16 | midi_event_t(b3) << 24;
}
inline constexpr uint8_t eventByte(midi_event_t e, unsigned n) { return uint8_t(e >> (8 * n)); }
inline constexpr uint8_t eventCin(midi_event_t e) { return uint8_t(e & 0x0F); }
inline constexpr uint8_t eventCable(midi_event_t e) { return uint8_t((e >> 4) & 0x0F); }
inline constexpr uint8_t eventStatus(midi_event_t e) { return eventByte(e, 1); }
inline constexpr uint8_t eventData1(midi_event_t e) { return eventByte(e, 2); }
inline constexpr uint8_t eventData2(midi_event_t e) { return eventByte(e, 3); }
inline constexpr midi_event_t eventWithCable(midi_event_t e, uint8_t cable) {
    return (e & ~midi_event_t(0xF0)) | midi_event_t(cable & 0x0F) << 4;
}
inline constexpr midi_event_t eventWithByte(midi_event_t e, unsigned n, uint8_t v) {
    return (e & ~(midi_event_t(0xFF) << (8 * n))) | midi_event_t(v) << (8 * n);
}

// MIDI bytes carried by a packet, by its code index number.
int eventMidiSize(midi_event_t e);
// Length of a message from its status byte (0 for data bytes and SysEx start).
int statusMessageSize(uint8_t status);
// The kind of anything but a channel message (code index 8-0xE).
MessageKind systemEventKind(midi_event_t e);
// Channel messages, the bulk of the traffic, are told apart inline.
inline MessageKind eventKind(midi_event_t e) {
    switch (eventCin(e)) {
    case 0x9:
        return eventData2(e) != 0 ? MK_NOTE_ON : MK_NOTE_OFF;
    case 0x8:
        return MK_NOTE_OFF;
    case 0xD:
        return MK_CHANNEL_PRESSURE;
    case 0xB:
        return MK_CONTROL_CHANGE;
    case 0xC:
        return MK_PROGRAM_CHANGE;
    case 0xE:
        return MK_PITCH_BEND;
    case 0xA:
        return MK_POLY_AFTERTOUCH;
    default:
        return systemEventKind(e);
    }
}

inline bool isChannelVoiceKind(int kind) { return kind >= MK_NOTE_ON && kind <= MK_POLY_AFTERTOUCH; }
inline bool isChannelVoiceEvent(midi_event_t e) { return isChannelVoiceKind(eventKind(e)); }
inline uint8_t eventChannel(midi_event_t e) {
    return isChannelVoiceEvent(e) ? uint8_t(eventStatus(e) & 0x0F) : uint8_t(0xFF);
}
inline bool isNotClockOrActiveSensing(midi_event_t e) {
    MessageKind k = eventKind(e);
    return k != MK_CLOCK && k != MK_ACTIVE_SENSING;
}
inline bool isRealtimeStatus(uint8_t status) { return status > 0xF7; }
inline bool isRealtimeEvent(midi_event_t e) { return eventCin(e) == 0xF && isRealtimeStatus(eventStatus(e)); }
inline bool isSysexEndEvent(midi_event_t e) {
    uint8_t cin = eventCin(e);
    return cin == 6 || cin == 7 || (cin == 5 && eventStatus(e) == 0xF7);
}
inline bool isSysexEvent(midi_event_t e) { return eventCin(e) == 4 || isSysexEndEvent(e); }
// True for every status byte 0x80-0xF7 but 0xF0.
inline bool endsSysexStatus(uint8_t status) { return status >= 0x80 && status <= 0xF7 && status != 0xF0; }

// The engine-internal notes-reset word (CIN 0, status 0x8n); channel out is 255
// when it resets every channel.
inline bool isNotesResetEvent(midi_event_t e, uint8_t* channel = nullptr) {
    const uint8_t status = uint8_t(e >> 8);
    if ((e & 0x0F) != 0 || status < 0x80 || status > 0x8F) return false;
    if (channel) *channel = uint8_t(e >> 24) == 1 ? 0xFF : uint8_t(status & 0x0F);
    return true;
}
// A control change on controller 123, or a notes-reset word.
bool isAllNotesOffEvent(midi_event_t e, uint8_t* channel = nullptr);

// Tests by code index and status used by the processors.
inline bool isNoteOn(midi_event_t e) { return eventCin(e) == 0x9 && eventData2(e) != 0; }
inline bool isNoteOff(midi_event_t e) { return eventCin(e) == 0x8 || (eventCin(e) == 0x9 && eventData2(e) == 0); }
inline bool isNoteEvent(midi_event_t e) { return eventCin(e) == 0x8 || eventCin(e) == 0x9; }
inline bool isPolyAftertouch(midi_event_t e) { return eventCin(e) == 0xA; }
inline bool isControlChange(midi_event_t e) { return eventCin(e) == 0xB; }
inline bool isChannelPressure(midi_event_t e) { return eventCin(e) == 0xD; }
inline bool isPitchBend(midi_event_t e) { return eventCin(e) == 0xE; }
inline bool isSingleByte(midi_event_t e) { return eventCin(e) == 0xF; }
inline bool isSystemCommon(midi_event_t e) {
    uint8_t cin = eventCin(e);
    return cin == 2 || cin == 3 || cin == 5;
}
inline bool isSystemEvent(midi_event_t e) { return isSystemCommon(e) || eventCin(e) == 0xF; }

// Words a pipe makes up itself (repeats, echoes, LFO controllers) carry cable
// 15 until an Output sets the real one.
constexpr uint8_t OWN_CABLE = 15;
inline constexpr midi_event_t ownEvent(uint8_t cin, uint8_t status, uint8_t data1, uint8_t data2) {
    return makeEvent(uint8_t(OWN_CABLE << 4 | (cin & 0x0F)), status, data1, data2);
}

// Builders, all on cable 0 (the Output pipe sets the cable).
inline midi_event_t noteOnEvent(uint8_t channel, uint8_t note, uint8_t velocity) {
    return makeEvent(0x09, uint8_t(0x90 | (channel & 0x0F)), uint8_t(note & 0x7F), uint8_t(velocity & 0x7F));
}
inline midi_event_t noteOffEvent(uint8_t channel, uint8_t note) {
    return makeEvent(0x08, uint8_t(0x80 | (channel & 0x0F)), uint8_t(note & 0x7F), 0);
}
inline midi_event_t controlChangeEvent(uint8_t channel, uint8_t controller, uint8_t value) {
    return makeEvent(0x0B, uint8_t(0xB0 | (channel & 0x0F)), uint8_t(controller & 0x7F), uint8_t(value & 0x7F));
}
inline midi_event_t pitchBendEvent(uint8_t channel, uint16_t value) {
    return makeEvent(0x0E, uint8_t(0xE0 | (channel & 0x0F)), uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F));
}
inline midi_event_t realtimeEvent(uint8_t status) { return makeEvent(0x0F, status, 0, 0); }
inline midi_event_t startEvent() { return realtimeEvent(0xFA); }
inline midi_event_t continueEvent() { return realtimeEvent(0xFB); }
inline midi_event_t stopEvent() { return realtimeEvent(0xFC); }
// channel 0xFF (any value with bit 7 set) resets every channel.
inline midi_event_t notesResetEvent(uint8_t channel) {
    return makeEvent(0x00, uint8_t(0x80 | (channel & 0x0F)), 0, (channel & 0x80) ? 1 : 0);
}

// Mapped-value helpers. kind is the mapping's message kind: 0 controller,
// 1 note on, 2 note on and off, 3 none.
bool mappedOn(uint8_t kind, uint8_t value);
bool mappedOnStrict(uint8_t kind, uint8_t value);  // only 127 is on for controllers
// Adds delta to a 7-bit value; false (value unchanged) when it would leave 0-127.
bool offsetValue(uint8_t& value, int delta);
uint16_t syncDivision(uint8_t mappedValue);  // clock count of a synced time
uint16_t chancePeriod(uint8_t mappedValue);  // the chance pipe's synced period

}  // namespace engine
