/*
 * Checks a pipe that replaces, adds to or drops the MIDI messages it matches and passes the others
 * on unchanged. A Shape holds the main settings as plain numbers, transform() writes them into a
 * pipe record, and runThroughCases() compares what comes out with what is expected after some
 * further parameters are set. The last test works on one pipe's parameters directly, so each of
 * its lines depends on the values left by the lines before.
 */
#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/TransformPipe.h"

using namespace testkit;

namespace {

// Filled by position. {0, 4, 0, 0, 1, 9, 0, 5} reads: match note-ons, turn them into program
// changes, replace the original, take the first data byte from argument 1 (9) and the second from
// argument 2 (0), keep the incoming channel. Sources 3 and 4 take the incoming data bytes 1 and 2
// instead.
struct Shape {
    int what, into, mode, arg1Src, arg2Src, arg1, arg2, chSrc;
};

pipe_t transform(const Shape& s) {
    pipe_t p = makeTransformPipe();
    transformSetWhat(p, s.what);
    transformSetInto(p, s.into);
    transformSetMode(p, uint8_t(s.mode));
    transformSetArg1Source(p, s.arg1Src);
    transformSetArg2Source(p, s.arg2Src);
    transformSetArg1(p, uint8_t(s.arg1));
    transformSetArg2(p, uint8_t(s.arg2));
    transformSetChannelSource(p, s.chSrc);
    return p;
}

TEST(TransformPipe, TurnsMatchingMessagesIntoOthers) {
    const pipe_t byDefault = makeTransformPipe();
    // A note-on with velocity 0 counts as a note-on and as a note-off. In the pitch-bend case the
    // sources are crossed: controller 5 with value 100 gives 100 as the low byte and 5 as the high
    // one, so the bend is 5 * 128 + 100 = 740.
    runThroughCases({
        {"default: each note-on followed by controller 3 carrying its velocity",
         byDefault,
         {},
         {N(3, 60, 90), F(3, 60), C(3, 1, 1)},
         {N(3, 60, 90), C(3, 3, 90), F(3, 60), C(3, 1, 1)}},
        {"note on matches a velocity-0 note-on", transform({0, 4, 0, 0, 1, 9, 0, 5}), {}, {N(2, 60, 0)}, {PC(2, 9)}},
        {"note off matches it too",
         transform({1, 4, 0, 0, 1, 9, 0, 5}),
         {},
         {N(2, 60, 0), F(2, 61)},
         {PC(2, 9), PC(2, 9)}},
        {"a program change has no second data byte: source 4 falls back to argument 2",
         transform({4, 3, 0, 3, 4, 0, 77, 5}),
         {},
         {PC(1, 12)},
         {C(1, 12, 77)}},
        {"into clock from a note-on keeps the incoming bytes",
         transform({0, 14, 0, 0, 1, 0, 0, 5}),
         {},
         {N(0, 60, 90)},
         {makeEvent(0x0F, 0xF8, 60, 90)}},
        {"drop every clock", transform({14, 0, 3, 0, 1, 0, 0, 5}), {}, {RT(0xF8), RT(0xFA), RT(0xF8)}, {RT(0xFA)}},
        {"channel from the channel argument",
         transform({3, 7, 0, 4, 3, 0, 0, 2}),
         {{TF_PARAM_CHANNEL_ARGUMENT, 9}},
         {C(0, 5, 100)},
         {PB(9, 5 << 7 | 100)}},
        {"insert before", transform({6, 5, 1, 3, 1, 0, 33, 5}), {}, {CP(4, 50)}, {AT(4, 50, 33), CP(4, 50)}},
        {"note on or off into itself keeps its status",
         transform({2, 2, 0, 3, 0, 0, 0, 2}),
         {{TF_PARAM_CHANNEL_ARGUMENT, 2}},
         {F(7, 60, 5), N(7, 60, 5)},
         {F(2, 60, 0), N(2, 60, 0)}},
        {"start from a stop keeps the priority mark in byte 2",
         transform({10, 8, 0, 0, 1, 0, 0, 5}),
         {},
         {RT(0xFC)},
         {makeEvent(0x0F, 0xFA, 0x00, 0)}},
        {"start without real-time priority sets bit 7 of byte 2",
         transform({10, 8, 0, 0, 1, 0, 0, 5}),
         {{TF_PARAM_PRIORITIZE_REALTIME, 0}},
         {RT(0xFC)},
         {makeEvent(0x0F, 0xFA, 0x80, 0)}},
    });
}

TEST(TransformPipe, ChannelAndRangeTests) {
    // Source 4 makes the controller's value the program number, so the output shows which value
    // got through the range test.
    const pipe_t base = transform({3, 4, 0, 4, 0, 0, 0, 5});  // controller value becomes a program
    // Both ends belong to a range: 20 is inside 20 to 100. Ends given the wrong way round are put
    // in order before the outside test; otherwise 100 to 20 would be an empty range and the value
    // 20 would be transformed too.
    runThroughCases({
        {"inside the second range",
         base,
         {{TF_PARAM_SECOND_LOW, 20}, {TF_PARAM_SECOND_HIGH, 100}},
         {C(0, 1, 10), C(0, 1, 20)},
         {C(0, 1, 10), PC(0, 20)}},
        {"outside the second range",
         base,
         {{TF_PARAM_SECOND_LOW, 100}, {TF_PARAM_SECOND_HIGH, 20}, {TF_PARAM_SECOND_OUTSIDE, 1}},
         {C(0, 1, 10), C(0, 1, 20)},
         {PC(0, 10), C(0, 1, 20)}},
        {"first range on data byte 1",
         base,
         {{TF_PARAM_FIRST_LOW, 7}, {TF_PARAM_FIRST_HIGH, 7}},
         {C(0, 7, 1), C(0, 8, 1)},
         {PC(0, 1), C(0, 8, 1)}},
        {"one channel only",
         base,
         {{TF_PARAM_ANY_CHANNEL, 0}, {TF_PARAM_CHANNEL, 5}},
         {C(5, 1, 1), C(4, 1, 1)},
         {PC(5, 1), C(4, 1, 1)}},
        {"system messages have no channel test",
         transform({14, 15, 0, 0, 1, 0, 0, 5}),
         {{TF_PARAM_ANY_CHANNEL, 0}, {TF_PARAM_CHANNEL, 5}},
         {RT(0xF8)},
         {RT(0xFE)}},
    });
}

TEST(TransformPipe, ParametersClampAndMap) {
    SinglePipe t(makeTransformPipe());
    t.set(TF_PARAM_WHAT, 16);
    EXPECT_EQ(t.get(TF_PARAM_WHAT), 16);
    // One past the highest value falls back to 0 here and for the argument source, whereas a mode
    // of 7 reads back as 3.
    t.set(TF_PARAM_INTO, 17);
    EXPECT_EQ(t.get(TF_PARAM_INTO), 0);
    t.set(TF_PARAM_ARG1_SOURCE, 6);
    EXPECT_EQ(t.get(TF_PARAM_ARG1_SOURCE), 0);
    t.set(TF_PARAM_MODE, 7);
    EXPECT_EQ(t.get(TF_PARAM_MODE), 3);
    t.set(TF_PARAM_FIRST_HIGH, 90);
    // Setting the upper end must leave the lower end alone.
    EXPECT_EQ(t.get(TF_PARAM_FIRST_LOW), 0);
    EXPECT_EQ(t.get(TF_PARAM_FIRST_HIGH), 90);
    EXPECT_EQ(t.get(19), 0);
    // map() scales a controller value of 0 to 127 over the parameter's own range and returns
    // whether the parameter changed. The top value 127 gives 16 again, hence false; 60 lands on 8,
    // about the middle.
    EXPECT_FALSE(t.map(TF_PARAM_WHAT, 127));  // already 16
    EXPECT_TRUE(t.map(TF_PARAM_WHAT, 60));
    EXPECT_EQ(t.get(TF_PARAM_WHAT), 8);
    EXPECT_TRUE(t.map(TF_PARAM_ARG2_SOURCE, 127));
    EXPECT_EQ(t.get(TF_PARAM_ARG2_SOURCE), 5);
    EXPECT_TRUE(t.map(TF_PARAM_CHANNEL, 127));
    EXPECT_EQ(t.get(TF_PARAM_CHANNEL), 15);
    EXPECT_TRUE(t.map(TF_PARAM_MODE, 32));
    EXPECT_EQ(t.get(TF_PARAM_MODE), 1);
}

}  // namespace
