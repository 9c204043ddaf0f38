#pragma once
// Decodes the byte stream the device reports while it probes one pipe: records
// of an incoming message with what the pipe made of it, output produced later,
// mapping activity, parameter changes and overflow marks. Incremental: it
// consumes what it can and tells how much; the caller keeps the rest.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/UsbMidi.h"

class ProbeDecoder {
public:
    enum Kind : uint16_t {
        KIND_EVENT = 0,         // "Event"
        KIND_TIMED = 1,         // "Timed"
        KIND_MAPPING = 2,       // "Mapping"
        KIND_PARAM_CHANGE = 3,  // "Param Chg."
        KIND_OVERFLOW = 4,      // "Overflow"
        KIND_MAPPED_DROP = 5,   // "Mapped Event Drop"
        KIND_NONE = 0xFFFF,
    };

    struct event_t {
        uint32_t time;      // device ticks of 1/3125 s
        uint16_t kind;      // Kind
        uint16_t outgoing;  // 0 for a record's incoming message, 1 after it
        // MIDI kinds: payload[0] is the event word. A parameter change:
        // payload[0] the fifth byte, payload[1] the first four (high byte first).
        uint32_t payload[2];

        engine::midi_event_t word() const { return payload[0]; }
    };
    static_assert(sizeof(event_t) == 16, "the monitor stores 16-byte events");

    static constexpr uint8_t ESCAPE = 0xFF;

    ProbeDecoder() = default;

    // Consumes bytes, appends events, returns how many bytes were used.
    size_t decode(const uint8_t* bytes, size_t length);
    // Back to idle; the tick counter is kept for the caller to re-anchor.
    void reset();

    const std::vector<event_t>& events() const { return events_; }
    void takeEvents(size_t n);
    uint32_t time() const { return time_; }
    // Moves the tick counter forward to ticks (never back): the next stamp then
    // reads as the first time at or after it with the stamp's low 15 bits.
    void advanceTo(uint32_t ticks) {
        if (int32_t(ticks - time_) > 0) time_ = ticks;
    }
    int state() const { return state_; }

private:
    enum State { IDLE = 0, TIME_IN = 1, TIME_OUT = 2, INCOMING = 3, OUTGOING = 4 };
    static constexpr int NO_CODE = -1;

    bool hasIncomingPart() const { return code_ == 0x80 || code_ == 0x81 || code_ == 0x83 || code_ == 0x84; }
    uint16_t kind() const;
    void append(uint16_t outgoing, uint32_t p0, uint32_t p1 = 0);

    int state_ = IDLE;
    int code_ = NO_CODE;
    uint32_t time_ = 0;
    bool raw_ = false;
    UsbMidiPacketizer packetizer_{0};
    std::vector<event_t> events_;
};
