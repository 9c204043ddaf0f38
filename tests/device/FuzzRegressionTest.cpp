/*
 * Instantiates the fuzz replay for the targets that deviceTargets() returns.
 */
#include "tests/FuzzReplay.h"

#include "fuzz/checks/device/DeviceChecks.h"

namespace {
VELMORA_FUZZ_REPLAY(DeviceFuzzInputs, fuzzcheck::deviceTargets());
}  // namespace
