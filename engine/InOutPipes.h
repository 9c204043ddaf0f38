#pragma once
// The pipes at both ends of a pipeline. An Input lets through the events of its
// port; an Output stamps its port on everything it sends and turns the
// notes-reset word into real note-offs for the notes it let out. Both keep a
// HeldNoteTable in their state. Parameters: 0 bypass, 1 port (0-15).

#include "engine/BasePipe.h"

namespace engine {

enum InOutParam : int { IO_PARAM_BYPASS = 0, IO_PARAM_PORT = 1 };

class InputPipe : public BasePipe {
public:
    InputPipe();
    static const InputPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

class OutputPipe : public BasePipe {
public:
    OutputPipe();
    static const OutputPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
