#pragma once
// Continuation of the events a pipe has just emitted: the runner implements it,
// the mapping table calls it after a mapped change made a pipe emit events.

#include <cstdint>

#include "engine/Pipe.h"

namespace engine {

// Why the events are being continued; tells the monitor which report to give.
enum ContinueKind : int {
    CONTINUE_TICK = 2,    // emitted on a tick; no arguments
    CONTINUE_MAPPED = 3,  // emitted by a mapped change; arg0 the triggering event
    CONTINUE_PARAM = 4,   // emitted by a parameter change; arg0 the index, arg1 the value
};

class IMidiProcessor {
public:
    // The last count events of the work ring were emitted by pipe id; carry them
    // on down its pipeline.
    virtual void process(int kind, uint32_t arg0, uint32_t arg1, pipe_id_t id, uint16_t count) = 0;

protected:
    ~IMidiProcessor() = default;
};

}  // namespace engine
