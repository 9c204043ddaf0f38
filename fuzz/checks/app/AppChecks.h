#pragma once
// Checks of the application's readers of untrusted files: the data file and
// the firmware file as the application accepts it.

#include <vector>

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// Any bytes as a data file: a refused one is simply not valid; an accepted
// one saves, and from its first re-save on saving and loading changes nothing:
// save(load(save(load(x)))) == save(load(x)). Checked on the bytes as they
// are and once more with the checksum mended.
Result checkDataFile(const uint8_t* data, size_t size);
// The device layer's header check, then the application's: a file is accepted
// exactly when its header is sound, its device kind is 1 and the lowest editor
// version it names is not above this editor's.
Result checkFirmwareFileForApp(const uint8_t* data, size_t size);

// Every application target, in the order the fuzz script runs them.
const std::vector<Target>& appTargets();

}  // namespace fuzzcheck
