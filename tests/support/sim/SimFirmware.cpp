/*
 * Builds a firmware file in memory and reads back the version an image names. A file is five
 * 32-bit fields, low byte first, a 64-byte patterned block and then the image; imageVersion takes
 * the image alone, without what precedes it.
 */
#include "tests/support/sim/SimFirmware.h"

#include <algorithm>

#include "device/FirmwareFlash.h"
#include "device/FirmwareHeader.h"
#include "device/SerialNumber.h"

namespace simfirmware {

namespace {

constexpr size_t BLOCK_BYTES = 64;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> file(unsigned major, unsigned minor, unsigned patch, size_t imageBytes) {
    std::vector<uint8_t> out;
    put32(out, FW_HEADER_MAGIC);
    put32(out, 2);
    put32(out, SERIAL_KIND_VELMORA);
    put32(out, uint32_t(BLOCK_BYTES));
    put32(out, EDITOR_FIRMWARE_VERSION);
    for (size_t i = 0; i < BLOCK_BYTES; ++i) out.push_back(uint8_t(i * 5 + 1));
    const size_t imageAt = out.size();
    out.insert(out.end(), TAG, TAG + sizeof TAG);
    out.push_back(uint8_t(major));
    out.push_back(uint8_t(minor));
    out.push_back(uint8_t(patch));
    // The target size counts the 7 tag and version bytes already written: 6000 adds 5993 bytes of
    // filler, and a size below 7 adds none.
    const size_t body = std::max<size_t>(imageBytes, sizeof TAG + 3);
    // Filler that is neither blank flash (0xFF) nor zero, so a lost page shows.
    for (size_t i = out.size() - imageAt; i < body; ++i) out.push_back(uint8_t(i * 7 + 3));
    return out;
}

uint32_t imageVersion(const std::vector<uint8_t>& image) {
    if (image.size() < sizeof TAG + 3 || !std::equal(TAG, TAG + sizeof TAG, image.begin())) return 0;
    // Version 1.2.3 reads as 0x010203.
    return uint32_t(image[4]) << 16 | uint32_t(image[5]) << 8 | uint32_t(image[6]);
}

}  // namespace simfirmware
