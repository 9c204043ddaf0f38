/*
 * Replays the ports fuzz targets as ordinary tests through the shared macro.
 */
#include "tests/FuzzReplay.h"

#include "fuzz/checks/ports/PortsChecks.h"

namespace {
VELMORA_FUZZ_REPLAY(PortsFuzzInputs, fuzzcheck::portsTargets());
}  // namespace
