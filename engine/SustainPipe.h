#pragma once
// A sustain pedal inside the pipeline: while "Pedal On" is set the note-offs of
// the notes it holds are held back and sent when the pedal is released. The
// pedal is a parameter (switched by a mapping or the editor), not controller 64.

#include "engine/BasePipe.h"

namespace engine {

enum SustainParam : int { SUSTAIN_PARAM_PEDAL = 1, SUSTAIN_PARAM_MODE = 2 };
// 0 "All", 1 "Chord", 2 "Semi Sostenuto", 3 "Sostenuto".
enum SustainMode : uint8_t { SUSTAIN_ALL = 0, SUSTAIN_CHORD = 1, SUSTAIN_SEMI_SOSTENUTO = 2, SUSTAIN_SOSTENUTO = 3 };

// Type 16. Its state is a ring of note words: note, captured flag (the keep
// bit), channel and the number of keys down (0 = key up, held by the pedal).
class SustainPipe : public BasePipe {
public:
    SustainPipe();
    static const SustainPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

}  // namespace engine
