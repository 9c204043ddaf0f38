#pragma once
// Echoes of played notes (delay, also a note looper) and fixed note lengths.

#include "engine/BasePipe.h"
#include "engine/PipeState.h"

namespace engine {

// One line of echoes; 8 bytes.
struct EchoLine {
    uint16_t start;  // time of the line's last event
    uint16_t held;   // 0 while the key is held, then how long it was held (>= 1)
    uint8_t note;    // the pitch the line sounds now
    uint8_t flags;   // bits 0-3 channel, then EL_* flags
    uint8_t velocity;
    uint8_t repetitionsLeft;
};
constexpr uint8_t EL_SOUNDING = 0x10;
constexpr uint8_t EL_KEY_HELD = 0x20;
constexpr uint8_t EL_TAKEN_OVER = 0x40;  // the live key owns the sounding note of this pitch

struct DelayState {
    uint16_t clockCount;
    uint16_t lastClock;  // host time of the last clock
    StaticRing<34, EchoLine> lines;
};

enum DelayParam : int {
    DL_TIME = 1,
    DL_LENGTH = 2,
    DL_REPETITIONS = 3,
    DL_FEEDBACK = 4,
    DL_DRY_WET = 5,
    DL_INFINITE = 6,
    DL_SYNC = 7,
    DL_FIXED_LENGTH = 8,
    DL_OVERDUB = 9,
    DL_PITCH_SHIFT = 10,
};

class DelayPipe : public BasePipe {
public:
    DelayPipe();
    static const DelayPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;
};

// One note of the note length pipe; 6 bytes.
struct LengthEntry {
    uint16_t start;
    uint8_t note;
    uint8_t velocity;  // note-on velocity until released in note-off trigger mode, then the note-off velocity
    uint8_t channel;
    uint8_t flags;  // LE_*
};
constexpr uint8_t LE_KEY_HELD = 0x01;
constexpr uint8_t LE_ENDED = 0x02;  // its note was ended while the key was still held
constexpr uint8_t LE_SOUNDING = 0x04;

struct NoteLengthState {
    uint16_t clockCount;
    uint16_t lastClock;  // host milliseconds of the last clock
    uint16_t lastTick;   // host milliseconds of the last tick
    StaticRing<45, LengthEntry> entries;
};

enum NoteLengthParam : int { NL_LENGTH = 1, NL_GATE = 2, NL_TRIGGER = 3, NL_SYNC = 4, NL_DECAY = 5 };

class NoteLengthPipe : public BasePipe {
public:
    NoteLengthPipe();
    static const NoteLengthPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;
};

}  // namespace engine
