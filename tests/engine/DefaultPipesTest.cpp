/*
 * Pins down the twelve-byte records that the make functions build. One table compares them with
 * written-out bytes, the microtonal scale gets a check of its own because it holds a float, and
 * the last test reads a selection back through the accessors. The first two guard the storage
 * layout and the third guards that the accessors agree with it, so a field moved on one side alone
 * makes a test fail. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"

using namespace engine;
using enginetest::hex;
using enginetest::rec;

namespace {

// The type number is the eleventh byte of each dump and the twelfth is 00. The name serves to tell
// in a failure message which row was wrong.
struct DefaultCase {
    const char* name;
    pipe_t record;
    const char* bytes;  // all 12 bytes, type byte included
};

// The palette and editing-layer defaults, byte for byte.
TEST(DefaultPipes, RecordsAreByteExact) {
    // Steps are signed and stored as two's complement, so -12 becomes F4. A null pointer gives an
    // empty chord whatever count comes with it, as the row with 5 shows.
    const int8_t chord[3] = {4, 7, -12};
    // Degrees are packed two to a byte, the first in the high half: 4 and 5 become 45, 9 and 11
    // become 9B. The root is reduced to one octave, so 14 is stored as 2 and appears as 82 with
    // the top bit set.
    const uint8_t degrees[12] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
    // The top bit is set on purpose: the record must hold 05. In that byte 80 means any id, as in
    // the plain rescale row, so a bit slipping through would change the meaning.
    const uint8_t id = 0x85;
    // Values wider than a byte are stored low byte first: the delay 0x1234 appears as 34 12 and
    // the amplification 384, which is 0x0180, as 80 01. Some arguments are corrected on the way
    // in, such as a tempo divider of 0 that becomes 1. A changed default breaks its row here.
    const DefaultCase cases[] = {
        {"input", makeInputPipe(0x14), "04 00 00 00 00 00 00 00 00 00 01 00"},
        {"output", makeOutputPipe(8), "08 00 00 00 00 00 00 00 00 00 02 00"},
        {"note remap", makeNoteRemapPipe(0, 0xFF, 0, 127), "00 7F 00 7F 00 00 00 00 00 00 03 00"},
        {"filter type", makeFilterTypePipe(0x00030001), "01 00 03 00 00 00 00 00 00 00 04 00"},
        {"transpose", makeTransposePipe(-12), "F4 00 00 00 00 00 00 00 00 00 05 00"},
        {"velocity amp", makeVelocityAmpPipe(384), "80 01 00 00 00 00 00 00 00 00 06 00"},
        {"channel remap", makeChannelRemapPipe(0, 15, 0, 0x1F), "00 0F 00 0F 00 00 00 00 00 00 07 00"},
        {"tempo divider 0", makeTempoDividerPipe(0), "01 00 00 00 00 00 00 00 00 00 08 00"},
        {"tempo delay", makeTempoDelayPipe(0x1234), "34 12 00 00 00 00 00 00 00 00 09 00"},
        {"harmonizer", makeHarmonizerPipe(chord, 3), "04 07 F4 00 00 00 00 00 00 00 0A 00"},
        {"harmonizer none", makeHarmonizerPipe(nullptr, 5), "00 00 00 00 00 00 00 00 00 00 0A 00"},
        {"scale identity", makeScaleRemapPipe(0, nullptr), "01 23 45 67 89 AB 00 80 00 00 0B 00"},
        {"scale degrees", makeScaleRemapPipe(14, degrees), "00 22 45 57 79 9B 00 82 00 00 0B 00"},
        {"bpm", makeBPMPipe(false), "00 00 00 00 00 0F 00 00 01 1A 0D 00"},
        {"bpm modifier", makeBPMPipe(true), "00 00 00 00 00 0F 00 00 03 1A 0D 00"},
        {"lfo source", makeLFOSourcePipe(), "83 00 00 00 00 84 40 28 18 24 0E 00"},
        {"sustain", makeSustainPipe(), "00 00 00 00 00 00 00 00 00 00 10 00"},
        {"channel filter", makeFilterChannelPipe(0x8001), "01 80 00 00 00 00 00 00 00 00 11 00"},
        {"cc remap", makeCCRemapPipe(0, 127, 0x80, 127), "00 7F 00 7F 00 00 00 00 00 00 12 00"},
        {"limiter", makeLimiterPipe(), "00 7F 00 00 80 00 00 00 00 00 13 00"},
        {"transform", makeTransformPipe(), "C4 00 02 06 FC 01 FF 01 A0 00 14 00"},
        {"dispatcher", makeDispatcherPipe(), "FF FF 00 F8 9C 00 00 00 00 00 15 00"},
        {"chance", makeChancePipe(), "00 00 00 32 00 64 01 00 18 00 16 00"},
        {"randomizer", makeRandomizerPipe(), "00 00 00 00 00 00 00 00 00 00 17 00"},
        {"equalizer", makeEqualizerPipe(), "40 40 40 00 00 00 00 00 00 00 18 00"},
        {"rescale", makeRescalePipe(), "00 7F 00 7F 80 00 00 00 00 00 19 00"},
        {"rescale with id", makeRescalePipeWith(10, 20, 30, 0xFF, &id, 3), "0A 14 1E FF 05 03 00 00 00 00 19 00"},
        {"note range filter", makeFilterRangeNotesPipe(), "00 00 00 00 00 00 00 00 00 80 1A 00"},
        {"cc range filter", makeFilterRangeCCPipe(), "00 00 00 00 00 00 00 00 00 80 1B 00"},
        {"channel range filter", makeFilterRangeChannelsPipe(0x00F0), "01 00 F0 00 00 00 00 00 00 00 1C 00"},
        {"note repeater", makeNoteRepeaterPipe(), "0C 00 00 00 80 00 0C 80 00 00 1D 00"},
        {"arpeggiator", makeArpeggiatorPipe(), "0C 00 00 00 80 00 0C 80 C0 00 1E 00"},
        {"delay", makeDelayPipe(), "10 00 00 04 0C 00 73 7F 0A 00 1F 00"},
        {"note length", makeNoteLengthPipe(), "18 00 00 03 80 00 60 EA 00 00 20 00"},
        {"sync shift", makeSyncShiftMsPipe(), "00 00 00 00 00 00 00 00 00 00 21 00"},
        {"cc bank modifier", makeCCBankPipe(true), "04 00 00 85 80 80 60 00 06 07 22 00"},
        {"cc bank source", makeCCBankPipe(false), "04 00 00 05 80 80 60 00 06 07 22 00"},
        {"cc", makeCCPipe(), "01 00 00 21 00 00 FF 3F 10 00 23 00"},
        {"nrpn modifier", makeNRPNPipe(true), "00 83 A3 00 00 80 FF 3F 10 00 25 00"},
        {"nrpn source", makeNRPNPipe(false), "00 83 A3 00 00 80 FF 3F 00 00 25 00"},
    };
    // Both sides go through hex(), so a mismatch prints as two readable dumps.
    for (const auto& c : cases) EXPECT_EQ(hex(c.record), hex(rec(c.bytes))) << c.name;
}

TEST(DefaultPipes, MicroScaleCarriesMiddleCAsIeeeBits) {
    const pipe_t p = makeMicroScalePipe(3, 2, 0xFFFF);
    float f = 261.62558f;
    uint8_t bits[4];
    // Copies the bits as they are; reading the float through an integer pointer would break the
    // aliasing rules.
    std::memcpy(bits, &f, 4);  // the build host is little-endian like the device
    // The mask fills the first two bytes. The second argument, 2, is stored as 1, and the
    // frequency belongs to note 60 in the ninth byte.
    const uint8_t expected[12] = {0xFF, 0xFF, 3, 1, bits[0], bits[1], bits[2], bits[3], 60, 0, PT_MICRO_SCALE, 0};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(p.at(i), expected[i]) << i;
    // A depth given as 0 reads back as 1, so the getter does not yield a bend range of nothing.
    EXPECT_EQ(microScaleGetPitchBendDepth(makeMicroScalePipe(0, 0, 0)), 1u);
}

TEST(DefaultPipes, DefaultsReadBackThroughTheAccessors) {
    const pipe_t bpm = makeBPMPipe(false);
    EXPECT_EQ(bpmGetMeasureLength(bpm), 4u);
    EXPECT_EQ(bpmGetBeatDuration(bpm), 2);
    // The two BPM dumps differ in the ninth byte alone, 01 for the source and 03 for the modifier,
    // and this is what isSourcePipe has to tell apart.
    EXPECT_TRUE(isSourcePipe(bpm));
    EXPECT_FALSE(isSourcePipe(makeBPMPipe(true)));

    const pipe_t d = makeDispatcherPipe();
    EXPECT_EQ(dispatcherGetSurplusChannel(d), -1);
    EXPECT_EQ(dispatcherGetAlgorithm(d), 0);

    const pipe_t t = makeTransformPipe();
    EXPECT_EQ(transformGetInto(t), 3);
    EXPECT_EQ(transformGetArg2Source(t), 4);
    EXPECT_EQ(transformGetChannelSource(t), 5);
    EXPECT_TRUE(transformGetAnyChannel(t));

    const pipe_t arp = makeArpeggiatorPipe();
    EXPECT_EQ(arpeggiatorGetRepetitions(arp), 1u);
    EXPECT_EQ(arpeggiatorGetRetrigger(arp), 3);
    EXPECT_EQ(noteLengthGetTrigger(makeNoteLengthPipe()), 0);
    EXPECT_TRUE(equalizerGetAnyId(makeEqualizerPipe()));
    // The limiter's accessor is used on a rescale record on purpose: both keep the any-id mark 80
    // in the fifth byte, so one getter serves both.
    EXPECT_TRUE(limiterGetAnyId(makeRescalePipe()));
    // The eight slots start out with controllers 0 to 7, each slot holding its own number.
    for (unsigned slot = 0; slot < 8; ++slot) EXPECT_EQ(ccBankGetCC(makeCCBankPipe(true), slot), slot);
}

}  // namespace
