#pragma once
// Plays notes in a device microtuning: every note gets a channel of its own and
// a pitch bend that moves it from the nearest equal-tempered note.

#include "engine/BasePipe.h"
#include "engine/ChannelAllocator.h"

namespace engine {

struct MicroScaleState {
    ChannelAllocator voices;
    uint32_t channelWords[16];  // per output channel: bits 0-15 last bend, bits 16-23 note last sent
    float baseFrequency;        // decoded from the record once
    uint8_t frequencyValid;
};

enum MicroScaleParam : int {
    MS_TUNING = 1,
    MS_DEPTH = 2,
    MS_CHANNEL_FIRST = 3,
    MS_CHANNEL_LAST = 18,
    MS_BASE_NOTE = 19,
    MS_BASE_FREQUENCY = 20,
    MS_ALWAYS_BEND = 21,
};

constexpr uint16_t PITCH_BEND_CENTRE = 8192;

class MicroScalePipe : public BasePipe {
public:
    MicroScalePipe();
    static const MicroScalePipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
