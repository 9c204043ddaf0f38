#pragma once
// Pipes that change one value inside an event and send it on, never dropping
// anything: the velocity amplifier, the limiter, the rescaler and the
// equalizer (a gain curve through three band values, cached in its state).

#include "engine/BasePipe.h"

namespace engine {

// Type 6. Parameter 1: gain in 1/256 (256 = unity).
class VelocityAmpPipe : public BasePipe {
public:
    VelocityAmpPipe();
    static const VelocityAmpPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);
};

// Which events the limiter and rescaler touch (byte 5); 4 and above touch none.
enum ValueKind : uint8_t { VK_NOTE_VELOCITY = 0, VK_CONTROL = 1, VK_POLY_PRESSURE = 2, VK_CHANNEL_PRESSURE = 3 };

enum LimiterParam : int { LIM_PARAM_KIND = 1, LIM_PARAM_MIN, LIM_PARAM_MAX, LIM_PARAM_ID, LIM_PARAM_ANY_ID };

// Type 19. Clamps the chosen value into [minimum, maximum] (either order).
class LimiterPipe : public BasePipe {
public:
    LimiterPipe();
    static const LimiterPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);
};

enum RescaleParam : int {
    RESCALE_PARAM_KIND = 1,
    RESCALE_PARAM_IN_LOW,
    RESCALE_PARAM_IN_HIGH,
    RESCALE_PARAM_OUT_LOW,
    RESCALE_PARAM_OUT_HIGH,
    RESCALE_PARAM_ID,
    RESCALE_PARAM_ANY_ID,
};

// Type 25. Clamps the chosen value into the input range and maps it onto the output range.
class RescalePipe : public BasePipe {
public:
    RescalePipe();
    static const RescalePipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);
};

enum EqualizerParam : int { EQ_PARAM_FIRST_BAND = 1, EQ_PARAM_KIND = 4, EQ_PARAM_ANY_ID = 5, EQ_PARAM_ID = 6 };

// Type 24. Gain g = (a x^2 + b x + c) / 64 through (24, band 0), (60, band 1), (96, band 2).
class EqualizerPipe : public BasePipe {
public:
    EqualizerPipe();
    static const EqualizerPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
