#pragma once
// Checks of the MIDI monitor's handling of probe events: whatever the device
// reports must keep the rows, the filter, the texts and the CSV rows sound.

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// Batches of events (any type, flag and payload) through the event model with
// a small cap, the proxy's filter with masks from the input, the texts in
// both modes and the CSV writer.
Result checkMonitor(const uint8_t* data, size_t size);

const std::vector<Target>& monitorTargets();

}  // namespace fuzzcheck
