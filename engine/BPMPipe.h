#pragma once
// MIDI clock generator: tempo, transport, tap tempo and nudges.

#include "engine/BasePipe.h"
#include "engine/PipeState.h"

namespace engine {

// A processor that also follows system messages reaching the device.
class GeneratorPipe : public BasePipe {
public:
    using BasePipe::BasePipe;
    // True when the record changed.
    virtual bool clock(const PipeContext& ctx, midi_event_t event) const = 0;
};

struct BpmState {
    uint8_t phase[8];    // time since the last clock, 2^-19 ticks
    uint8_t period[8];   // clock interval, 2^-19 ticks; 0 = send a clock and recompute
    uint32_t countdown;  // ticks until a tapped tempo starts by itself; 0 = none
    int32_t nudge;       // 0 none, 1 faster, 2 slower
    TapRing taps;        // host times of the taps, newest at the head

    uint64_t getPhase() const { return loadBytes<uint64_t>(phase); }
    void setPhase(uint64_t v) { storeBytes(phase, v); }
    uint64_t getPeriod() const { return loadBytes<uint64_t>(period); }
    void setPeriod(uint64_t v) { storeBytes(period, v); }
};

enum BpmParam : int {
    BPM_TEMPO = 1,
    BPM_STARTED = 2,
    BPM_PORT_FIRST = 3,
    BPM_PORT_LAST = 18,
    BPM_START = 19,
    BPM_CONTINUE = 20,
    BPM_STOP = 21,
    BPM_BEATS = 22,
    BPM_BEAT_DURATION = 23,
    BPM_TAP = 24,
    BPM_NUDGE_FASTER = 25,
    BPM_NUDGE_SLOWER = 26,
};

class BPMPipe : public GeneratorPipe {
public:
    BPMPipe();
    static const BPMPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;
    bool clock(const PipeContext& ctx, midi_event_t event) const override;

    // Clock interval in 2^-19 ticks; a tempo of 0 counts as the slowest, 1.
    static uint64_t periodFor(uint16_t tempo, uint8_t beatDuration);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
