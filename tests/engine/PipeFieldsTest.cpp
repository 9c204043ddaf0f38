/*
 * Pins the bit layout of the pipe record through its field accessors. Two tables drive most of it:
 * one applies a setter to a record given as hex text and compares the whole record, the other
 * reads a field from such a record. Comparing whole records catches a setter that disturbs a
 * neighbouring field sharing its byte. The remaining tests cover bytes whose meaning depends on
 * the pipe's mode, block copies, clamping helpers and the conversion between floats and their IEEE
 * bits.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "EngineTestSupport.h"
#include "engine/PipeFields.h"

using namespace engine;
using enginetest::hex;
using enginetest::rec;

namespace {

// A setter applied to a record: only the field's bits may change.
struct SetCase {
    // The name appears in the failure message. Both records are hex bytes from byte 0 on, and
    // bytes left out count as zero, so an empty string is the zero record.
    const char* name;
    const char* before;
    std::function<void(pipe_t&)> set;
    const char* after;
};

TEST(PipeFields, SettersWriteOnlyTheirBitsWithTheirClamps) {
    // Multi-byte fields are little-endian. Note length 0x8000 is clamped to 0x7FFF and bit 15
    // holds quantize, so 00 80 becomes FF FF and 00 00 becomes FF 7F. Measure length sits in the
    // top five bits of byte 9, where 32 gives F8 and an invalid 33 gives 0, leaving the low bits
    // 07 alone. Surplus channel -1 is 31 in five bits: F8 joined with algorithm 3 gives FB.
    // Repetitions are stored minus one in a nibble, so 0 wraps to 0F, which reads back as 16.
    const SetCase cases[] = {
        {"divisor 0 stores 1", "FF FF 02", [](pipe_t& p) { tempoDividerSetDivisor(p, 0); }, "01 00 02"},
        {"note length 0x8000 keeps quantize", "AA AA AA AA AA AA 00 80",
         [](pipe_t& p) { noteRepeaterSetNoteLength(p, 0x8000); }, "AA AA AA AA AA AA FF FF"},
        {"note length 0x8000 without quantize", "00 00 00 00 00 00 00 00",
         [](pipe_t& p) { noteRepeaterSetNoteLength(p, 0x8000); }, "00 00 00 00 00 00 FF 7F"},
        {"note length 0 stores 1", "", [](pipe_t& p) { noteRepeaterSetNoteLength(p, 0); }, "00 00 00 00 00 00 01 00"},
        {"measure length 0 stores 0", "00 00 00 00 00 00 00 00 00 FF", [](pipe_t& p) { bpmSetMeasureLength(p, 0); },
         "00 00 00 00 00 00 00 00 00 07"},
        {"measure length 33 stores 0", "00 00 00 00 00 00 00 00 00 FF", [](pipe_t& p) { bpmSetMeasureLength(p, 33); },
         "00 00 00 00 00 00 00 00 00 07"},
        {"measure length 32", "", [](pipe_t& p) { bpmSetMeasureLength(p, 32); }, "00 00 00 00 00 00 00 00 00 F8"},
        {"beat duration 5 stores 2", "00 00 00 00 00 00 00 00 00 F8", [](pipe_t& p) { bpmSetBeatDuration(p, 5); },
         "00 00 00 00 00 00 00 00 00 FA"},
        {"algorithm 9 stores 5", "00 00 00 F8", [](pipe_t& p) { dispatcherSetAlgorithm(p, 9); }, "00 00 00 FD"},
        {"algorithm -1 stores 0", "00 00 00 FF", [](pipe_t& p) { dispatcherSetAlgorithm(p, -1); }, "00 00 00 F8"},
        {"surplus -1 keeps algorithm", "00 00 00 03", [](pipe_t& p) { dispatcherSetSurplusChannel(p, -1); },
         "00 00 00 FB"},
        {"transform what 17 stores 0", "FF FF", [](pipe_t& p) { transformSetWhat(p, 17); }, "FF 07"},
        {"transform what 16", "", [](pipe_t& p) { transformSetWhat(p, 16); }, "00 80"},
        {"arg1 source 6 stores 0", "FF FF", [](pipe_t& p) { transformSetArg1Source(p, 6); }, "C7 FF"},
        {"channel source 7 stores 0", "00 00 00 00 00 00 00 00 FF FF",
         [](pipe_t& p) { transformSetChannelSource(p, 7); }, "00 00 00 00 00 00 00 00 1F FF"},
        {"transform range keeps flags", "00 00 00 00 03 00", [](pipe_t& p) { transformSetFirstRange(p, 127, 0); },
         "00 00 00 00 03 FE"},
        {"range count 200 stores 9", "00 00 00 00 00 00 00 00 00 80",
         [](pipe_t& p) { filterRangeSetRangeCount(p, 200); }, "00 00 00 00 00 00 00 00 00 89"},
        {"range entries keep byte 8 bit 7", "00 00 00 00 00 00 00 00 80",
         [](pipe_t& p) {
             // Entry 0 is stored whole, bit 7 included: 0x80 | 36 is A4. The last entry shares its
             // byte with a flag in bit 7, so its own part is just the low seven bits.
             const uint8_t r[9] = {0x80 | 36, 48, 60, 0, 0, 0, 0, 0, 0xFF};
             filterRangeSetRanges(p, r);
         },
         "A4 30 3C 00 00 00 00 00 FF"},
        {"cc bank mode 2 clears", "FF", [](pipe_t& p) { ccBankSetMode(p, 2); }, "7F"},
        {"cc bank mode 1 sets", "00", [](pipe_t& p) { ccBankSetMode(p, 1); }, "80"},
        {"cc bank slot 5 keeps modifier", "00 00 00 80", [](pipe_t& p) { ccBankSetCC(p, 5, 0xFF); }, "00 00 00 FF"},
        {"cc bank slot 2 in the dword", "00 00 00 00 FF FF FF FF", [](pipe_t& p) { ccBankSetCC(p, 2, 0); },
         "00 00 00 00 FF 3F E0 FF"},
        {"cc bank slot 8 ignored", "", [](pipe_t& p) { ccBankSetCC(p, 8, 5); }, ""},
        {"scale base modulo 12 keeps high bits", "00 00 00 00 00 00 00 F0", [](pipe_t& p) { scaleRemapSetBase(p, 13); },
         "00 00 00 00 00 00 00 F1"},
        {"pitch bend depth 0 stores 0", "00 00 00 FF", [](pipe_t& p) { microScaleSetPitchBendDepth(p, 0); },
         "00 00 00 00"},
        {"pitch bend depth 2 stores 1", "", [](pipe_t& p) { microScaleSetPitchBendDepth(p, 2); }, "00 00 00 01"},
        {"input port writes the whole byte", "F0", [](pipe_t& p) { inputSetPort(p, 0x35); }, "05"},
        {"channel remap masks to 4 bits", "",
         [](pipe_t& p) {
             // Each bound keeps its low nibble: 0x1F becomes 0F and 0x10 becomes 00.
             channelRemapSetRange(p, {0x1F, 0x2E, 0xFF, 0x10});
         },
         "0F 0E 0F 00"},
        {"cc remap masks to 7 bits", "",
         [](pipe_t& p) {
             // Each bound keeps seven bits: 0x80 becomes 00 and 0xFF becomes 7F. The masking
             // happens on writing here, while the getter returns the byte as it is, as the getter
             // table shows.
             ccRemapSetRange(p, {0x80, 0xFF, 1, 2});
         },
         "00 7F 01 02"},
        {"rescale copies unmasked", "",
         [](pipe_t& p) {
             // Unlike the two remaps above, all eight bits are stored, so 0x80 stays 80.
             rescaleSetRange(p, {0x80, 0xFF, 1, 2});
         },
         "80 FF 01 02"},
        {"harmonizer inversion -64 keeps bit 0", "00 00 00 00 00 00 00 00 01",
         [](pipe_t& p) { harmonizerSetInversion(p, -64); }, "00 00 00 00 00 00 00 00 81"},
        {"play root true clears the bit", "00 00 00 00 00 00 00 00 FF",
         [](pipe_t& p) { harmonizerSetPlayRoot(p, true); }, "00 00 00 00 00 00 00 00 FE"},
        {"equalizer any id stored inverted", "00 00 00 00 00", [](pipe_t& p) { equalizerSetAnyId(p, false); },
         "00 00 00 00 80"},
        {"limiter id keeps any-id", "00 00 00 00 80", [](pipe_t& p) { limiterSetId(p, 0xFF); }, "00 00 00 00 FF"},
        {"arp octave -1", "00 00 00 00 00 00 00 00 00 05", [](pipe_t& p) { arpeggiatorSetOctaveRange(p, -1); },
         "00 00 00 00 00 00 00 00 00 F5"},
        {"arp repetitions 0 wraps", "", [](pipe_t& p) { arpeggiatorSetRepetitions(p, 0); },
         "00 00 00 00 00 00 00 00 00 0F"},
        {"note length trigger 1 clears bit 1", "00 00 00 03", [](pipe_t& p) { noteLengthSetTrigger(p, 1); },
         "00 00 00 01"},
        {"lfo waveform in the high nibble", "00 00 00 00 00 00 00 00 FF 0F", [](pipe_t& p) { lfoSetWaveform(p, 0x1A); },
         "00 00 00 00 00 00 00 00 FF AF"},
        {"lfo rate keeps started", "00 00 00 00 00 80", [](pipe_t& p) { lfoSetRate(p, 0xFFFF); }, "00 00 00 00 FF FF"},
        {"cc value bounds keep resolution", "00 00 00 00 00 C0 00 40",
         [](pipe_t& p) {
             // The bound has 14 bits and the top two bits of the word belong to the resolution.
             // 0xFFFF is cut to 0x3FFF and joined with the stored 0xC000, giving FF FF.
             ccNrpnSetValueFrom(p, 0xFFFF);
             // Writing 0 clears the 14 bits, but 0x4000 remains from the resolution bits of this
             // word.
             ccNrpnSetValueTo(p, 0);
         },
         "00 00 00 00 FF FF 00 40"},
        {"link writes byte 2", "", [](pipe_t& p) { pipeSetLink(p, 9); }, "00 00 09"},
        {"order writes byte 1", "", [](pipe_t& p) { sourceSetOrder(p, 3); }, "00 03"},
    };
    for (const auto& c : cases) {
        pipe_t p = rec(c.before);
        c.set(p);
        // Both sides are turned into text, so a failure shows the full records and the stray byte
        // can be read off.
        EXPECT_EQ(hex(p), hex(rec(c.after))) << c.name;
    }
}

struct GetCase {
    const char* name;
    const char* record;
    // Results are widened to int, so that signed fields such as octave range and unsigned ones
    // such as pitch bend depth 256 fit one table.
    std::function<int(const pipe_t&)> get;
    int expected;
};

TEST(PipeFields, GettersReadTheirFieldsWithTheirRules) {
    // Reading applies rules of its own, so a raw value outside the range still gives a usable
    // answer: count nibble 12 reads 9 and scale base 14 reads 14 - 12 = 2. Signed fields are
    // sign-extended: surplus F8 holds 31 in its five bits and reads -1, while 18 reads 3. An
    // equalizer or limiter id is masked by its kind, to seven bits for some kinds and to four for
    // others, so the kind has to be right before the id is read. Equalizer kind 0 answers 255.
    const GetCase cases[] = {
        {"count nibble 12 reads 9", "00 00 00 00 00 00 00 00 00 0C", filterRangeGetRangeCount, 9},
        {"measure length 0 reads 1", "", bpmGetMeasureLength, 1},
        {"equalizer kind 7 reads 0", "00 00 00 07", equalizerGetKind, 0},
        {"equalizer id of kind 0", "00 00 00 00 7F", equalizerGetId, 255},
        {"equalizer id of kind 2", "00 00 00 02 FF", equalizerGetId, 0x7F},
        {"equalizer id of kind 5", "00 00 00 05 FF", equalizerGetId, 0x0F},
        {"equalizer any id when clear", "00 00 00 00 00", equalizerGetAnyId, 1},
        {"limiter id of kind 3", "00 00 00 00 7F 03", limiterGetId, 15},
        {"limiter id of kind 1", "00 00 00 00 FF 01", limiterGetId, 0x7F},
        {"octave range 0xF0", "00 00 00 00 00 00 00 00 00 F0", arpeggiatorGetOctaveRange, -1},
        {"repetitions stored minus 1", "00 00 00 00 00 00 00 00 00 0F", arpeggiatorGetRepetitions, 16},
        {"surplus 0xF8", "00 00 00 F8", dispatcherGetSurplusChannel, -1},
        {"surplus 0x18", "00 00 00 18", dispatcherGetSurplusChannel, 3},
        {"inversion 0xFE", "00 00 00 00 00 00 00 00 FE", harmonizerGetInversion, -1},
        {"play root when clear", "00 00 00 00 00 00 00 00 FE", harmonizerGetPlayRoot, 1},
        {"transpose is signed", "F4", transposeGetSemitones, -12},
        {"scale base modulo 12", "00 00 00 00 00 00 00 0E", scaleRemapGetBase, 2},
        {"pitch bend depth plus 1", "00 00 00 FF", [](const pipe_t& p) { return int(microScaleGetPitchBendDepth(p)); },
         256},
        {"cc remap unmasked", "FF", [](const pipe_t& p) { return int(ccRemapGetRange(p).inLow); }, 0xFF},
        {"note remap masked", "FF", [](const pipe_t& p) { return int(noteRemapGetRange(p).inLow); }, 0x7F},
        {"channel remap masked", "00 00 00 FF", [](const pipe_t& p) { return int(channelRemapGetRange(p).outHigh); },
         0x0F},
        {"trigger 1 when bit 1 clear", "00 00 00 00", noteLengthGetTrigger, 1},
        {"trigger 0 when bit 1 set", "00 00 00 02", noteLengthGetTrigger, 0},
        {"cc bank slot 3 in the dword", "00 00 00 00 00 00 60 00",
         [](const pipe_t& p) { return int(ccBankGetCC(p, 3)); }, 3},
        {"cc bank slot 7", "00 00 00 00 00 00 00 00 00 87", [](const pipe_t& p) { return int(ccBankGetCC(p, 7)); }, 7},
        {"cc bank slot 8", "", [](const pipe_t& p) { return int(ccBankGetCC(p, 8)); }, 255},
        {"cc bank channel bits 28-31", "00 00 00 00 00 00 00 B0", ccBankGetChannel, 11},
        {"transform channel", "00 00 00 00 00 00 00 00 00 3C", transformGetChannel, 0x0C},
        {"transform channel argument", "00 00 00 00 00 00 00 00 00 3C", transformGetChannelArgument, 3},
        {"transform second bound", "00 00 00 00 FC 01",
         [](const pipe_t& p) { return int(transformGetFirstRange(p).second); }, 127},
        {"range entry 8 without bit 7", "00 00 00 00 00 00 00 00 C5",
         [](const pipe_t& p) {
             // The reader strips the flag that shares the last entry's byte: C5 & 7F is 45.
             uint8_t r[9];
             filterRangeGetRanges(p, r);
             return int(r[8]);
         },
         0x45},
        {"lfo retrigger bits 6-7", "00 00 00 00 00 00 00 00 C0 00", lfoGetRetrigger, 3},
        {"lfo resolution bits 10-11", "00 00 00 00 00 00 00 00 00 0C", lfoGetResolution, 3},
        {"cc resolution bits 14-15", "00 00 00 00 00 80", ccNrpnGetResolution, 2},
        {"cc emit flags", "00 00 00 00 00 00 00 00 E0", ccNrpnGetEmitFlags, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(c.get(rec(c.record)), c.expected) << c.name;
}

TEST(PipeFields, LinkAndOrderFollowTheHybridMode) {
    // A CC pipe in modifier position: bytes 1 and 2 are its value controllers.
    pipe_t cc = rec("01 83 A3 21 00 00 FF 3F 10 00 23");
    EXPECT_TRUE(isModifierPipe(cc));
    // Byte 2 holds A3, yet the link reads 0 because the pipe is a modifier and uses that byte for
    // a controller. Following the raw byte would lead a chain walk to an unrelated pipe.
    EXPECT_EQ(pipeGetLink(cc), 0);
    EXPECT_EQ(ccNrpnGetCoarseCC(cc), 3);

    // Switching the mode leaves bytes 1 and 2 as they are and only changes how they are read.
    // 0x83, whose low seven bits were controller 3, is now the order, and A3 is now the link. Code
    // that switches a pipe to a source must therefore set both fields itself.
    ccNrpnSetModifier(cc, false);
    EXPECT_TRUE(isSourcePipe(cc));
    EXPECT_EQ(sourceGetOrder(cc), 0x83);
    EXPECT_EQ(pipeGetLink(cc), 0xA3);
}

TEST(PipeFields, HelpersClampAndKind) {
    EXPECT_EQ(clampRangeCount(9), 9);
    EXPECT_EQ(clampRangeCount(10), 9);
    // The signed variant limits the upper end alone; negative counts pass through unchanged.
    EXPECT_EQ(clampRangeCountSigned(-3), -3);
    EXPECT_EQ(clampRangeCountSigned(100), 9);
    EXPECT_EQ(clampNoteLength(0), 1);
    // Lengths stay within 1 to 0x7FFF, which leaves bit 15 free for the quantize flag.
    EXPECT_EQ(clampNoteLength(0x8001), 0x7FFF);
    EXPECT_EQ(clampNoteLength(0x1234), 0x1234);
    EXPECT_EQ(ccNrpnKind(PT_CC), 0);
    EXPECT_EQ(ccNrpnKind(PT_NRPN), 1);
    EXPECT_EQ(ccNrpnKind(PT_RPN), 2);
    EXPECT_EQ(ccNrpnKind(PT_TRANSPOSE), 3);
    EXPECT_EQ(equalizerBandNote(0), 24);
    EXPECT_EQ(equalizerBandNote(1), 60);
    EXPECT_EQ(equalizerBandNote(2), 96);
    // A band number beyond the three known ones falls back to the note of band 0.
    EXPECT_EQ(equalizerBandNote(7), 24);

    pipe_t from = rec("01 02 03 04 05 06 07 08 09 0A 1A 05");
    pipe_t to = rec("FF FF FF FF FF FF FF FF FF FF 1B 07");
    // Copies bytes 0 to 8 and nothing else: byte 9, with the range count, stays FF, and so do
    // bytes 10 and 11. Byte 8 is taken over whole, so its bit 7 goes from 1 to 0 here, whereas
    // setting the ranges from an array keeps it.
    filterRangeCopyRanges(to, from);
    EXPECT_EQ(hex(to), hex(rec("01 02 03 04 05 06 07 08 09 FF 1B 07")));
}

TEST(PipeFields, HarmonizerUniqueIntervalsKeepsFirstSeenOrder) {
    // Zeros and repeats are dropped and the rest is packed to the front of the same array. 3, -5,
    // 7 and 12 remain, in the order in which they first appear. Just the first four entries count
    // after the call.
    int8_t iv[8] = {3, 0, 3, -5, 7, -5, 0, 12};
    ASSERT_EQ(harmonizerUniqueIntervals(iv), 4u);
    EXPECT_EQ(iv[0], 3);
    EXPECT_EQ(iv[1], -5);
    EXPECT_EQ(iv[2], 7);
    EXPECT_EQ(iv[3], 12);

    // With nothing but zeros no interval is left, so callers have to cope with a count of 0.
    int8_t none[8] = {};
    EXPECT_EQ(harmonizerUniqueIntervals(none), 0u);
}

TEST(PipeFields, HarmonizerAndScaleBlocksRoundTrip) {
    const int8_t in[8] = {-12, 4, 7, 0, 0, 0, 0, 127};
    pipe_t p = rec("00 00 00 00 00 00 00 00 81");
    harmonizerSetIntervals(p, in);
    int8_t out[8];
    harmonizerGetIntervals(p, out);
    EXPECT_EQ(std::memcmp(in, out, 8), 0);
    // The eight intervals fill bytes 0 to 7 as signed bytes. Byte 8 holds inversion and the root
    // flag and must come through untouched.
    EXPECT_EQ(p.bytes[8], 0x81);

    const uint8_t degrees[12] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 0x1B};
    pipe_t s = rec("00 00 00 00 00 00 5A 8B");
    scaleRemapSetDegrees(s, degrees);
    // Two degrees share a byte, the first in the high nibble: 4 and 5 give 45. The last degree,
    // 0x1B, is cut to B, so the final pair 9 and 0x1B gives 9B. Bytes 6 and 7 lie behind the
    // degrees and keep 5A 8B.
    EXPECT_EQ(hex(s), hex(rec("00 22 45 57 79 9B 5A 8B")));
    uint8_t back[12];
    scaleRemapGetDegrees(s, back);
    EXPECT_EQ(back[11], 0x0B);
    EXPECT_EQ(back[4], 4);
}

// Copies the representation out, which is the well-defined way to see a float's bits. It serves as
// the reference for the conversions under test.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(PipeFields, FloatConversionMatchesIeeeBits) {
    // Includes the largest and smallest normal numbers and several subnormals, whose exponent
    // field is zero and which have no implicit leading one. For a normal value such as -2.5, that
    // is -1.25 * 2, the sign bit, exponent 128 and fraction 0x200000 give 0xC0200000.
    const float values[] = {261.62558f, 440.0f,   1.0f,    -2.5f,    0.1f,   1e-3f,   123456.789f,
                            FLT_MAX,    -FLT_MAX, FLT_MIN, -FLT_MIN, 1e-40f, -3e-42f, FLT_TRUE_MIN};
    for (float f : values) {
        EXPECT_EQ(floatToIeeeBits(f), bitsOf(f)) << f;
        // Compares bits instead of values, so a result that is merely close or has the wrong sign
        // of zero fails.
        EXPECT_EQ(bitsOf(ieeeBitsToFloat(bitsOf(f))), bitsOf(f)) << f;
    }
}

TEST(PipeFields, FloatConversionSpecialValues) {
    EXPECT_EQ(floatToIeeeBits(0.0f), 0u);
    // Differs from the plain IEEE pattern 0x80000000: the sign of a zero is dropped on the way out
    // as well as on the way in.
    EXPECT_EQ(floatToIeeeBits(-0.0f), 0u);
    // A NaN is written as one fixed pattern, with all exponent bits set and a non-zero fraction.
    // The fraction is what separates it from infinity, 0x7F800000.
    EXPECT_EQ(floatToIeeeBits(std::nanf("")), 0x7F8004D2u);
    EXPECT_EQ(floatToIeeeBits(INFINITY), 0x7F800000u);
    EXPECT_EQ(floatToIeeeBits(-INFINITY), 0xFF800000u);
    // A NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(ieeeBitsToFloat(0x7F8004D2u)));
    EXPECT_EQ(ieeeBitsToFloat(0x7F800000u), INFINITY);
    EXPECT_EQ(ieeeBitsToFloat(0xFF800000u), -INFINITY);
    // A negative zero loses its sign.
    EXPECT_EQ(bitsOf(ieeeBitsToFloat(0x80000000u)), 0u);

    pipe_t p = rec("00 00 00 00 00 00 00 00 BC");
    microScaleSetBaseFrequency(p, 261.62558f);
    // Exact equality is intended: the frequency is stored as its full 32 bits, so nothing is
    // rounded. The neighbouring byte 8 must keep BC.
    EXPECT_EQ(microScaleGetBaseFrequency(p), 261.62558f);
    EXPECT_EQ(microScaleGetBaseFrequencyBits(p), bitsOf(261.62558f));
    EXPECT_EQ(p.bytes[8], 0xBC);
}

}  // namespace
