/*
 * Rewrites one data value of a matching event by gain, clamp, range mapping or fitted curve, and
 * sends the event on. The first three pipes do their work in a static pass that needs only the
 * record, and their process merely emits what pass returns. The limiter and the rescaler read kind
 * and identifier through the same record accessors and share touchedByte to choose the byte. The
 * equalizer works in process alone, because it keeps its fitted curve in the pipe's state; a
 * parameter write invalidates that curve, and it is fitted before its coefficients are read.
 */
#include "engine/VelocityPipes.h"

#include <cmath>

#include "engine/PipeFields.h"

namespace engine {

namespace {

// The event byte (2 or 3) a limiter or rescaler of this record changes, or 0
// when the event is not touched.
unsigned touchedByte(const pipe_t& p, midi_event_t e) {
    // The identifier is the note, controller or channel number compared with the stored id.
    // Channel pressure has a single data byte, so its value is in byte 2, not 3. A result of 0 can
    // stand for "leave alone" because byte 0 is never a value to change.
    unsigned identifier = 0, changed = 0;
    switch (limiterGetKind(p)) {
    case VK_NOTE_VELOCITY:
        if (!isNoteOn(e)) return 0;
        identifier = eventData1(e);
        changed = 3;
        break;
    case VK_CONTROL:
        if (!isControlChange(e)) return 0;
        identifier = eventData1(e);
        changed = 3;
        break;
    case VK_POLY_PRESSURE:
        if (!isPolyAftertouch(e)) return 0;
        identifier = eventData1(e);
        changed = 3;
        break;
    case VK_CHANNEL_PRESSURE:
        if (!isChannelPressure(e)) return 0;
        identifier = eventStatus(e) & 0x0F;
        changed = 2;
        break;
    default:
        return 0;
    }
    return (limiterGetAnyId(p) || identifier == limiterGetId(p)) ? changed : 0;
}

uint8_t clampByte(int v, int lo, int hi) { return uint8_t(v < lo ? lo : (v > hi ? hi : v)); }

// A clamp to [lo, hi] that cannot change bytes 2 and 3 of the event, whichever
// of them the kind picks: the range holds every 7-bit value and so do they.
// Saves finding the byte for the usual full range.
bool clampKeeps(midi_event_t e, int lo, int hi) { return lo <= 0 && hi >= 127 && (e & 0x80800000u) == 0; }

// Index 4 of the limiter and 6 of the rescaler: bits 0-6 stored, bit 7 kept.
int mappedId(const pipe_t& p, uint8_t value) { return limiterGetKind(p) == VK_CHANNEL_PRESSURE ? value / 8 : value; }

// The chosen value kind from the top three bits of a mapped value.
int mapKind(const pipe_t&, uint8_t value) { return (value >> 5) & 7; }
// The result depends on the kind stored at that moment, so the kind has to be set before the id is
// mapped: 127 gives channel 15 for channel pressure and 127 for the other kinds.
int mapId(const pipe_t& p, uint8_t value) { return mappedId(p, value); }
// Masking keeps the range bounds within 0-127, which the clamps rely on to produce valid data
// bytes.
void setSevenBits(pipe_t& p, unsigned byte, int value) { p.bytes[byte] = uint8_t(value & 0x7F); }

// A mapped value of 16 gives 256, which is unity gain; 127 gives 2032, a little under eight times.
const ParamRule kVelocityAmpParams[] = {
    {1, paramGet<velocityAmpGetAmplification>, paramSet<velocityAmpSetAmplification>,
     [](const pipe_t&, uint8_t v) { return v * 16; }},
};

const ParamRule kLimiterParams[] = {
    {LIM_PARAM_KIND, paramGet<limiterGetKind>, paramSet<limiterSetKind>, mapKind},
    {LIM_PARAM_MIN, paramGet<limiterGetMinimum>, [](pipe_t& p, int v) { setSevenBits(p, 0, v); }, mapAsIs},
    {LIM_PARAM_MAX, paramGet<limiterGetMaximum>, [](pipe_t& p, int v) { setSevenBits(p, 1, v); }, mapAsIs},
    {LIM_PARAM_ID, paramGet<limiterGetId>, paramSet<limiterSetId>, mapId},
    {LIM_PARAM_ANY_ID, paramGet<limiterGetAnyId>, paramSet<limiterSetAnyId>, mapSwitch},
};

// The four range bytes 0-3 in order.
template <unsigned Byte>
constexpr ParamRule rescaleRangeRule() {
    // The parameter index is computed from the byte number, so the enum must list the four range
    // parameters in the order of the record's bytes: byte 2 belongs to RESCALE_PARAM_OUT_LOW.
    return {int(RESCALE_PARAM_IN_LOW + Byte), [](const pipe_t& p) { return int(p.bytes[Byte]); },
            [](pipe_t& p, int v) { setSevenBits(p, Byte, v); }, mapAsIs};
}

const ParamRule kRescaleParams[] = {
    {RESCALE_PARAM_KIND, paramGet<limiterGetKind>, paramSet<limiterSetKind>, mapKind},
    rescaleRangeRule<0>(),
    rescaleRangeRule<1>(),
    rescaleRangeRule<2>(),
    rescaleRangeRule<3>(),
    {RESCALE_PARAM_ID, paramGet<limiterGetId>, paramSet<limiterSetId>, mapId},
    {RESCALE_PARAM_ANY_ID, paramGet<limiterGetAnyId>, paramSet<limiterSetAnyId>, mapSwitch},
};

}  // namespace

// ---- Velocity amplifier ---------------------------------------------------

VelocityAmpPipe::VelocityAmpPipe() : BasePipe(kVelocityAmpParams) {}

const VelocityAmpPipe& VelocityAmpPipe::instance() {
    static const VelocityAmpPipe pipe;
    return pipe;
}

// Without a record nothing is emitted and the answer is false.
bool VelocityAmpPipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, VelocityAmpPipe::pass(*ctx.pipe, ctx.state, e));
}

