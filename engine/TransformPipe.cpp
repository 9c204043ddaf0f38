/*
 * Tests incoming events in two stages and rewrites the ones that qualify. The static pass compares
 * kind and channel with the pipe record and either returns the event untouched or defers it to
 * process, which repeats that check and calls transformMatched. There the data ranges are tested,
 * the new event is assembled from the chosen sources, and the mode decides what is emitted and in
 * which order. Settings are read from the record for each event, and no state is kept between
 * events.
 */
#include "engine/TransformPipe.h"

#include "engine/PipeFields.h"

namespace engine {

namespace {

// Status byte and code index number a produced event of each kind gets.
struct KindWord {
    uint8_t status;
    uint8_t cin;
};
// Indexed by kind 0-16. Kind 2, note on or off, has note on as its entry; transformMatched
// overrides it when the input kind is 2 as well.
const KindWord kKindWords[17] = {
    {0x90, 0x9}, {0x80, 0x8}, {0x90, 0x9}, {0xB0, 0xB}, {0xC0, 0xC}, {0xA0, 0xA}, {0xD0, 0xD}, {0xE0, 0xE}, {0xFA, 0xF},
    {0xFB, 0xF}, {0xFC, 0xF}, {0xF2, 0x3}, {0xF3, 0x2}, {0xF6, 0x5}, {0xF8, 0xF}, {0xFE, 0xF}, {0xFF, 0xF},
};

// Does no bounds check, so k must be 0-16: kindMatches calls it for 8-16 only, and
// transformMatched tests its target first.
KindWord kindWord(unsigned k) { return kKindWords[k]; }

// Kinds 0-7 hold a channel in the low status nibble. For 8-16 that nibble is part of the message
// type, so pass skips the channel test.
bool isChannelKind(unsigned k) { return k <= 7; }

// The bounds may be stored in either order, and both ends count as inside. With 60 and 40 stored,
// 40 passes when the flag is clear and 39 passes when it is set.
bool passesRange(ValueRange r, bool outsideFlag, uint8_t v) {
    const uint8_t lo = r.first < r.second ? r.first : r.second;
    const uint8_t hi = r.first < r.second ? r.second : r.first;
    const bool outside = v < lo || v > hi;
    return outside == outsideFlag;
}

// A source's 7-bit value: 0 arg 1, 1 arg 2, 2 channel argument x 8, 3 and 4
// the incoming data bytes, 5 the incoming channel x 8.
uint8_t sourceValue(const pipe_t& p, unsigned source, midi_event_t in) {
    switch (source) {
    case 0:
        return transformGetArg1(p);
    case 1:
        return transformGetArg2(p);
    case 2:
        // Scaled by 8 because the channel step later shifts right by 3: channel 5 becomes 40, and
        // 40 >> 3 is 5 again.
        return uint8_t(transformGetChannelArgument(p) * 8);
    case 3:
        return uint8_t(eventData1(in) & 0x7F);
    case 4:
        return uint8_t(eventData2(in) & 0x7F);
    default: {
        const uint8_t channel = eventChannel(in);
        return channel == 0xFF ? 0 : uint8_t(channel * 8);
    }
    }
}

// Every event passes the kind test: kept inline.
__attribute__((always_inline)) inline bool kindMatches(unsigned k, midi_event_t e) {
    const uint8_t cin = eventCin(e);
    switch (k) {
    case 0:
        return cin == 0x9;
    case 1:
        return isNoteOff(e);
    case 2:
        return cin == 0x9 || isNoteOff(e);
    case 3:
        return cin == 0xB;
    case 4:
        return cin == 0xC;
    case 5:
        return cin == 0xA;
    case 6:
        return cin == 0xD;
    case 7:
        return cin == 0xE;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        return cin != 0 && eventStatus(e) == kindWord(k).status;
    default:
        return false;
    }
}

}  // namespace

bool TransformPipe::matchesKind(unsigned k, midi_event_t e) { return kindMatches(k, e); }

namespace {

// Spreads 0-127 over the 17 kinds: 7 gives 14 / 15 = 0, 8 gives 1 and 127 gives 254 / 15 = 16.
int mapKindStep(const pipe_t&, uint8_t v) { return (v * 2) / 15; }
// Spreads 0-127 over sources 0-5: 20 gives 123 >> 7 = 0, 21 gives 129 >> 7 = 1 and 127 gives 765
// >> 7 = 5.
int mapSource(const pipe_t&, uint8_t v) { return (v * 6 + 3) >> 7; }
int mapChannel(const pipe_t&, uint8_t v) { return v >> 3; }
uint8_t low7(int v) { return uint8_t(v & 0x7F); }

// The two ends of a value range are written together, so the setter for one end reads the other
// back from the record and passes it along unchanged.
const ParamRule kTransformParams[] = {
    {TF_PARAM_MODE, paramGet<transformGetMode>, [](pipe_t& p, int v) { transformSetMode(p, uint8_t(v & 3)); },
     [](const pipe_t&, uint8_t v) { return v >> 5; }},
    {TF_PARAM_WHAT, paramGet<transformGetWhat>, paramSet<transformSetWhat>, mapKindStep},
    {TF_PARAM_INTO, paramGet<transformGetInto>, paramSet<transformSetInto>, mapKindStep},
    {TF_PARAM_ARG1_SOURCE, paramGet<transformGetArg1Source>, paramSet<transformSetArg1Source>, mapSource},
    {TF_PARAM_ARG2_SOURCE, paramGet<transformGetArg2Source>, paramSet<transformSetArg2Source>, mapSource},
    {TF_PARAM_ARG1, paramGet<transformGetArg1>, [](pipe_t& p, int v) { transformSetArg1(p, low7(v)); }, mapAsIs},
    {TF_PARAM_ARG2, paramGet<transformGetArg2>, [](pipe_t& p, int v) { transformSetArg2(p, low7(v)); }, mapAsIs},
    {TF_PARAM_PRIORITIZE_REALTIME, paramGet<transformGetPrioritizeRealTime>, paramSet<transformSetPrioritizeRealTime>,
     mapSwitch},
    {TF_PARAM_CHANNEL, paramGet<transformGetChannel>,
     [](pipe_t& p, int v) { transformSetChannel(p, uint8_t(v & 0x0F)); }, mapChannel},
    {TF_PARAM_ANY_CHANNEL, paramGet<transformGetAnyChannel>, paramSet<transformSetAnyChannel>, mapSwitch},
    {TF_PARAM_CHANNEL_ARGUMENT, paramGet<transformGetChannelArgument>,
     [](pipe_t& p, int v) { transformSetChannelArgument(p, uint8_t(v & 0x0F)); }, mapChannel},
    {TF_PARAM_CHANNEL_SOURCE, paramGet<transformGetChannelSource>, paramSet<transformSetChannelSource>, mapSource},
    {TF_PARAM_FIRST_LOW, [](const pipe_t& p) { return int(transformGetFirstRange(p).first); },
     [](pipe_t& p, int v) { transformSetFirstRange(p, low7(v), transformGetFirstRange(p).second); }, mapAsIs},
    {TF_PARAM_FIRST_HIGH, [](const pipe_t& p) { return int(transformGetFirstRange(p).second); },
     [](pipe_t& p, int v) { transformSetFirstRange(p, transformGetFirstRange(p).first, low7(v)); }, mapAsIs},
    {TF_PARAM_SECOND_LOW, [](const pipe_t& p) { return int(transformGetSecondRange(p).first); },
     [](pipe_t& p, int v) { transformSetSecondRange(p, low7(v), transformGetSecondRange(p).second); }, mapAsIs},
    {TF_PARAM_SECOND_HIGH, [](const pipe_t& p) { return int(transformGetSecondRange(p).second); },
     [](pipe_t& p, int v) { transformSetSecondRange(p, transformGetSecondRange(p).first, low7(v)); }, mapAsIs},
    {TF_PARAM_FIRST_OUTSIDE, paramGet<transformGetFirstRangeOutside>, paramSet<transformSetFirstRangeOutside>,
     mapSwitch},
    {TF_PARAM_SECOND_OUTSIDE, paramGet<transformGetSecondRangeOutside>, paramSet<transformSetSecondRangeOutside>,
     mapSwitch},
};

}  // namespace

TransformPipe::TransformPipe() : BasePipe(kTransformParams) {}

const TransformPipe& TransformPipe::instance() {
    static const TransformPipe pipe;
    return pipe;
}

namespace {

// What the transform does to an event of its kind and channel; apart, so that
// the events that only pass through cost no more than the tests.
__attribute__((noinline)) bool transformMatched(const PipeContext& ctx, midi_event_t in, unsigned what) {
    const pipe_t& p = *ctx.pipe;
    const int inData = eventMidiSize(in) - 1;
    bool match = true;
    // Needs two data bytes, while the first range needs one, so a program change is judged by the
    // first range alone.
    if (inData >= 2) match = passesRange(transformGetSecondRange(p), transformGetSecondRangeOutside(p), eventData2(in));
    if (match && inData >= 1)
        match = passesRange(transformGetFirstRange(p), transformGetFirstRangeOutside(p), eventData1(in));
    if (!match) {
        // An event outside the ranges is sent on unchanged even in drop mode, so this must come
        // before the mode is looked at.
        emitEvent(ctx, in);
        return false;
    }
    const uint8_t mode = transformGetMode(p);
    if (mode == TF_DROP) return false;

    midi_event_t out = in;
    const unsigned into = transformGetInto(p);
    if (into <= 16) {
        KindWord kw = kindWord(into);
        // Note to note keeps on and off apart: a 0x83 input gives 0x80 with its own code index
        // instead of becoming a note on.
        if (into == 2 && what == 2) kw = {uint8_t(eventStatus(in) & 0xF0), eventCin(in)};
        out = (out & ~midi_event_t(0xFFFF)) | midi_event_t(eventCable(in)) << 4 | kw.cin | midi_event_t(kw.status) << 8;
        if (into >= 8 && into <= 10) {
            const uint8_t b2 = eventData1(in);
            // Start, continue and stop have no data bytes, so bit 7 of byte 2 carries the priority
            // setting: clear when it is on, set when it is off.
            out = eventWithByte(out, 2, transformGetPrioritizeRealTime(p) ? uint8_t(b2 & 0x7F) : uint8_t(b2 | 0x80));
        }
    }
    if (eventMidiSize(out) - 1 >= 1) {
        unsigned chSrc = transformGetChannelSource(p);
        unsigned a1Src = transformGetArg1Source(p);
        unsigned a2Src = transformGetArg2Source(p);
        // Sources that read data bytes the incoming event lacks fall back to arguments.
        auto missing = [inData](unsigned src) { return (src == 4 && inData < 2) || (src == 3 && inData < 1); };
        if (missing(chSrc)) chSrc = 2;
        if (missing(a1Src)) a1Src = 0;
        if (missing(a2Src)) a2Src = 1;
        // In system messages the low status nibble is part of the type and must stay. Otherwise a
        // source value of 100 gives 100 >> 3 = 12, turning 0xB0 into 0xBC.
        if (!isSystemEvent(out))
            out = eventWithByte(out, 1, uint8_t((eventStatus(out) & 0xF0) | ((sourceValue(p, chSrc, in) >> 3) & 0x0F)));
        out = eventWithByte(out, 2, sourceValue(p, a1Src, in));
        out = eventWithByte(out, 3, sourceValue(p, a2Src, in));
    }
    switch (mode) {
    case TF_INSERT_BEFORE:
        emitEvent(ctx, out);
        emitEvent(ctx, in);
        break;
    case TF_INSERT_AFTER:
        emitEvent(ctx, in);
        emitEvent(ctx, out);
        break;
    default:
        emitEvent(ctx, out);
        break;
    }
    return false;
}

}  // namespace

// What the pipe leaves alone passes here; the rest goes through process.
pass_t TransformPipe::pass(const pipe_t& p, PipeState*, midi_event_t in) {
    const unsigned what = transformGetWhat(p);
    if (!pipeIsActive(p) || !kindMatches(what, in)) return passOne(in);
    if (isChannelKind(what) && !transformGetAnyChannel(p) && (eventStatus(in) & 0x0F) != transformGetChannel(p))
        return passOne(in);
    return passToProcess(in);
}

bool TransformPipe::process(const PipeContext& ctx, midi_event_t in) const {
    if (!ctx.pipe) return false;
    // Repeating the tests of pass keeps the result the same when process is called directly.
    const pass_t r = TransformPipe::pass(*ctx.pipe, ctx.state, in);
    if (passHold(r) != PASS_HOLD_PROCESS) return emitPassed(ctx, r);
    return transformMatched(ctx, in, transformGetWhat(*ctx.pipe));
}

}  // namespace engine
