// The Equalizer and LFO pictures rendered into images: waveform samples,
// spans and texts, and a few curve pixels per kind and waveform.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "engine/PipeFields.h"
#include "engine/PipesBuilder.h"
#include "properties/Enumerations.h"
#include "properties/ParamPreviews.h"
#include "properties/ParamValues.h"
#include "tests/properties/QtPrinters.h"

using engine::pipe_t;

namespace {

// Draws the widget without showing it. The fixed size makes pixel positions predictable, and the
// black fill ensures that whatever is bright was painted by the widget.
QImage render(QWidget& w, QSize size) {
    w.resize(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

// Scans a 3 by 3 block, so the point must lie at least one pixel inside the image. The threshold
// of 240 separates white from the yellow (255, 228, 83) checked in these tests, whose HSL
// lightness is (255 + 83) / 2 = 169.
bool isCurve(const QImage& image, int x, int y) {
    // The white curve, four pixels wide: look one pixel around.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (QColor(image.pixel(x + dx, y + dy)).lightness() > 240) return true;
    return false;
}

TEST(LfoSample, EachWaveform) {
    struct Case {
        int waveform;
        float x, phase, duty, expected;
    };
    // Waveform 0 falls as 1 - 2x and waveform 1 is its mirror image. Phase is added to x: the sine
    // at 0.5 + 0.25 stands at three quarters of its cycle and gives -1. With a duty of 0.1
    // waveform 4 is high at 0.05 and already low at 0.2. An unknown waveform such as 9 gives 0,
    // not the previous value of 0.3.
    const Case cases[] = {
        {0, 0.25f, 0, 0, 0.5f},     {0, 0.75f, 0, 0, -0.5f}, {1, 0.25f, 0, 0, -0.5f}, {2, 0.25f, 0, 0, 1.0f},
        {2, 0.5f, 0.25f, 0, -1.0f}, {3, 0.25f, 0, 0, 1.0f},  {3, 0.75f, 0, 0, -1.0f}, {4, 0.2f, 0, 0.1f, -1.0f},
        {4, 0.05f, 0, 0.1f, 1.0f},  {5, 0.0f, 0, 0, 0.0f},   {5, 0.25f, 0, 0, 1.0f},  {5, 0.75f, 0, 0, -1.0f},
        {9, 0.3f, 0, 0, 0.0f},
    };
    engine::Xoshiro128StarStarRNG random;
    for (const Case& c : cases)
        EXPECT_NEAR(lfoSample(random, 0.3f, c.x - 0.01f, c.x, c.phase, c.duty, c.waveform), c.expected, 1e-5)
            << c.waveform << " at " << c.x;
}

TEST(LfoSample, RandomWaveformsFollowTheSeedAndHoldBetweenEdges) {
    const uint32_t seeds[4] = {1, 2, 3, 4};
    // Both generators start from one state and must stay in step, so each comparison also checks
    // that the two calls draw equally many numbers.
    engine::Xoshiro128StarStarRNG a, b;
    a.setState(seeds);
    b.setState(seeds);
    for (int i = 0; i < 50; ++i) {
        const float v = lfoSample(a, 0, 0, 0, 0, 0, 6);
        EXPECT_EQ(v, lfoSample(b, 0, 0, 0, 0, 0, 6));
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
    // Sample & hold: the previous value until the square of the duty cycle flips.
    EXPECT_EQ(lfoSample(a, 0.42f, 0.1f, 0.2f, 0, 0.5f, 7), 0.42f);
    // The step from 0.4 to 0.6 crosses the duty cycle of 0.5, so a new value is drawn. Generator b
    // never made the holding call before this and still agrees, which shows that holding draws no
    // random number.
    const float fresh = lfoSample(a, 0.42f, 0.4f, 0.6f, 0, 0.5f, 7);
    EXPECT_EQ(fresh, lfoSample(b, 0.42f, 0.4f, 0.6f, 0, 0.5f, 7));
}

// A free rate counts in 1/1024 Hz, so 1024 is 1 Hz; a synced rate is the length of a cycle in
// clock ticks. Phase is set to 0 so that curves start at a known point.
pipe_t lfoRecord(uint16_t rate, bool synced, uint8_t waveform, uint8_t depth = 64) {
    pipe_t p = engine::builder_records::lfo(false);
    engine::lfoSetRate(p, rate);
    engine::lfoSetSyncToBpm(p, synced);
    engine::lfoSetWaveform(p, waveform);
    engine::lfoSetDepth(p, depth);
    engine::lfoSetPhase(p, 0);
    return p;
}

TEST(LfoPreview, SpansAndTexts) {
    struct Case {
        uint16_t rate;
        bool synced;
        float span;
        QString text;
    };
    // Free spans end at 0.25 s and 32 s: 30 Hz gets the same span as 16 Hz, and a rate of 0 gets
    // the longest, like a rate of 1. Synced, 24 ticks a cycle show two cycles in 48 ticks.
    const Case cases[] = {
        {1024, false, 2.0f, "2s"},           // four cycles take 4 s: the first span below
        {16 * 1024, false, 0.25f, "0.25s"},  // 16 Hz and faster
        {30 * 1024, false, 0.25f, "0.25s"},
        {1, false, 32.0f, "32s"},  // slow: the longest span
        {0, false, 32.0f, "32s"},
        {24, true, 48.0f, timeDivisionName(48)},  // a quarter note a cycle
        {0, true, 6144.0f, timeDivisionName(6144)},
        {1, true, 3.0f * 2, timeDivisionName(6)},
    };
    for (const Case& c : cases) {
        const pipe_t p = lfoRecord(c.rate, c.synced, 2);
        EXPECT_EQ(LFOPreview::span(p), c.span) << c.rate << (c.synced ? " synced" : "");
        EXPECT_EQ(LFOPreview::texts(p).at(2), c.text) << c.rate;
        EXPECT_EQ(LFOPreview::texts(p).at(1), c.synced ? "0" : "0s");
    }
    pipe_t wide = lfoRecord(1024, false, 2);
    EXPECT_EQ(LFOPreview::texts(wide).at(3), "64");
    // In 14 bits the depth of 64 is shown on the finer scale: 64 * 128 = 8192.
    engine::lfoSet14Bit(wide, true);
    EXPECT_EQ(LFOPreview::texts(wide), (QStringList{"LFO Waveform", "0s", "2s", "8192"}));
}

TEST(LfoPreview, DrawsTheWaveformAtItsLevels) {
    // A 1 Hz square at half depth over 2 s: high a quarter down, low three quarters down.
    pipe_t p = lfoRecord(1024, false, 3, 32);
    LFOPreview preview(&p, false, nullptr);
    // The 400 pixels hold 2 s, so each half cycle is 100 wide: x = 40 falls into the high half and
    // x = 140 into the low one. Depth 32 of 64 swings 50 pixels around the middle at 100, giving y
    // = 50 and y = 150.
    const QImage image = render(preview, QSize(400, 200));
    EXPECT_TRUE(isCurve(image, 40, 50));
    EXPECT_FALSE(isCurve(image, 40, 150));
    EXPECT_TRUE(isCurve(image, 140, 150));
    EXPECT_FALSE(isCurve(image, 140, 50));
    EXPECT_EQ(QColor(image.pixel(5, 100)), QColor(255, 228, 83));
}

TEST(LfoPreview, ASyncedRateOfZeroDrawsAStillLine) {
    pipe_t p = lfoRecord(0, true, 2);  // a sine at phase 0 that does not advance: the middle
    LFOPreview preview(&p, false, nullptr);
    const QImage image = render(preview, QSize(400, 200));
    for (int x : {20, 200, 300}) EXPECT_TRUE(isCurve(image, x, 100)) << x;
    EXPECT_FALSE(isCurve(image, 200, 40));
}

// A band value of 64 is neutral. Band 2 is the treble.
pipe_t equalizerRecord(uint8_t kind, uint8_t a, uint8_t b, uint8_t c) {
    pipe_t p = engine::builder_records::equalizer();
    engine::equalizerSetKind(p, kind);
    engine::equalizerSetBand(p, 0, a);
    engine::equalizerSetBand(p, 1, b);
    engine::equalizerSetBand(p, 2, c);
    return p;
}

TEST(EqualizerPreview, FlatBandsAreUnityGainOrTheDiagonal) {
    const QSize size(254, 200);
    pipe_t flat = equalizerRecord(0, 64, 64, 64);
    EqualizerPreview gain(&flat, nullptr);
    QImage image = render(gain, size);
    for (int x : {20, 127, 230}) EXPECT_TRUE(isCurve(image, x, 100)) << x;
    EXPECT_FALSE(isCurve(image, 127, 40));

    // Kind 1 draws in the centred square: output over input, the diagonal.
    pipe_t velocity = equalizerRecord(1, 64, 64, 64);
    EqualizerPreview curve(&velocity, nullptr);
    image = render(curve, size);
    // The square is 200 pixels wide and starts at (254 - 200) / 2 = 27. At x = 60 the input is 33
    // pixels in, so the output lies 33 above the bottom, at y = 167.
    for (int x : {60, 127, 190}) EXPECT_TRUE(isCurve(image, x, 200 - (x - 27))) << x;
    EXPECT_FALSE(isCurve(image, 77, 50));
    EXPECT_EQ(QColor(image.pixel(5, 100)), QColor(255, 228, 83));

    // Raised treble: the curve leaves unity gain and is held at the top on the right.
    pipe_t treble = equalizerRecord(0, 64, 64, 127);
    EqualizerPreview raised(&treble, nullptr);
    image = render(raised, size);
    // The curve is cut off at the upper edge, so y = 1 is the highest point isCurve() can test
    // without leaving the image.
    EXPECT_TRUE(isCurve(image, 240, 1));
    EXPECT_FALSE(isCurve(image, 240, 100));
}

TEST(EqualizerPreview, Texts) {
    NoteValue::setGlobalDisplayStyle(NoteValue::NOTE_NUMBER);
    EXPECT_EQ(EqualizerPreview::texts(equalizerRecord(0, 1, 2, 3)),
              (QStringList{"Equalizer Curve", "0", "127", "100%"}));
    // With note names on, the ends of the frequency axis carry a name and the number in brackets.
    // The other kinds show plain numbers whatever the style.
    NoteValue::setGlobalDisplayStyle(NoteValue::MIDDLE_C4);
    const QStringList named = EqualizerPreview::texts(equalizerRecord(0, 1, 2, 3));
    EXPECT_TRUE(named.at(1).endsWith(" (0)"));
    EXPECT_TRUE(named.at(2).endsWith(" (127)"));
    EXPECT_EQ(EqualizerPreview::texts(equalizerRecord(1, 1, 2, 3)), (QStringList{"Velocity Graph", "0", "127", "127"}));
    EXPECT_EQ(EqualizerPreview::texts(equalizerRecord(5, 1, 2, 3)),
              (QStringList{"Pitch Bend Graph", "-8192", "8191", "8191"}));
    // A kind without a title of its own falls back to the one of kind 0.
    EXPECT_EQ(EqualizerPreview::texts(equalizerRecord(7, 1, 2, 3)).at(0), "Equalizer Curve");
}

}  // namespace
