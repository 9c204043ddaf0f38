#pragma once
// Chance: lets notes or chords through with a probability and mutes whole
// periods. Randomizer: shifts velocity, pitch or a controller value at random.

#include "engine/BasePipe.h"
#include "engine/PipeState.h"

namespace engine {

struct ChanceState {
    uint16_t countdown;   // of the current period
    uint16_t flags;       // CH_MUTED, CH_CHORD_DROPPED, bits 0-13 the chord window in ticks
    HeldKeyRing dropped;  // dropped notes: note | 0x80, channel << 12; newest in front
};
constexpr uint16_t CH_MUTED = 0x8000;
constexpr uint16_t CH_CHORD_DROPPED = 0x4000;
constexpr uint16_t CH_WINDOW_MASK = 0x3FFF;
constexpr uint16_t CHORD_WINDOW_TICKS = 48;

enum ChanceParam : int {
    CP_GRANULARITY = 1,
    CP_CHANCE = 2,
    CP_TIMED = 3,
    CP_PERIOD = 4,
    CP_SYNC = 5,
    CP_USE_VELOCITY = 6
};

class ChancePipe : public BasePipe {
public:
    ChancePipe();
    static const ChancePipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

// Layout of the pitch-bend randomizer; the note randomizers use a VelocityNoteRing
// of entries 0x80, channel in both nibbles, played note, shifted note.
struct RandomBendState {
    uint16_t lastBend[16];  // bit 15: one was received; bits 0-13 its value
    int16_t offset[16];     // the random offset last applied
};

enum RandomizerParam : int { RP_PARAMETER = 1, RP_POSITIVE = 2, RP_NEGATIVE = 3, RP_CC = 4 };
enum RandomizerTarget : uint8_t { RT_VELOCITY = 0, RT_CENTS = 1, RT_SEMITONES = 2, RT_OCTAVES = 3, RT_CC = 4 };

class RandomizerPipe : public BasePipe {
public:
    RandomizerPipe();
    static const RandomizerPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
};

}  // namespace engine
