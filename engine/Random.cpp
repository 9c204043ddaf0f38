/*
 * Produces the 32-bit random sequence: next derives its result from the current state and then
 * steps it, and jump moves the state far ahead. Equal states give equal sequences, so the order of
 * the operations must not change.
 */
#include "engine/Random.h"

namespace engine {

namespace {

// k must be 1 to 31; with 0 the right shift would be by 32, which is undefined.
inline uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void step(uint32_t* s) {
    // Taken before s[1] is changed below, as the later XOR needs the old word.
    const uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 11);
}

}  // namespace

uint32_t Xoshiro128State::next() {
    const uint32_t result = rotl(s[0] * 5, 7) * 9;
    step(s);
    return result;
}

void Xoshiro128State::jump() {
    static const uint32_t kJump[4] = {0x8764000b, 0xf542d2d3, 0x6fa035c3, 0x77f2db5b};
    uint32_t acc[4] = {0, 0, 0, 0};
    for (uint32_t word : kJump) {
        // Since a step is linear under XOR, XORing together the states met at the set bits gives
        // the distant state without walking there.
        for (int b = 0; b < 32; ++b) {
            if (word & (1u << b))
                for (int i = 0; i < 4; ++i) acc[i] ^= s[i];
            step(s);
        }
    }
    for (int i = 0; i < 4; ++i) s[i] = acc[i];
}

void Xoshiro128StarStarRNG::setState(const uint32_t words[4]) {
    for (int i = 0; i < 4; ++i) state_.s[i] = words[i];
}

// Assembled by shifts, so the byte order of the host does not matter: 01 00 00 00 gives 1.
void Xoshiro128StarStarRNG::setStateBytes(const uint8_t bytes[16]) {
    for (int i = 0; i < 4; ++i)
        state_.s[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                      uint32_t(bytes[4 * i + 3]) << 24;
}

}  // namespace engine
