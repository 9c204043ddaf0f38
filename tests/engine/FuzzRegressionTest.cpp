/*
 * Replays the engine's fuzz targets through the shared replay macro.
 */
#include "tests/FuzzReplay.h"

#include "fuzz/checks/engine/EngineChecks.h"

namespace {
VELMORA_FUZZ_REPLAY(EngineFuzzInputs, fuzzcheck::engineTargets());
}  // namespace
