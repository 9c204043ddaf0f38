/*
 * Checks the fixed fields at the start of a firmware image and turns them into a header record.
 * The raw overload validates and copies bytes; the record overload calls it with a 20-byte buffer
 * and decodes that buffer field by field.
 */
#include "device/FirmwareHeader.h"

#include <cstring>

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool parseFirmwareHeader(uint8_t* buffer, uint32_t* size, const uint8_t* image, size_t imageLength) {
    if (buffer == nullptr || size == nullptr) return false;
    std::memset(buffer, 0, *size);
    if (image == nullptr || imageLength <= *size) return false;
    // Fields are read only where the image has them, whatever size the caller gave.
    if (imageLength < FW_HEADER_V1_SIZE) return false;
    if (le32(image) != FW_HEADER_MAGIC) return false;
    uint32_t headerSize = 0;
    switch (le32(image + 4)) {
    case 1:
        headerSize = FW_HEADER_V1_SIZE;
        break;
    case 2:
        headerSize = FW_HEADER_V2_SIZE;
        break;
    default:
        return false;
    }
    // Kept because *size now becomes the header's size, which callers also get when a later check
    // fails.
    const uint32_t bufferSize = *size;
    *size = headerSize;
    if (imageLength <= headerSize) return false;
    // The strict bound leaves at least one image byte: a 100-byte version 1 file may declare a
    // payload of at most 83.
    if (le32(image + 12) >= imageLength - headerSize) return false;
    if (le32(image + 8) >= 7) return false;
    if (headerSize > bufferSize) return false;
    std::memcpy(buffer, image, headerSize);
    return true;
}

bool parseFirmwareHeader(fw_header_t* header, uint32_t* headerSize, const uint8_t* image, size_t imageLength) {
    if (header == nullptr) return false;
    uint8_t raw[sizeof(fw_header_t)];
    uint32_t size = sizeof raw;
    bool ok = parseFirmwareHeader(raw, &size, image, imageLength);
    if (headerSize) *headerSize = size;
    header->magic = le32(raw);
    header->headerVersion = le32(raw + 4);
    header->deviceKind = le32(raw + 8);
    header->payloadLength = le32(raw + 12);
    // A version 1 header fills only 16 bytes, so this reads the zeroed rest and gives 0.
    header->minEditorVersion = le32(raw + 16);
    return ok;
}