pass_t VelocityAmpPipe::pass(const pipe_t& pipe, PipeState*, midi_event_t e) {
    if (pipeIsActive(pipe) && isNoteEvent(e)) {
        // Fixed-point gain with the fraction cut off: velocity 100 at gain 300 gives 30000 >> 8 =
        // 117. At gain 384 it gives 150, which the next line limits to 127.
        const uint32_t v = (uint32_t(eventData2(e)) * velocityAmpGetAmplification(pipe)) >> 8;
        e = eventWithByte(e, 3, uint8_t(v > 127 ? 127 : v));
    }
    return passOne(e);
}

// ---- Limiter --------------------------------------------------------------

LimiterPipe::LimiterPipe() : BasePipe(kLimiterParams) {}

const LimiterPipe& LimiterPipe::instance() {
    static const LimiterPipe pipe;
    return pipe;
}

bool LimiterPipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, LimiterPipe::pass(*ctx.pipe, ctx.state, e));
}

pass_t LimiterPipe::pass(const pipe_t& p, PipeState*, midi_event_t e) {
    if (pipeIsActive(p) && !isSystemEvent(e)) {
        const int a = limiterGetMinimum(p), b = limiterGetMaximum(p);
        // Sorting the bounds first lets them be stored either way round: with minimum 90 and
        // maximum 30, a value of 100 becomes 90.
        const int lo = a < b ? a : b, hi = a < b ? b : a;
        if (!clampKeeps(e, lo, hi)) {
            if (const unsigned at = touchedByte(p, e)) e = eventWithByte(e, at, clampByte(eventByte(e, at), lo, hi));
        }
    }
    return passOne(e);
}

// ---- Rescaler -------------------------------------------------------------

RescalePipe::RescalePipe() : BasePipe(kRescaleParams) {}

const RescalePipe& RescalePipe::instance() {
    static const RescalePipe pipe;
    return pipe;
}

bool RescalePipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, RescalePipe::pass(*ctx.pipe, ctx.state, e));
}

