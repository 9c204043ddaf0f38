/*
 * Splits a frequency into the nearest note and a bend for the remaining ratio, joins the two
 * again, and measures notes in cents along a repeating scale. Logarithms go through pipesLog2 and
 * its stored constant.
 */
#include "engine/Tuning.h"

#include <cmath>

namespace engine {

namespace {

// Constant-initialised, so a logarithm taken before the dynamic initialiser below has run still
// works.
float g_invLn2 = 1.44269504f;

const bool g_constantsReady = (initPipesMathConstants(), true);

// Rounds towards minus infinity, so notes below the base get a step of 0 or more. b must not be 0.
int floorDiv(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

void initPipesMathConstants() { g_invLn2 = 1.0f / std::log(2.0f); }

float pipesLog2(float x) { return std::log(x) * g_invLn2; }

float noteToFrequency(int8_t note) { return 440.0f * std::pow(2.0f, float(int(note) - 69) * 0.083333336f); }

uint8_t frequencyToNote(float hz) {
    // The negated comparison also catches NaN.
    if (!(hz > 0.0f) || std::isinf(hz)) return 0;
    return uint8_t((std::lround(12.0f * pipesLog2(hz / 440.0f)) + 69) & 0x7F);
}

uint32_t frequencyToNoteAndBend(uint8_t range, float hz) {
    if (range == 0 || !(hz > 0.0f) || std::isinf(hz)) return 0;
    const uint8_t note = frequencyToNote(hz);
    const float ratio = hz / noteToFrequency(int8_t(note));
    // With range 2 a semitone is 4096 units, so 50 cents up gives 8192 + 2048 = 10240.
    const long bend = (std::lround(pipesLog2(ratio) * (8192.0f / float(range)) * 12.0f) + 8192) & 0x3FFF;
    return uint32_t(note) * 65536u + uint32_t(bend);
}

float noteAndBendToFrequency(uint8_t range, uint32_t noteAndBend) {
    const int note = int(noteAndBend >> 16);
    const int bend = int(noteAndBend & 0xFFFF);
    return std::pow(2.0f, float(bend - 8192) * (float(range) / 98304.0f)) * noteToFrequency(int8_t(note));
}

float scaleCents(uint8_t steps, const float* table, int note, int base) {
    if (steps == 0 || !table) return 0.0f;
    const int d = note - base;
    const int q = floorDiv(d, steps);
    const int k = d - q * steps;
    // One note below the base in 12 steps gives q = -1 and k = 11: table[11] - table[12].
    return (k == 0 ? 0.0f : table[k]) + float(q) * table[steps];
}

float scaleCents(const MicroTuningTable& table, int note, int base) {
    const uint8_t steps = table.stepCount();
    if (steps == 0) return 0.0f;
    const int d = note - base;
    const int q = floorDiv(d, steps);
    const int k = d - q * steps;
    return (k == 0 ? 0.0f : table.cents(unsigned(k))) + float(q) * table.cents(steps);
}

}  // namespace engine
