#pragma once
// Low-frequency oscillator: a source that sends a controller following a
// waveform, and a modifier that adds the waveform to an incoming controller.

#include "engine/BasePipe.h"
#include "engine/PipeState.h"

namespace engine {

struct LfoState {
    uint32_t stepSize;  // update interval in 1/1024 tick; 0 = not set up
    uint32_t accumulator;
    float stepSeconds;
    float increment;    // free-running phase advance per step
    float phaseOffset;  // record byte 3 / 256
    float phase;        // in cycles
    float clockTotal;   // synced: clocks estimated so far
    float clockTotalPrev;
    uint16_t lastWave;  // last waveform value, 14-bit
    uint16_t lastSent;
    uint16_t base;  // modifier: the incoming controller value, 14-bit
    uint8_t baseChannel;
    uint8_t reserved;
    uint32_t clockCount;  // clocks counted since the restart
    float integrator;
    float prevIncrement;
    uint32_t heldNotes[4];  // bit n: note n is held
};

enum LfoParam : int {
    LFO_CC = 1,
    LFO_RESOLUTION = 2,
    LFO_RATE = 3,
    LFO_PHASE = 4,
    LFO_DEPTH = 5,
    LFO_WAVEFORM = 6,
    LFO_DUTY = 7,
    LFO_STARTED = 8,
    LFO_OUTPUT = 9,
    LFO_MODE = 10,
    LFO_RETRIGGER = 11,
    LFO_SYNC = 12,
    LFO_RETRIGGER_SYSCOMMON = 13,
    LFO_START_SYSCOMMON = 14,
    LFO_RESTART = 15,
    LFO_ONE_SHOT = 16,
    LFO_14BIT = 17,
};

class LFOPipe : public BasePipe {
public:
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;

    // The value sent for waveform 7 (sample and hold) when the pulse changes.
    virtual uint16_t sampleValue(const PipeContext& ctx, LfoState& state) const = 0;

    // The waveform's 14-bit value at the state's phase.
    static uint16_t waveValue(const PipeContext& ctx, const LfoState& state);
    // A random value as waveform 6 draws it, from the host's random source.
    static uint16_t randomValue(const PipeContext& ctx);
    static void setUp(LfoState& state, const pipe_t& p);
    static void restart(LfoState& state, pipe_t& p);

protected:
    LFOPipe();
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
    // Sends v as the controller, by the pipe's mode; fromInput for values caused
    // by an incoming controller.
    static void sendValue(const PipeContext& ctx, LfoState& state, uint16_t v, uint8_t channel, bool fromInput);
};

class LFOSourcePipe : public LFOPipe {
public:
    static const LFOSourcePipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    uint16_t sampleValue(const PipeContext& ctx, LfoState& state) const override;
};

class LFOModifierPipe : public LFOPipe {
public:
    static const LFOModifierPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    uint16_t sampleValue(const PipeContext& ctx, LfoState& state) const override;
};

}  // namespace engine
