/*
 * Checks the random generator against hand-computed outputs and the tuning functions against known
 * pitches. The jump test rebuilds the generator's state update as a bit matrix, so the expected
 * result doesn't depend on the jump code itself. The tuning tests convert between notes,
 * frequencies, packed note-and-bend words and cents of a scale, with the edge values that have no
 * logarithm or no range.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "engine/Random.h"
#include "engine/Tuning.h"

using namespace engine;

namespace {

TEST(Xoshiro128StarStar, FirstOutputsFromAFixedState) {
    Xoshiro128StarStarRNG rng;
    EXPECT_EQ(rng.next(), 0u);  // the all-zero state stays there

    const uint32_t seed[4] = {1, 2, 3, 4};
    rng.setState(seed);
    // The output is rotl(s[0] * 5, 7) * 9, taken before the state moves on: 1 * 5 = 5, shifted by
    // 7 is 640, times 9 is 5760.
    EXPECT_EQ(rng.next(), 5760u);
    EXPECT_EQ(rng.state().s[0], 7u);
    EXPECT_EQ(rng.state().s[1], 0u);
    EXPECT_EQ(rng.state().s[2], 1026u);
    EXPECT_EQ(rng.state().s[3], 12288u);
    EXPECT_EQ(rng.next(), 40320u);     // rotl(35, 7) * 9
    EXPECT_EQ(rng.next(), 70819200u);  // rotl(12295 * 5, 7) * 9

    const uint8_t bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    Xoshiro128StarStarRNG same;
    // The bytes form four words with the low byte first, so this is the same state as the seed
    // above.
    same.setStateBytes(bytes);
    EXPECT_EQ(same.next(), 5760u);
}

// The state update as a 128x128 matrix over GF(2), built from the generator
// itself; jump() must equal that matrix raised to 2^64.
using Bits128 = std::array<uint32_t, 4>;
using Matrix = std::array<Bits128, 128>;  // column j = image of basis vector j

Bits128 apply(const Matrix& m, const Bits128& v) {
    Bits128 out{};
    // Addition in GF(2) is XOR, so the image of v is the XOR of the columns whose bit is set in v.
    for (int j = 0; j < 128; ++j)
        if ((v[j / 32] >> (j % 32)) & 1)
            for (int w = 0; w < 4; ++w) out[w] ^= m[j][w];
    return out;
}

Matrix square(const Matrix& m) {
    Matrix out{};
    // Column j of the product m * m is m applied to its own column j.
    for (int j = 0; j < 128; ++j) out[j] = apply(m, m[j]);
    return out;
}

TEST(Xoshiro128StarStar, JumpAdvancesTwoToTheSixtyFourSteps) {
    Matrix m{};
    for (int j = 0; j < 128; ++j) {
        // The default state has to be all zero, so that exactly one bit is set and the step yields
        // the image of that basis vector.
        Xoshiro128State s;
        s.s[j / 32] = 1u << (j % 32);
        s.next();
        for (int w = 0; w < 4; ++w) m[j][w] = s.s[w];
    }
    // Each squaring doubles the number of steps the matrix stands for, so 64 of them take it from
    // one step to 2^64.
    for (int i = 0; i < 64; ++i) m = square(m);

    Xoshiro128State s;
    s.s[0] = 0x12345678u;
    s.s[1] = 0x9ABCDEF0u;
    s.s[2] = 0x0F1E2D3Cu;
    s.s[3] = 0x4B5A6978u;
    // Must be computed before jump(), which overwrites the state.
    const Bits128 expected = apply(m, {s.s[0], s.s[1], s.s[2], s.s[3]});
    s.jump();
    for (int w = 0; w < 4; ++w) EXPECT_EQ(s.s[w], expected[w]) << w;
}

TEST(Tuning, NotesAndFrequencies) {
    EXPECT_EQ(noteToFrequency(69), 440.0f);
    EXPECT_NEAR(noteToFrequency(60), 261.62558f, 0.001f);
    EXPECT_NEAR(noteToFrequency(81), 880.0f, 0.001f);
    EXPECT_EQ(frequencyToNote(440.0f), 69);
    EXPECT_EQ(frequencyToNote(261.62558f), 60);
    // 27.5 is 440 divided by 16, four octaves down: 69 - 48 = 21.
    EXPECT_EQ(frequencyToNote(27.5f), 21);
    // Zero and negative frequencies have no logarithm and give note 0.
    EXPECT_EQ(frequencyToNote(0.0f), 0);
    EXPECT_EQ(frequencyToNote(-5.0f), 0);
    EXPECT_NEAR(pipesLog2(8.0f), 3.0f, 1e-6f);
}

TEST(Tuning, NoteAndBend) {
    // The note sits in the upper 16 bits and the bend in the lower ones, with 8192 as the centre.
    // A range of 0 can't express a bend and gives 0.
    EXPECT_EQ(frequencyToNoteAndBend(2, 440.0f), 69u * 65536u + 8192u);
    EXPECT_EQ(frequencyToNoteAndBend(0, 440.0f), 0u);
    // 25 cents above middle C with a two-semitone range: 1024 bend units up.
    const float quarterUp = 261.62558f * std::pow(2.0f, 25.0f / 1200.0f);
    // 25 cents of a 200-cent range is one eighth, and 8192 / 8 = 1024, so the bend is 8192 + 1024
    // = 9216.
    EXPECT_EQ(frequencyToNoteAndBend(2, quarterUp), 60u * 65536u + 9216u);
    EXPECT_NEAR(noteAndBendToFrequency(2, 60u * 65536u + 9216u), quarterUp, 0.01f);
    EXPECT_NEAR(noteAndBendToFrequency(2, 69u * 65536u + 8192u), 440.0f, 1e-3f);
    // The highest bend is 8191 steps above centre, not 8192, so it falls slightly short of the
    // full octave; the tolerance allows for that.
    EXPECT_NEAR(noteAndBendToFrequency(12, 69u * 65536u + 16383u), 880.0f, 0.2f);
}

TEST(Tuning, ScaleCentsUsesTheFloorBelowTheBase) {
    float table[13] = {};
    MicroTuningTable device{};
    device.bytes[0] = 12;
    for (int k = 1; k <= 12; ++k) {
        // Entry 12 is the size of the whole octave, and entry 0 stays 0 because it is the base
        // itself.
        table[k] = 100.0f * float(k);
        device.setCents(unsigned(k), table[k]);
    }
    EXPECT_EQ(scaleCents(12, table, 72, 60), 1200.0f);
    // One step below the base is octave -1, degree 11: -1200 + 1100 = -100. Rounding toward zero
    // would give degree -1, outside the table.
    EXPECT_EQ(scaleCents(12, table, 59, 60), -100.0f);
    EXPECT_EQ(scaleCents(12, table, 60, 60), 0.0f);
    EXPECT_EQ(scaleCents(12, table, 47, 60), -1300.0f);
    EXPECT_EQ(scaleCents(12, table, 65, 60), 500.0f);
    // A scale without degrees returns 0 and must not divide by its size.
    EXPECT_EQ(scaleCents(0, table, 65, 60), 0.0f);
    EXPECT_EQ(scaleCents(device, 59, 60), -100.0f);
    EXPECT_EQ(scaleCents(device, 73, 60), 1300.0f);
    EXPECT_EQ(device.cents(0), 0.0f);
}

}  // namespace
