#include "support/core/PipeDragState.h"

namespace {
bool pipeDragActive = false;
}  // namespace

bool isPipeDragActive() { return pipeDragActive; }
void setPipeDragActive(bool active) { pipeDragActive = active; }
