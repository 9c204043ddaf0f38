/*
 * Replays the app checks' fuzz inputs as ordinary regression tests.
 */
#include "tests/FuzzReplay.h"

#include "fuzz/checks/app/AppChecks.h"

namespace {
VELMORA_FUZZ_REPLAY(AppFuzzInputs, fuzzcheck::appTargets());
}  // namespace
