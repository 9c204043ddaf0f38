/*
 * Holds one process-wide flag and signals its changes.
 */
#include "support/core/PipeDragState.h"

namespace {
bool pipeDragActive = false;
}  // namespace

bool isPipeDragActive() { return pipeDragActive; }

void setPipeDragActive(bool active) {
    if (active == pipeDragActive) return;
    // Stored before the signal, so a slot calling isPipeDragActive() reads the new value.
    pipeDragActive = active;
    emit pipeDragState()->changed(active);
}

PipeDragState* pipeDragState() {
    static PipeDragState state;
    return &state;
}