namespace {

// The event as the rescaler changes it, apart from the pass-through cases so
// that those need no registers saved.
__attribute__((noinline)) midi_event_t rescaled(const pipe_t& p, midi_event_t e, const RemapRange& r, int lo, int hi) {
    if (const unsigned at = touchedByte(p, e)) {
        // Clamping comes first so that remapRange gets a value inside the input range. It is
        // handed the bounds in their stored order, while lo and hi are the sorted ones.
        uint8_t v = clampByte(eventByte(e, at), lo, hi);
        // The same range out as in leaves the clamped value as it is.
        if (r.inLow != r.outLow || r.inHigh != r.outHigh) remapRange(v, r.inLow, r.inHigh, r.outLow, r.outHigh);
        e = eventWithByte(e, at, v);
    }
    return e;
}

}  // namespace

pass_t RescalePipe::pass(const pipe_t& p, PipeState*, midi_event_t e) {
    if (pipeIsActive(p) && !isSystemEvent(e)) {
        const RemapRange r = rescaleGetRange(p);
        const int lo = r.inLow < r.inHigh ? r.inLow : r.inHigh;
        const int hi = r.inLow < r.inHigh ? r.inHigh : r.inLow;
        // Equal ranges alone do not make the pipe a no-op, since values are still clamped: with
        // 20-100 both in and out, 110 becomes 100. The shortcut therefore also needs clampKeeps.
        const bool identity = r.inLow == r.outLow && r.inHigh == r.outHigh;
        // Clamped and mapped onto itself, the event stays as it is.
        if (!identity || !clampKeeps(e, lo, hi)) e = rescaled(p, e, r, lo, hi);
    }
    return passOne(e);
}

// ---- Equalizer ------------------------------------------------------------

namespace {

// These numbers are stored in the record. Mapping by v / 22 reaches 0-5, since 127 / 22 is 5; a
// direct write can also store 6 or 7, which process treats as touching nothing.
enum EqualizerKind : uint8_t {
    EQ_NOTE = 0,
    EQ_VELOCITY = 1,
    EQ_CONTROL = 2,
    EQ_POLY_PRESSURE = 3,
    EQ_CHANNEL_PRESSURE = 4,
    EQ_PITCH_BEND = 5,
};

template <unsigned Band>
constexpr ParamRule equalizerBandRule() {
    return {int(EQ_PARAM_FIRST_BAND + Band), [](const pipe_t& p) { return int(equalizerGetBand(p, Band)); },
            [](pipe_t& p, int v) { equalizerSetBand(p, Band, uint8_t(v)); }, mapAsIs};
}

const ParamRule kEqualizerParams[] = {
    equalizerBandRule<0>(),
    equalizerBandRule<1>(),
    equalizerBandRule<2>(),
    {EQ_PARAM_KIND, paramGet<equalizerGetKind>, [](pipe_t& p, int v) { equalizerSetKind(p, uint8_t(v & 7)); },
     [](const pipe_t&, uint8_t v) { return v / 22; }},
    {EQ_PARAM_ANY_ID, paramGet<equalizerGetAnyId>, paramSet<equalizerSetAnyId>, mapSwitch},
    {EQ_PARAM_ID, paramGet<equalizerGetId>, paramSet<equalizerSetId>,
     [](const pipe_t& p, uint8_t v) {
         // The two kinds identified by channel scale 0-127 down to 0-15; the others take the note
         // or controller number as it is.
         const uint8_t kind = equalizerGetKind(p);
         return (kind == EQ_CHANNEL_PRESSURE || kind == EQ_PITCH_BEND) ? v / 8 : int(v);
     }},
};

}  // namespace

EqualizerPipe::EqualizerPipe() : BasePipe(kEqualizerParams) {}

// Any change may move the curve; the next touched event refits it.
void EqualizerPipe::paramWritten(const PipeContext& ctx, int, int, const pipe_t&) const {
    // Without state there is no curve to discard, and process then sends events on unchanged.
    if (ctx.state) ctx.state->as<EqualizerCurveCache>().invalidate();
}

const EqualizerPipe& EqualizerPipe::instance() {
    static const EqualizerPipe pipe;
    return pipe;
}

