#pragma once
// Pipes that reshape the MIDI clock stream: divider, delay in clock pulses and
// delay in time.

#include "engine/BasePipe.h"
#include "engine/PipeState.h"

namespace engine {

// Lets one clock in every divisor through; the running count sits in record
// bytes 2-3.
class TempoDividerPipe : public BasePipe {
public:
    TempoDividerPipe();
    static const TempoDividerPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
};

struct TempoDelayState {
    int32_t count;   // clocks still to hold back while above zero
    uint8_t seeded;  // set once the count was seeded from the delay
};

// Holds back (positive delay) or adds (negative delay) whole clocks.
class TempoDelayPipe : public BasePipe {
public:
    TempoDelayPipe();
    static const TempoDelayPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

// Queued one-byte system message: due time (13 bits) in bits 0-12, code in bits 13-15.
using SyncShiftRing = StaticRing<138, uint16_t>;

// Delays clock and transport messages by a time in ticks.
class SyncShiftMs : public BasePipe {
public:
    SyncShiftMs();
    static const SyncShiftMs& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;

    // An entry queued at 13-bit time t is due from t on, for half the time base.
    static bool isDue(uint16_t now, uint16_t t) { return ((now - t) & 0x1FFF) <= 4095; }
    // Longest delay the 13-bit time base can tell from "due".
    static constexpr uint16_t MAX_EFFECTIVE_DELAY = 4096;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
