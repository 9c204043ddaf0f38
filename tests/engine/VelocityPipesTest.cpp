/*
 * Checks the pipes that change one value of a message: an amplifier, a limiter, a rescaler and a
 * three-band equalizer. The helpers build a configured record, and runThroughCases() sends
 * messages through it and compares the result. Whatever a pipe isn't set up for has to pass
 * unchanged, and no message may get lost. The other tests cover state that must follow a parameter
 * change, and the ranges of the parameters.
 */
#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/VelocityPipes.h"

using namespace testkit;

namespace {

// A negative id makes the limiter act on any id. What an id means depends on the kind: a
// controller number for VK_CONTROL, a channel for VK_CHANNEL_PRESSURE.
pipe_t limiter(uint8_t kind, uint8_t minimum, uint8_t maximum, int id = -1) {
    pipe_t p = makeLimiterPipe();
    limiterSetKind(p, kind);
    limiterSetMinimum(p, minimum);
    limiterSetMaximum(p, maximum);
    limiterSetAnyId(p, id < 0);
    if (id >= 0) limiterSetId(p, uint8_t(id));
    return p;
}

// An output range with its ends swapped is allowed and inverts the value: 0 to 127 onto 127 to 0
// turns 1 into 126.
pipe_t rescale(uint8_t kind, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    return makeRescalePipeWith(inLow, inHigh, outLow, outHigh, nullptr, kind);
}

// A band value of 64 leaves a value as it is, 128 doubles it and 0 cuts it. A negative id means
// any id, as for limiter().
pipe_t equalizer(uint8_t kind, uint8_t low, uint8_t mid, uint8_t high, int id = -1) {
    pipe_t p = makeEqualizerPipe();
    equalizerSetBand(p, 0, low);
    equalizerSetBand(p, 1, mid);
    equalizerSetBand(p, 2, high);
    equalizerSetKind(p, kind);
    equalizerSetAnyId(p, id < 0);
    if (id >= 0) equalizerSetId(p, uint8_t(id));
    return p;
}

TEST(VelocityPipes, ChangeOneValueAndNeverDrop) {
    // An amp value of 256 is 100 %, so 384 turns velocity 50 into 50 * 384 / 256 = 75, while 100
    // becomes 150 and is held at 127. A note-on with velocity 0 acts as a note-off, so the limiter
    // doesn't raise it to its minimum, and the equalizer stops at 1 when it cuts a sounding note.
    // Rescaling 64 from 32-96 to 0-127 gives 32 * 127 / 64 = 63.5, rounded up to 64.
    runThroughCases({
        {"amp 150 %",
         makeVelocityAmpPipe(384),
         {},
         {N(0, 60, 100), N(0, 61, 50), F(0, 60, 64), C(0, 1, 100)},
         {N(0, 60, 127), N(0, 61, 75), F(0, 60, 96), C(0, 1, 100)}},
        {"amp 0 keeps velocity-0 note-ons", makeVelocityAmpPipe(0), {}, {N(0, 60, 100)}, {N(0, 60, 0)}},
        {"limiter on controller 7",
         limiter(VK_CONTROL, 20, 100, 7),
         {},
         {C(0, 7, 5), C(0, 8, 5), C(0, 7, 120), C(0, 7, 50)},
         {C(0, 7, 20), C(0, 8, 5), C(0, 7, 100), C(0, 7, 50)}},
        {"limiter with swapped ends",
         limiter(VK_NOTE_VELOCITY, 100, 20),
         {},
         {N(0, 60, 5), N(0, 60, 120), F(0, 60, 5), N(0, 60, 0)},
         {N(0, 60, 20), N(0, 60, 100), F(0, 60, 5), N(0, 60, 0)}},
        {"limiter on channel pressure of channel 3",
         limiter(VK_CHANNEL_PRESSURE, 10, 20, 3),
         {},
         {CP(3, 90), CP(4, 90), AT(3, 60, 90)},
         {CP(3, 20), CP(4, 90), AT(3, 60, 90)}},
        {"limiter on key pressure",
         limiter(VK_POLY_PRESSURE, 10, 20),
         {},
         {AT(1, 60, 90), RT(0xF8)},
         {AT(1, 60, 20), RT(0xF8)}},
        // The full 7-bit range leaves 7-bit data alone; a stray eighth bit is still clamped.
        {"full-range limiter on a velocity byte above 127",
         makeLimiterPipe(),
         {},
         {makeEvent(0x09, 0x90, 60, 200), N(0, 60, 100)},
         {makeEvent(0x09, 0x90, 60, 127), N(0, 60, 100)}},
        {"identity rescale on a velocity byte above 127",
         makeRescalePipe(),
         {},
         {makeEvent(0x09, 0x90, 60, 200), N(0, 60, 100)},
         {makeEvent(0x09, 0x90, 60, 127), N(0, 60, 100)}},
        {"rescale inverts velocity",
         rescale(VK_NOTE_VELOCITY, 0, 127, 127, 0),
         {},
         {N(0, 60, 1), F(0, 60, 1)},
         {N(0, 60, 126), F(0, 60, 1)}},
        {"rescale clamps into its input first",
         rescale(VK_NOTE_VELOCITY, 32, 96, 0, 127),
         {},
         {N(0, 60, 10), N(0, 60, 64), N(0, 60, 120)},
         {N(0, 60, 0), N(0, 60, 64), N(0, 60, 127)}},
        {"rescale of controllers, kind 4 touches nothing",
         rescale(VK_CONTROL, 0, 127, 0, 63),
         {{1, 4}},
         {C(0, 1, 127)},
         {C(0, 1, 127)}},
        {"flat equalizer changes nothing",
         equalizer(0, 64, 64, 64),
         {},
         {N(0, 10, 100), N(0, 120, 1), C(0, 1, 2), PB(0, 0x2000), PB(0, 0), PB(0, 16383)},
         {N(0, 10, 100), N(0, 120, 1), C(0, 1, 2), PB(0, 0x2000), PB(0, 0), PB(0, 16383)}},
        {"equalizer high band cut keeps note-ons sounding",
         equalizer(0, 0, 64, 0),
         {},
         {N(0, 60, 100), N(0, 127, 100), F(0, 127, 100)},
         {N(0, 60, 100), N(0, 127, 1), F(0, 127, 100)}},
        {"flat pitch-bend equalizer keeps the bend",
         equalizer(5, 64, 64, 64),
         {},
         {PB(0, 0x2000), PB(0, 0), PB(0, 16383), PB(0, 1000)},
         {PB(0, 0x2000), PB(0, 0), PB(0, 16383), PB(0, 1000)}},
        {"equalizer doubling a controller's id only",
         equalizer(2, 128, 128, 128, 7),
         {},
         {C(0, 7, 30), C(0, 7, 100), C(0, 8, 30)},
         {C(0, 7, 60), C(0, 7, 127), C(0, 8, 30)}},
    });
}

TEST(VelocityPipes, EqualizerRefitsAfterABandChanges) {
    PipeThrough t(equalizer(0, 64, 64, 64));
    EXPECT_EQ(t.send({N(0, 60, 50)}), (Events{N(0, 60, 50)}));
    // The equalizer works from a curve kept in its state, so changing a band has to renew that
    // curve; with the old one the velocity would stay at 50.
    t.set(EQ_PARAM_FIRST_BAND + 1, 128);  // the middle band doubles
    EXPECT_EQ(t.send({N(0, 60, 50)}), (Events{N(0, 60, 100)}));
    SinglePipe nostate(equalizer(0, 0, 0, 0));
    // Without state there is no curve, and the note passes unchanged although all three bands are
    // 0.
    nostate.ctx.state = nullptr;
    EXPECT_EQ(nostate.run(N(0, 60, 50)), (Events{N(0, 60, 50)}));
}

TEST(VelocityPipes, ParametersAndMappings) {
    // 0x75 is 117, too large for a channel; its low four bits give 5.
    SinglePipe lim(limiter(VK_CHANNEL_PRESSURE, 0, 127, 0x75));
    EXPECT_EQ(lim.get(LIM_PARAM_ID), 5);  // four bits for a channel
    // Switching to any id keeps the stored id, so it is still there when the switch is turned
    // back.
    lim.set(LIM_PARAM_ANY_ID, 1);
    EXPECT_EQ(lim.get(LIM_PARAM_ID), 5);
    // For a kind whose id is a channel, the controller's full range is spread over 0 to 15.
    EXPECT_TRUE(lim.map(LIM_PARAM_ID, 127));
    EXPECT_EQ(lim.get(LIM_PARAM_ID), 15);
    EXPECT_TRUE(lim.map(LIM_PARAM_KIND, 40));
    EXPECT_EQ(lim.get(LIM_PARAM_KIND), 1);
    lim.set(LIM_PARAM_MAX, 0xFF);
    EXPECT_EQ(lim.get(LIM_PARAM_MAX), 127);

    SinglePipe amp(makeVelocityAmpPipe(256));
    // A controller value of 24 becomes 24 * 16 = 384, that is 150 %.
    EXPECT_TRUE(amp.map(1, 24));
    EXPECT_EQ(amp.get(1), 384);

    SinglePipe eq(equalizer(4, 64, 64, 64, 3));
    EXPECT_EQ(eq.get(EQ_PARAM_ANY_ID), 0);
    eq.set(EQ_PARAM_ANY_ID, 1);
    // Bit 7 of byte 4 holds the choice the other way round: it is clear when any id matches.
    EXPECT_EQ(eq.pipe.bytes[4] & 0x80, 0);
    EXPECT_TRUE(eq.map(EQ_PARAM_ID, 127));
    EXPECT_EQ(eq.get(EQ_PARAM_ID), 15);
    EXPECT_TRUE(eq.map(EQ_PARAM_KIND, 127));
    // 5, the pitch-bend kind, is the highest one that mapping can reach.
    EXPECT_EQ(eq.get(EQ_PARAM_KIND), 5);

    SinglePipe rs(rescale(0, 0, 127, 0, 127));
    rs.set(RESCALE_PARAM_OUT_HIGH, 200);
    // Bit 7 is cut off rather than the value being clamped: 200 becomes 72, not 127.
    EXPECT_EQ(rs.get(RESCALE_PARAM_OUT_HIGH), 200 & 0x7F);
    EXPECT_TRUE(rs.map(RESCALE_PARAM_IN_LOW, 5));
    EXPECT_EQ(rs.get(RESCALE_PARAM_IN_LOW), 5);
}

}  // namespace
