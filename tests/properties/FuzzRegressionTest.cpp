/*
 * Replays the fuzz inputs against the properties check targets as tests.
 */
#include "tests/FuzzReplay.h"

#include "fuzz/checks/properties/PropertiesChecks.h"

namespace {
VELMORA_FUZZ_REPLAY(PropertiesFuzzInputs, fuzzcheck::propertiesTargets());
}  // namespace
