/*
 * Checks the pipes that rewrite note, channel and controller numbers, and which note-offs they
 * send when their settings change. Small helpers build harmonizer and scale records. The first
 * test feeds event lists through a table of pipes and compares the output, while the next changes
 * parameters under sounding notes and looks at what each change emits. The last two store values
 * directly and through a mapping, then read them back to pin the masking and scaling of each
 * parameter.
 */
#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/DefaultPipes.h"
#include "engine/PipeFields.h"
#include "engine/RemapPipes.h"

using namespace testkit;

namespace {

// Intervals are signed semitones from the incoming note. An empty list is valid and leaves only
// the root, or nothing at all when playRoot is false.
pipe_t harmonizer(std::initializer_list<int8_t> intervals, bool playRoot = true) {
    std::vector<int8_t> v(intervals);
    pipe_t p = makeHarmonizerPipe(v.data(), unsigned(v.size()));
    harmonizerSetPlayRoot(p, playRoot);
    return p;
}

// The degrees are passed on without a length, so a list has to hold all twelve entries, even when
// the scale uses fewer and pads with zeros.
pipe_t scale(uint8_t base, std::initializer_list<uint8_t> degrees, bool toBase) {
    std::vector<uint8_t> d(degrees);
    pipe_t p = makeScaleRemapPipe(base, d.data());
    scaleRemapSetTransposeToBase(p, toBase);
    return p;
}

// Two SysEx packets in USB MIDI form, a continuing one and one that ends after two bytes. They
// carry data bytes where other messages have a status, so a channel rewrite that treated 0x21 as a
// status would corrupt them. They have to pass unchanged.
const midi_event_t SX_CONT = makeEvent(0x04, 0x21, 0x11, 0x12);
const midi_event_t SX_END = makeEvent(0x06, 0x32, 0xF7, 0x00);

// A note that maps outside 0 to 127 is dropped, not clamped: with +12, 120 would be 132 and
// vanishes. The scale pipe with transpose to base counts degrees from C and adds the base, so for
// base 2 note 61 is degree 1, which gives 60 + 2 + 2 = 64. Without it, degrees count from the
// base: for base 5 note 18 lies 13 above, so it becomes 5 + 12 + 2 = 19, and note 4 is dropped.
TEST(RemapPipes, RewriteNotesChannelsAndControllers) {
    // Each case gives a name, a pipe, parameter writes, the input and the expected output. A
    // positive harmonizer inversion lifts the lowest tone an octave, so 60, 64, 67 becomes 64, 67,
    // 72; a negative one lowers the highest, giving 55, 60, 64. When notes 60 and 61 share target
    // 60, the first note-off is held back, because the other key still needs the tone, and only
    // the last one goes out.
    runThroughCases({
        {"note remap reversed",
         makeNoteRemapPipe(0, 127, 127, 0),
         {},
         {N(0, 0, 5), N(0, 64, 5), C(0, 64, 5)},
         {N(0, 127, 5), N(0, 63, 5), C(0, 64, 5)}},
        {"note remap drops notes outside its input",
         makeNoteRemapPipe(36, 47, 48, 59),
         {},
         {N(0, 36, 5), N(0, 48, 5), AT(0, 40, 3), F(0, 47)},
         {N(0, 48, 5), AT(0, 52, 3), F(0, 59)}},
        {"channel remap 0-3 onto 8-11",
         makeChannelRemapPipe(0, 3, 8, 11),
         {},
         {N(2, 60, 5), N(5, 60, 5), RT(0xF8), PB(3, 77), SX_CONT, SX_END},
         {N(10, 60, 5), RT(0xF8), PB(11, 77), SX_CONT, SX_END}},
        {"CC remap 1 onto 11",
         makeCCRemapPipe(1, 1, 11, 11),
         {},
         {C(4, 1, 9), C(4, 2, 9), N(4, 1, 9)},
         {C(4, 11, 9), N(4, 1, 9)}},
        {"transpose +12",
         makeTransposePipe(12),
         {},
         {N(0, 120, 1), N(0, 100, 1), AT(0, 100, 2), C(0, 100, 3)},
         {N(0, 112, 1), AT(0, 112, 2), C(0, 100, 3)}},
        {"transpose -128 drops everything", makeTransposePipe(-128), {}, {N(0, 127, 1)}, {}},
        {"harmonizer root, 4, 7", harmonizer({4, 7}), {}, {N(0, 60, 9)}, {N(0, 60, 9), N(0, 64, 9), N(0, 67, 9)}},
        {"harmonizer inversion 1",
         harmonizer({4, 7}),
         {{HARM_PARAM_INVERSION, 1}},
         {N(0, 60, 9)},
         {N(0, 64, 9), N(0, 67, 9), N(0, 72, 9)}},
        {"harmonizer inversion -1",
         harmonizer({4, 7}),
         {{HARM_PARAM_INVERSION, -1}},
         {N(0, 60, 9)},
         {N(0, 55, 9), N(0, 60, 9), N(0, 64, 9)}},
        {"harmonizer inversion -3",
         harmonizer({4, 7}),
         {{HARM_PARAM_INVERSION, -3}},
         {F(0, 60)},
         {F(0, 48), F(0, 52), F(0, 55)}},
        {"harmonizer repeats and zeros count once, tones off the keyboard skipped",
         harmonizer({7, 0, 7, 12}),
         {},
         {N(0, 120, 1)},
         {N(0, 120, 1), N(0, 127, 1)}},
        {"harmonizer with nothing to play drops notes",
         harmonizer({}, false),
         {},
         {N(0, 60, 1), C(0, 1, 1)},
         {C(0, 1, 1)}},
        {"scale remap shares a target between held notes",
         scale(0, {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true),
         {},
         {N(0, 60, 5), N(0, 61, 5), F(0, 61), F(0, 60)},
         {N(0, 60, 5), F(0, 60)}},
        {"scale remap above a base drops notes below it",
         scale(5, {0, 2, 4, 5, 7, 9, 11, 0, 0, 0, 0, 0}, false),
         {},
         {N(0, 4, 1), N(0, 5, 1), N(0, 6, 1), N(0, 18, 1), C(0, 4, 1)},
         {N(0, 5, 1), N(0, 7, 1), N(0, 19, 1), C(0, 4, 1)}},
        {"scale remap C to base",
         scale(2, {0, 2, 4, 5, 7, 9, 11, 0, 0, 0, 0, 0}, true),
         {},
         {N(0, 61, 1), N(0, 123, 1), N(0, 125, 1)},
         {N(0, 64, 1), N(0, 127, 1)}},
    });
}

TEST(RemapPipes, ParameterChangesReleaseNotesThatWouldHang) {
    PipeThrough tr(makeTransposePipe(2));
    tr.send({N(0, 60, 1), N(1, 60, 1)});
    // Writing the value already stored leaves the mapping as it is, so the sounding notes may go
    // on.
    EXPECT_TRUE(tr.set(1, 2).empty());
    // The notes sounded as 62. After the change their note-offs would come out as 63, so both
    // channels get their note-off for 62 now.
    EXPECT_EQ(tr.set(1, 3), (Events{F(0, 62), F(1, 62)}));
    tr.send({N(0, 60, 1)});
    EXPECT_EQ(tr.set(0, 1), (Events{F(0, 63)}));  // bypass changes what note-offs become

    PipeThrough same(makeNoteRemapPipe(10, 20, 10, 20));
    same.send({N(0, 15, 1)});
    EXPECT_TRUE(same.set(0, 1).empty());  // identical ranges: bypass moves nothing
    PipeThrough moved(makeNoteRemapPipe(10, 20, 30, 40));
    moved.send({N(0, 15, 1)});
    // 15 was sounding as 15 - 10 + 30 = 35. With bypass on, its note-off would pass as 15 and
    // leave 35 hanging.
    EXPECT_EQ(moved.set(0, 1), (Events{F(0, 35)}));
    EXPECT_TRUE(moved.set(REMAP_PARAM_OUT_LOW, 31).empty());  // inactive: nothing to release

    PipeThrough cr(makeChannelRemapPipe(0, 3, 8, 11));
    // Channel 6 lies outside the input range, so its note was dropped and nothing needs releasing
    // for it. Channel 2 sounds on 10.
    cr.send({N(2, 60, 1), N(6, 61, 1)});
    // Bypass on: the notes sounding on the mapped channel 10 end.
    EXPECT_EQ(cr.set(0, 1), (Events{F(10, 60)}));

    PipeThrough h(harmonizer({4}));
    h.send({N(0, 60, 1)});
    // The whole chord ends, not just the root whose setting changed, since a later note-off would
    // no longer produce the same set of tones.
    EXPECT_EQ(h.set(HARM_PARAM_PLAY_ROOT, 0), (Events{F(0, 60), F(0, 64)}));
    EXPECT_TRUE(h.set(HARM_PARAM_PLAY_ROOT, 0).empty());

    PipeThrough s(scale(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true));
    s.send({N(0, 60, 1)});
    EXPECT_EQ(s.set(SCALE_PARAM_BASE, 0), (Events{F(0, 60)}));  // every write of the base releases
    // The base write above has already ended the note, and this degree is 0 already, so there is
    // nothing left to release.
    EXPECT_TRUE(s.set(SCALE_PARAM_FIRST_DEGREE, 0).empty());
}

TEST(RemapPipes, ParametersReadBackAsStored) {
    SinglePipe tr(makeTransposePipe(0));
    tr.set(1, -128);
    EXPECT_EQ(tr.get(1), -128);
    SinglePipe nr(makeNoteRemapPipe(0, 127, 0, 127));
    nr.set(REMAP_PARAM_IN_HIGH, 200);
    // Notes keep seven bits, so 200 is stored as 72.
    EXPECT_EQ(nr.get(REMAP_PARAM_IN_HIGH), 200 & 0x7F);
    SinglePipe cr(makeChannelRemapPipe(0, 15, 0, 15));
    cr.set(REMAP_PARAM_OUT_LOW, 0x1F);
    // Channels keep four bits, so 0x1F is stored as 15.
    EXPECT_EQ(cr.get(REMAP_PARAM_OUT_LOW), 15);
    SinglePipe h(harmonizer({3}));
    h.set(HARM_PARAM_INVERSION, -5);
    EXPECT_EQ(h.get(HARM_PARAM_INVERSION), -5);
    EXPECT_EQ(h.get(HARM_PARAM_PLAY_ROOT), 1);
    EXPECT_EQ(h.get(1), 3);
    SinglePipe s(scale(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false));
    s.set(SCALE_PARAM_BASE, 14);
    // The base wraps within the octave, 14 - 12 = 2, while a degree just keeps its low four bits,
    // so 0x13 below becomes 3.
    EXPECT_EQ(s.get(SCALE_PARAM_BASE), 2);
    s.set(SCALE_PARAM_FIRST_DEGREE + 11, 0x13);
    EXPECT_EQ(s.get(SCALE_PARAM_FIRST_DEGREE + 11), 3);
    EXPECT_EQ(s.get(14), 0);
}

TEST(RemapPipes, MappedValuesConvertToEachParameter) {
    struct Case {
        pipe_t record;
        int index;
        uint8_t value;
        int expected;
    };
    // Each record starts with a value other than the expected one, because map() reports true only
    // when it changes something. Signed semitones are centred on 64, so 76 gives 12 and 40 gives
    // -24. Small ranges are scaled down: 100 of 128 steps over 16 channels is 12.5, stored as 12,
    // and 127 over twelve bases gives 11.
    const Case cases[] = {
        {harmonizer({}), HARM_PARAM_INVERSION, 0, -16},
        {harmonizer({}), HARM_PARAM_INVERSION, 127, 16},
        {harmonizer({}), 2, 76, 12},
        {harmonizer({}, false), HARM_PARAM_PLAY_ROOT, 64, 1},
        {makeTransposePipe(0), 1, 40, -24},
        {makeChannelRemapPipe(0, 15, 0, 15), REMAP_PARAM_IN_HIGH, 100, 12},
        {makeCCRemapPipe(0, 127, 0, 127), REMAP_PARAM_OUT_LOW, 99, 99},
        {scale(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false), SCALE_PARAM_BASE, 127, 11},
        {scale(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false), SCALE_PARAM_TRANSPOSE_TO_BASE, 100, 1},
    };
    for (const Case& c : cases) {
        SinglePipe p(c.record);
        EXPECT_TRUE(p.map(c.index, c.value)) << int(pipeTypeId(c.record)) << " " << c.index;
        EXPECT_EQ(p.get(c.index), c.expected) << int(pipeTypeId(c.record)) << " " << c.index;
        // Repeating the same value must not count as a change, as a commit could release sounding
        // notes for no reason.
        EXPECT_FALSE(p.map(c.index, c.value)) << "an unchanged value is not committed";
    }
    SinglePipe h(harmonizer({}));
    // Moves the inversion off 0 first; otherwise mapping the centre value 64 to 0 would change
    // nothing and return false.
    h.set(HARM_PARAM_INVERSION, 3);
    EXPECT_TRUE(h.map(HARM_PARAM_INVERSION, 64));
    EXPECT_EQ(h.get(HARM_PARAM_INVERSION), 0);
}

}  // namespace
