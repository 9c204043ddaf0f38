#pragma once
// Turns one kind of MIDI message into another: an event that matches a kind, a
// channel and up to two value ranges is replaced by, or sent together with, an
// event whose channel and data bytes come from chosen sources.

#include "engine/BasePipe.h"

namespace engine {

enum TransformParam : int {
    TF_PARAM_MODE = 1,
    TF_PARAM_WHAT,
    TF_PARAM_INTO,
    TF_PARAM_ARG1_SOURCE,
    TF_PARAM_ARG2_SOURCE,
    TF_PARAM_ARG1,
    TF_PARAM_ARG2,
    TF_PARAM_PRIORITIZE_REALTIME,
    TF_PARAM_CHANNEL,
    TF_PARAM_ANY_CHANNEL,
    TF_PARAM_CHANNEL_ARGUMENT,
    TF_PARAM_CHANNEL_SOURCE,
    TF_PARAM_FIRST_LOW,
    TF_PARAM_FIRST_HIGH,
    TF_PARAM_SECOND_LOW,
    TF_PARAM_SECOND_HIGH,
    TF_PARAM_FIRST_OUTSIDE,
    TF_PARAM_SECOND_OUTSIDE,
};

enum TransformMode : uint8_t { TF_REPLACE = 0, TF_INSERT_BEFORE = 1, TF_INSERT_AFTER = 2, TF_DROP = 3 };

// Type 20.
class TransformPipe : public BasePipe {
public:
    TransformPipe();
    static const TransformPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);

    // Whether an event is of the transform's message kind k (0-16).
    static bool matchesKind(unsigned k, midi_event_t event);
};

}  // namespace engine
