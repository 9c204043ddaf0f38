#pragma once
// Firmware files the simulated device takes: a version-2 header for this
// device, a payload block and an image that names its version, so that a
// device flashed with it reports that version once the new firmware runs.
// The sample server offers one as the latest firmware.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simfirmware {

// The image opens with these four bytes and major, minor, patch.
constexpr uint8_t TAG[4] = {'V', 'L', 'F', 'W'};

// A whole ".dfw" file: header, a 64-byte block, and an image of imageBytes
// (at least 7) that begins with the version tag.
std::vector<uint8_t> file(unsigned major, unsigned minor, unsigned patch, size_t imageBytes = 6000);
// The version an image names (major << 16 | minor << 8 | patch), 0 when it has no tag.
uint32_t imageVersion(const std::vector<uint8_t>& image);

}  // namespace simfirmware
