#pragma once
// Conversions between frequencies, note numbers, pitch bends and scale steps
// for the microtuning pipe. Notes are MIDI note numbers with A4 = 69 = 440 Hz;
// the arithmetic is single precision, as on the device.

#include <cstdint>
#include <cstring>

namespace engine {

// Stores 1/ln 2; runs at static initialisation, calling it again is harmless.
void initPipesMathConstants();
// log2 as the device forms it: ln x times the stored 1/ln 2.
float pipesLog2(float x);

float noteToFrequency(int8_t note);
// Nearest equal-tempered note, wrapped into 0-127; 0 for a frequency that is not positive.
uint8_t frequencyToNote(float hz);
// note * 65536 + 14-bit bend that reaches hz with a bend range of range
// semitones; 0 when range is 0.
uint32_t frequencyToNoteAndBend(uint8_t range, float hz);
float noteAndBendToFrequency(uint8_t range, uint32_t noteAndBend);

// Cents of note above base in a scale of steps steps: table[k] is step k
// (1-based, table[0] unused), table[steps] the period. 0 when steps is 0.
float scaleCents(uint8_t steps, const float* table, int note, int base);

// A device tuning slot as the host hands it out: byte 0 the step count n, then
// the cents of step k as a float at byte 4k for k = 1..n.
struct alignas(4) MicroTuningTable {
    uint8_t bytes[1024];

    uint8_t stepCount() const { return bytes[0]; }
    float cents(unsigned step) const {
        float v = 0.0f;
        if (step >= 1 && step <= 255) std::memcpy(&v, bytes + 4 * step, sizeof v);
        return v;
    }
    void setCents(unsigned step, float v) {
        if (step >= 1 && step <= 255) std::memcpy(bytes + 4 * step, &v, sizeof v);
    }
};

float scaleCents(const MicroTuningTable& table, int note, int base);

}  // namespace engine
