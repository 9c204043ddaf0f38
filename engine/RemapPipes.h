#pragma once
// Pipes that rewrite note numbers, channels or controller numbers: range
// remaps of notes, channels and controllers, the transposer, the harmonizer
// and the scale remap. All keep a HeldNoteTable; all but the controller remap
// release held notes when a change would leave notes without their note-off.

#include "engine/BasePipe.h"

namespace engine {

// Parameters 1-4 of the three range remaps: in low, in high, out low, out high.
enum RemapParam : int { REMAP_PARAM_IN_LOW = 1, REMAP_PARAM_IN_HIGH, REMAP_PARAM_OUT_LOW, REMAP_PARAM_OUT_HIGH };

// Type 3. Note events in the input range get their note remapped; others in
// the note family are dropped.
class NoteRemapPipe : public BasePipe {
public:
    NoteRemapPipe();
    static const NoteRemapPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

// Type 7. Channel messages in the input range move to the mapped channel.
class ChannelRemapPipe : public BasePipe {
public:
    ChannelRemapPipe();
    static const ChannelRemapPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

// Type 18. Control changes in the input range get their controller remapped.
class CCRemapPipe : public BasePipe {
public:
    CCRemapPipe();
    static const CCRemapPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);
};

// Type 5. Parameter 1: signed semitones.
class TransposePipe : public BasePipe {
public:
    TransposePipe();
    static const TransposePipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

enum HarmonizerParam : int { HARM_PARAM_FIRST_INTERVAL = 1, HARM_PARAM_PLAY_ROOT = 9, HARM_PARAM_INVERSION = 10 };

// Type 10. Each note event becomes a chord of up to nine tones.
class HarmonizerPipe : public BasePipe {
public:
    HarmonizerPipe();
    static const HarmonizerPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

enum ScaleRemapParam : int { SCALE_PARAM_FIRST_DEGREE = 1, SCALE_PARAM_BASE = 13, SCALE_PARAM_TRANSPOSE_TO_BASE = 15 };

// Type 11. The twelve pitch classes map onto scale degrees above a base note.
class ScaleRemapPipe : public BasePipe {
public:
    ScaleRemapPipe();
    static const ScaleRemapPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
