#pragma once
// Version words and texts as the device reports them.

#include <QString>
#include <cstdint>

// The firmware version word in the byte order the version texts expect:
// bits 8-15 become the major byte, 0-7 the minor, 16-23 the patch, and the
// top bit (a test build) moves to bit 24.
constexpr uint32_t toVersionTriplet(uint32_t word) {
    return ((word & 0xFFFFu) << 8) | ((word >> 16) & 0xFFu) | ((word >> 7) & 0x01000000u);
}

// "2.05": the minor byte as two hexadecimal digits.
QString hardwareVersionText(uint8_t major, uint8_t minor);
