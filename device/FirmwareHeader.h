#pragma once
// The header at the start of a firmware file: little-endian 32-bit fields,
// 16 bytes in version 1 and 20 in version 2. Header, payload block and image
// (at least one byte) make up the file.

#include <cstddef>
#include <cstdint>

struct fw_header_t {
    uint32_t magic;             // "DFW" and a zero byte
    uint32_t headerVersion;     // 1 or 2
    uint32_t deviceKind;        // serial kind the image is for, below 7
    uint32_t payloadLength;     // payload block after the header
    uint32_t minEditorVersion;  // version 2: major << 16 | minor << 8 | patch
};
static_assert(sizeof(fw_header_t) == 20, "firmware header is 20 bytes at most");

constexpr uint32_t FW_HEADER_MAGIC = 0x00574644;  // 'D' 'F' 'W' 0, little-endian
constexpr uint32_t FW_HEADER_V1_SIZE = 16;
constexpr uint32_t FW_HEADER_V2_SIZE = 20;

// Validates the header of a firmware file and copies it into buffer. size holds
// the buffer's size on entry and the header's size on return once the version
// is known. The buffer's first size bytes are zeroed first and stay zero on
// failure. A header larger than the buffer fails instead of overflowing it.
bool parseFirmwareHeader(uint8_t* buffer, uint32_t* size, const uint8_t* image, size_t imageLength);
// The usual call: the whole 20-byte header record.
bool parseFirmwareHeader(fw_header_t* header, uint32_t* headerSize, const uint8_t* image, size_t imageLength);
