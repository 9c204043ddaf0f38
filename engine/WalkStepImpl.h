#pragma once
// A type's walk step, for the file that defines the type's pass: there the
// pass is compiled into the step. That file instantiates it with
// VELMORA_WALK_STEPS(Type).

#include "engine/WalkStep.h"

namespace engine {

// Flattened, so that the pass is part of the step.
template <class T, bool Checked>
__attribute__((flatten)) uint8_t walkStep(WalkRegs& w, pipe_t* rec, midi_event_t event, unsigned left, unsigned cur) {
    const pass_t r = T::pass(*rec, w.state(cur), event);
    if (__builtin_expect(!isCommonAnswer(r), 0)) {
        w.rec = rec;
        w.answer = r;
        w.left = left;
        return WALK_UNUSUAL;
    }
    const unsigned next = rec->next;
    --left;
    if (__builtin_expect(left != 0, 1) &&
        (!Checked || __builtin_expect(next - 1u < w.lastId && next != w.watched, 1))) {
        pipe_t* const following = &w.records[next];
        const WalkStepFunction step = w.steps[following->type];
        // The next pipe's step from here: a jump of this type's own.
        if (__builtin_expect(step != nullptr, 1)) return step(w, following, passEvent(r), left, next);
    }
    w.rec = rec;
    w.answer = r;
    w.left = left;
    return WALK_STOPPED;
}

}  // namespace engine

#define VELMORA_WALK_STEPS(T)                                                                  \
    template uint8_t walkStep<T, false>(WalkRegs&, pipe_t*, midi_event_t, unsigned, unsigned); \
    template uint8_t walkStep<T, true>(WalkRegs&, pipe_t*, midi_event_t, unsigned, unsigned)
