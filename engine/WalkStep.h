#pragma once
// The runner's in-hand walk as one step function per type. A step runs its
// pipe and, when the pipe sends on its one event unchanged in kind, goes on to
// the next pipe's step itself: each type jumps to the next from a call site of
// its own, which the processor's branch predictor learns per type, and the
// type's pass is compiled into its step. Anything else goes back to the walk.

#include <cstdint>

#include "engine/IPipe.h"
#include "engine/Pipe.h"

namespace engine {

struct WalkRegs;

// One pipe of the walk: rec is the record of id `cur`, `event` its input,
// `left` the steps the walk may still take (at least 1).
using WalkStepFunction = uint8_t (*)(WalkRegs& w, pipe_t* rec, midi_event_t event, unsigned left, unsigned cur);

// What a walk's steps read, and where the last step left the walk.
struct WalkRegs {
    pipe_t* records = nullptr;
    // A pipe's state is at stateBase + id * stateStride (both 0: none).
    uintptr_t stateBase = 0;
    uintptr_t stateStride = 0;
    PipeState* state(unsigned id) const { return reinterpret_cast<PipeState*>(stateBase + id * stateStride); }
    // By the whole type byte; null for a type without a processor, whose
    // record ends the walk.
    const WalkStepFunction* steps = nullptr;
    // Checked steps stop before an id outside 1..lastId and before the watched pipe.
    unsigned lastId = 0;
    unsigned watched = 0;
    // Set by the step that went back to the walk: its record, its answer and
    // the steps left after it (a common answer counted, an unusual one not).
    pipe_t* rec = nullptr;
    pass_t answer = 0;
    unsigned left = 0;
};

// How a step went back to the walk.
enum WalkStepEnd : uint8_t {
    // The pipe sent on one non-zero event and changed nothing, and the walk
    // stops before the next pipe (no steps left, no next record, the watched
    // pipe next).
    WALK_STOPPED = 0,
    // Any other answer, for the walk to finish.
    WALK_UNUSUAL = 1,
};

// A type with its own pass; instantiated beside the type's pass (WalkStepImpl.h),
// for the walk that checks ids and the watched pipe and for the one over a
// full table that need not.
template <class T, bool Checked>
uint8_t walkStep(WalkRegs& w, pipe_t* rec, midi_event_t event, unsigned left, unsigned cur);

// A type without: hands the event back for process.
uint8_t walkStepByProcess(WalkRegs& w, pipe_t* rec, midi_event_t event, unsigned left, unsigned cur);

// 256 steps by the whole type byte, checked or not; filled with the type table.
const WalkStepFunction* walkStepTable(bool checked);

}  // namespace engine
