/*
 * Rebuilds IEEE single-precision bit patterns with plain arithmetic, so the bytes kept in a record
 * do not depend on how the host stores a float. The two conversions mirror each other, apart from
 * negative zero and NaN payloads, which are not kept. The rest compacts harmonizer intervals and
 * finds the bits of a CC bank slot.
 */
#include "engine/PipeFields.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace engine {

uint32_t floatToIeeeBits(float x) {
    if (x == 0.0f) return 0;
    // NaN must be caught here, since it fails both range tests below and would pass the scaling
    // loops unscaled.
    if (std::isnan(x)) return 0x7F8004D2u;
    if (x > FLT_MAX) return 0x7F800000u;
    if (x < -FLT_MAX) return 0xFF800000u;
    double a = std::fabs(double(x));
    int n = 0;
    while (a >= 2.0) {
        a /= 2.0;
        ++n;
    }
    while (a < 1.0) {
        a *= 2.0;
        --n;
    }
    const uint32_t sign = x < 0.0f ? 0x80000000u : 0u;
    // 440 halves to 1.71875 with n = 8, giving 135 << 23 plus 0x5C0000, or 0x43DC0000.
    if (n >= -126) return uint32_t(n + 127) << 23 | uint32_t((a - 1.0) * 8388608.0) | sign;
    // Subnormals use exponent field 0, so the mantissa is shifted down without an implied leading
    // one.
    for (int i = 0; i < -126 - n; ++i) a /= 2.0;
    return uint32_t(a * 8388608.0) | sign;
}

float ieeeBitsToFloat(uint32_t bits) {
    double fraction = 0.0;
    for (int i = 0; i < 23; ++i)
        if (bits & (1u << i)) fraction += std::ldexp(1.0, -(23 - i));
    const int e = int((bits >> 23) & 0xFF);
    const bool negative = (bits & 0x80000000u) != 0;
    if (e == 0 && fraction == 0.0) return 0.0f;
    if (e == 255) {
        if (fraction != 0.0) return std::numeric_limits<float>::quiet_NaN();
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    const double magnitude = e != 0 ? std::ldexp(1.0 + fraction, e - 127) : std::ldexp(fraction, -126);
    return float(negative ? -magnitude : magnitude);
}

unsigned harmonizerUniqueIntervals(int8_t intervals[8]) {
    unsigned count = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const int8_t v = intervals[i];
        if (v == 0) continue;
        bool taken = false;
        for (unsigned j = 0; j < count; ++j)
            if (intervals[j] == v) taken = true;
        // Compacting in place works because count never passes i: {4, 0, 7, 4} starts 4, 7 and
        // adds two.
        if (!taken) intervals[count++] = v;
    }
    return count;
}

namespace {
// Byte holding CC bank slots 4-7.
constexpr size_t kCCBankByteSlot[4] = {0, 3, 8, 9};
}  // namespace

uint8_t ccBankGetCC(const pipe_t& p, unsigned slot) {
    if (slot < 4) return uint8_t((pipeDword(p, 4) >> (7 * slot)) & 0x7F);
    if (slot < 8) return uint8_t(p.bytes[kCCBankByteSlot[slot - 4]] & 0x7F);
    return 255;
}

void ccBankSetCC(pipe_t& p, unsigned slot, uint8_t cc) {
    if (slot < 4) {
        const uint32_t mask = uint32_t(0x7F) << (7 * slot);
        // The mask spares bits 28-31, where the channel lives.
        pipeSetDword(p, 4, (pipeDword(p, 4) & ~mask) | (uint32_t(cc & 0x7F) << (7 * slot)));
    } else if (slot < 8) {
        uint8_t& b = p.bytes[kCCBankByteSlot[slot - 4]];
        b = uint8_t((b & 0x80) | (cc & 0x7F));
    }
}

}  // namespace engine
