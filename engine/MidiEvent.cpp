/*
 * Sorts USB-MIDI packets by kind and size, and turns mapped 7-bit values into switches, offsets
 * and clock counts. The inline eventKind handles channel messages and leaves the rest to
 * systemEventKind, which goes by code index and looks at the status byte only where one index
 * covers several messages. Nothing here keeps state beyond constant tables.
 */
#include "engine/MidiEvent.h"

namespace engine {

int eventMidiSize(midi_event_t e) {
    switch (eventCin(e)) {
    // The engine's notes-reset word has code index 0, so it counts as carrying no MIDI bytes.
    case 0x0:
    case 0x1:
        return 0;
    case 0x2:
    case 0x6:
    case 0xC:
    case 0xD:
        return 2;
    case 0x5:
    case 0xF:
        return 1;
    default:
        return 3;
    }
}

int statusMessageSize(uint8_t status) {
    if (status < 0x80) return 0;
    if (status >= 0xF0) {
        switch (status) {
        case 0xF0:
            return 0;
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        default:
            return 1;  // 0xF4-0xFF
        }
    }
    uint8_t hi = status & 0xF0;
    return (hi == 0xC0 || hi == 0xD0) ? 2 : 3;
}

static MessageKind systemCommonKind(uint8_t status) {
    switch (status) {
    case 0xF1:
        return MK_TIME_CODE;
    case 0xF2:
        return MK_SONG_POSITION;
    case 0xF3:
        return MK_SONG_SELECT;
    case 0xF6:
        return MK_TUNE_REQUEST;
    case 0xF7:
        return MK_SYSEX_END;
    default:
        return MK_INVALID;
    }
}

MessageKind systemEventKind(midi_event_t e) {
    switch (eventCin(e)) {
    case 0x4:
        return MK_SYSEX;
    case 0x6:
    case 0x7:
        return MK_SYSEX_END;
    case 0x2:
    case 0x3:
    // Index 5 covers both one-byte system common messages and a SysEx that ends with a single
    // byte, so the status decides.
    case 0x5:
        return systemCommonKind(eventStatus(e));
    case 0xF:
        switch (eventStatus(e)) {
        case 0xF8:
            return MK_CLOCK;
        case 0xFA:
            return MK_START;
        case 0xFB:
            return MK_CONTINUE;
        case 0xFC:
            return MK_STOP;
        case 0xFE:
            return MK_ACTIVE_SENSING;
        case 0xFF:
            return MK_RESET;
        default:
            return MK_INVALID;
        }
    default:
        return MK_INVALID;
    }
}

bool isAllNotesOffEvent(midi_event_t e, uint8_t* channel) {
    if (isControlChange(e) && eventData1(e) == 123) {
        // Controller 123 gives its own channel, while a notes-reset word may give 255 for all. On
        // false, channel is not written.
        if (channel) *channel = eventStatus(e) & 0x0F;
        return true;
    }
    return isNotesResetEvent(e, channel);
}

bool mappedOn(uint8_t kind, uint8_t value) {
    switch (kind) {
    case 0:
        // A controller acts like a pedal, on from 64; for notes any velocity above 0 is on.
        return value >= 64;
    case 3:
        return false;
    default:
        return value > 0;
    }
}

bool mappedOnStrict(uint8_t kind, uint8_t value) {
    switch (kind) {
    case 0:
        return value == 127;
    case 3:
        return false;
    default:
        return value > 0;
    }
}

bool offsetValue(uint8_t& value, int delta) {
    // Worked out as int, so 120 + 10 is seen as 130 and refused instead of clamped.
    int v = int(value) + delta;
    if (v < 0 || v > 127) return false;
    value = uint8_t(v);
    return true;
}

uint16_t syncDivision(uint8_t mappedValue) {
    static const uint16_t table[22] = {2,  3,  4,  6,  8,  9,   12,  16,  18,  24,  32,
                                       36, 48, 64, 72, 96, 144, 192, 288, 384, 768, 1536};
    unsigned v = mappedValue > 127 ? 127 : mappedValue;
    // Spreads 0-127 over 22 entries: 64 gives (1408 + 11) >> 7 = 11, which is 36, and 127 gives
    // entry 21.
    return table[(v * 22 + 11) >> 7];
}

uint16_t chancePeriod(uint8_t mappedValue) {
    static const uint16_t table[19] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 192, 384, 768, 1536, 3072, 6144};
    unsigned v = mappedValue > 127 ? 127 : mappedValue;
    // Here 64 gives entry 9, a period of 32, and 127 the last entry.
    return table[(v * 19 + 9) >> 7];
}

}  // namespace engine