bool EqualizerPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    const pipe_t& p = *ctx.pipe;
    if (!pipeIsActive(p) || !ctx.state) {
        emitEvent(ctx, e);
        return false;
    }
    const uint8_t kind = equalizerGetKind(p);
    // The curve is evaluated at x, and the resulting gain is applied to byte at. The two can
    // differ: for EQ_NOTE x is the note number while byte 3, the velocity, is scaled.
    unsigned identifier = 0, at = 3;
    float x = 0;
    bool touched = true;
    switch (kind) {
    case EQ_NOTE:
        touched = isNoteOn(e);
        x = eventData1(e);
        break;
    case EQ_VELOCITY:
        touched = isNoteOn(e);
        identifier = eventData1(e);
        x = eventData2(e);
        break;
    case EQ_CONTROL:
        touched = isControlChange(e);
        identifier = eventData1(e);
        x = eventData2(e);
        break;
    case EQ_POLY_PRESSURE:
        touched = isPolyAftertouch(e);
        identifier = eventData1(e);
        x = eventData2(e);
        break;
    case EQ_CHANNEL_PRESSURE:
        touched = isChannelPressure(e);
        identifier = eventStatus(e) & 0x0F;
        x = eventData1(e);
        at = 2;
        break;
    case EQ_PITCH_BEND:
        touched = isPitchBend(e);
        identifier = eventStatus(e) & 0x0F;
        break;
    default:
        touched = false;
        break;
    }
    // EQ_NOTE has no identifier, as the note number is already the curve's input, so the id test
    // is left out for it.
    if (touched && kind != EQ_NOTE && !equalizerGetAnyId(p)) touched = identifier == equalizerGetId(p);
    if (!touched) {
        emitEvent(ctx, e);
        return false;
    }
    EqualizerCurveCache& cache = ctx.state->as<EqualizerCurveCache>();
    // Must run before a, b and c are read, because a parameter write may have invalidated the
    // cached curve.
    fitEqualizerCurve(cache, equalizerGetBand(p, 0), equalizerGetBand(p, 1), equalizerGetBand(p, 2));
    const float a = cache.a(), b = cache.b(), c = cache.c();
    if (kind == EQ_PITCH_BEND) {
        // Joins the two 7-bit halves into a signed offset from the centre, -8192 to 8191. The two
        // sides differ in length by one, hence the separate factors below, which bring either side
        // to a full scale of 127.
        const int d = (int(eventData2(e)) - 64) * 128 + eventData1(e);
        const float s = d < 0 ? float(d) * 0.01550293f : float(d) * 0.015504822f;
        // Using the magnitude of s gives equal bends up and down the same gain.
        const float g = (a * s * s + b * std::fabs(s) + c) / 64.0f;
        // Scales back to bend units. An offset of 4096 gives s of about 63.5; at gain 1 it returns
        // to 4096, and at gain 2 it reaches 8192, which is cut to 8191.
        long offset = d < 0 ? std::lroundf(g * s * 64.503937f) : std::lroundf(g * s * 64.496063f);
        offset = offset < -8192 ? -8192 : (offset > 8191 ? 8191 : offset);
        const unsigned bend = unsigned(offset + 8192);
        e = eventWithByte(eventWithByte(e, 2, uint8_t(bend & 0x7F)), 3, uint8_t(bend >> 7));
    } else {
        // A curve value of 64 is unity. With all three bands at 96 the curve is flat and g is 1.5,
        // so 60 becomes 90 and 100 becomes 150, limited to 127.
        const float g = (a * x * x + b * x + c) / 64.0f;
        const long v = std::lroundf(float(eventByte(e, at)) * g);
        // In MIDI a note on with velocity 0 means note off, so a low gain must not take a note on
        // below 1.
        const long lo = isNoteOn(e) ? 1 : 0;
        e = eventWithByte(e, at, uint8_t(v < lo ? lo : (v > 127 ? 127 : v)));
    }
    emitEvent(ctx, e);
    return false;
}

}  // namespace engine
