/*
 * Passes the list from fuzzcheck::monitorTargets() to the shared replay macro as
 * MonitorFuzzInputs.
 */
#include "tests/FuzzReplay.h"

#include "fuzz/checks/monitor/MonitorChecks.h"

namespace {
VELMORA_FUZZ_REPLAY(MonitorFuzzInputs, fuzzcheck::monitorTargets());
}  // namespace
