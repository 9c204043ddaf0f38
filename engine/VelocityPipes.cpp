#include "engine/VelocityPipes.h"

#include <cmath>

#include "engine/PipeFields.h"

namespace engine {

namespace {

// The event byte (2 or 3) a limiter or rescaler of this record changes, or 0
// when the event is not touched.
unsigned touchedByte(const pipe_t& p, midi_event_t e) {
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

// Index 4 of the limiter and 6 of the rescaler: bits 0-6 stored, bit 7 kept.
int mappedId(const pipe_t& p, uint8_t value) { return limiterGetKind(p) == VK_CHANNEL_PRESSURE ? value / 8 : value; }

}  // namespace

// ---- Velocity amplifier ---------------------------------------------------

const VelocityAmpPipe& VelocityAmpPipe::instance() {
    static const VelocityAmpPipe pipe;
    return pipe;
}

void VelocityAmpPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    if (index == 0) setBypass(ctx, value);
    else if (index == 1) velocityAmpSetAmplification(*ctx.pipe, uint16_t(value));
}

int VelocityAmpPipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    if (index == 0) return getBypass(ctx);
    return index == 1 ? velocityAmpGetAmplification(*ctx.pipe) : 0;
}

bool VelocityAmpPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    if (pipeIsActive(*ctx.pipe) && isNoteEvent(e)) {
        const uint32_t v = (uint32_t(eventData2(e)) * velocityAmpGetAmplification(*ctx.pipe)) >> 8;
        e = eventWithByte(e, 3, uint8_t(v > 127 ? 127 : v));
    }
    emitEvent(ctx, e);
    return false;
}

bool VelocityAmpPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                   uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    return index == 1 ? commitParam(ctx, 1, value * 16) : false;
}

// ---- Limiter --------------------------------------------------------------

const LimiterPipe& LimiterPipe::instance() {
    static const LimiterPipe pipe;
    return pipe;
}

void LimiterPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    switch (index) {
    case 0:
        setBypass(ctx, value);
        break;
    case LIM_PARAM_KIND:
        limiterSetKind(p, uint8_t(value));
        break;
    case LIM_PARAM_MIN:
        limiterSetMinimum(p, uint8_t(value & 0x7F));
        break;
    case LIM_PARAM_MAX:
        limiterSetMaximum(p, uint8_t(value & 0x7F));
        break;
    case LIM_PARAM_ID:
        limiterSetId(p, uint8_t(value));
        break;
    case LIM_PARAM_ANY_ID:
        limiterSetAnyId(p, value != 0);
        break;
    default:
        break;
    }
}

int LimiterPipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    const pipe_t& p = *ctx.pipe;
    switch (index) {
    case 0:
        return getBypass(ctx);
    case LIM_PARAM_KIND:
        return limiterGetKind(p);
    case LIM_PARAM_MIN:
        return limiterGetMinimum(p);
    case LIM_PARAM_MAX:
        return limiterGetMaximum(p);
    case LIM_PARAM_ID:
        return limiterGetId(p);
    case LIM_PARAM_ANY_ID:
        return limiterGetAnyId(p) ? 1 : 0;
    default:
        return 0;
    }
}

bool LimiterPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    const pipe_t& p = *ctx.pipe;
    if (pipeIsActive(p) && !isSystemEvent(e)) {
        if (const unsigned at = touchedByte(p, e)) {
            const int a = limiterGetMinimum(p), b = limiterGetMaximum(p);
            e = eventWithByte(e, at, clampByte(eventByte(e, at), a < b ? a : b, a < b ? b : a));
        }
    }
    emitEvent(ctx, e);
    return false;
}

bool LimiterPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                               uint32_t word1, uint8_t value) const {
    switch (mappingParamIndex(word1)) {
    case 0:
        return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    case LIM_PARAM_KIND:
        return commitParam(ctx, LIM_PARAM_KIND, (value >> 5) & 7);
    case LIM_PARAM_MIN:
        return commitParam(ctx, LIM_PARAM_MIN, value);
    case LIM_PARAM_MAX:
        return commitParam(ctx, LIM_PARAM_MAX, value);
    case LIM_PARAM_ID:
        return ctx.pipe && commitParam(ctx, LIM_PARAM_ID, mappedId(*ctx.pipe, value));
    case LIM_PARAM_ANY_ID:
        return commitParam(ctx, LIM_PARAM_ANY_ID, value >= 64 ? 1 : 0);
    default:
        return false;
    }
}

// ---- Rescaler -------------------------------------------------------------

const RescalePipe& RescalePipe::instance() {
    static const RescalePipe pipe;
    return pipe;
}

void RescalePipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) setBypass(ctx, value);
    else if (index == RESCALE_PARAM_KIND) limiterSetKind(p, uint8_t(value));
    else if (index >= RESCALE_PARAM_IN_LOW && index <= RESCALE_PARAM_OUT_HIGH)
        p.bytes[index - RESCALE_PARAM_IN_LOW] = uint8_t(value & 0x7F);
    else if (index == RESCALE_PARAM_ID) limiterSetId(p, uint8_t(value));
    else if (index == RESCALE_PARAM_ANY_ID) limiterSetAnyId(p, value != 0);
}

int RescalePipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    const pipe_t& p = *ctx.pipe;
    if (index == 0) return getBypass(ctx);
    if (index == RESCALE_PARAM_KIND) return limiterGetKind(p);
    if (index >= RESCALE_PARAM_IN_LOW && index <= RESCALE_PARAM_OUT_HIGH) return p.bytes[index - RESCALE_PARAM_IN_LOW];
    if (index == RESCALE_PARAM_ID) return limiterGetId(p);
    if (index == RESCALE_PARAM_ANY_ID) return limiterGetAnyId(p) ? 1 : 0;
    return 0;
}

bool RescalePipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    const pipe_t& p = *ctx.pipe;
    if (pipeIsActive(p) && !isSystemEvent(e)) {
        if (const unsigned at = touchedByte(p, e)) {
            const RemapRange r = rescaleGetRange(p);
            const int lo = r.inLow < r.inHigh ? r.inLow : r.inHigh;
            const int hi = r.inLow < r.inHigh ? r.inHigh : r.inLow;
            uint8_t v = clampByte(eventByte(e, at), lo, hi);
            remapRange(v, r.inLow, r.inHigh, r.outLow, r.outHigh);
            e = eventWithByte(e, at, v);
        }
    }
    emitEvent(ctx, e);
    return false;
}

bool RescalePipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                               uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index == RESCALE_PARAM_KIND) return commitParam(ctx, index, (value >> 5) & 7);
    if (index >= RESCALE_PARAM_IN_LOW && index <= RESCALE_PARAM_OUT_HIGH) return commitParam(ctx, index, value);
    if (index == RESCALE_PARAM_ID) return ctx.pipe && commitParam(ctx, index, mappedId(*ctx.pipe, value));
    if (index == RESCALE_PARAM_ANY_ID) return commitParam(ctx, index, value >= 64 ? 1 : 0);
    return false;
}

// ---- Equalizer ------------------------------------------------------------

namespace {

enum EqualizerKind : uint8_t {
    EQ_NOTE = 0,
    EQ_VELOCITY = 1,
    EQ_CONTROL = 2,
    EQ_POLY_PRESSURE = 3,
    EQ_CHANNEL_PRESSURE = 4,
    EQ_PITCH_BEND = 5,
};

}  // namespace

const EqualizerPipe& EqualizerPipe::instance() {
    static const EqualizerPipe pipe;
    return pipe;
}

void EqualizerPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) {
        setBypass(ctx, value);
        return;
    }
    if (index >= EQ_PARAM_FIRST_BAND && index < EQ_PARAM_KIND) equalizerSetBand(p, unsigned(index - 1), uint8_t(value));
    else if (index == EQ_PARAM_KIND) equalizerSetKind(p, uint8_t(value & 7));
    else if (index == EQ_PARAM_ANY_ID) equalizerSetAnyId(p, value != 0);
    else if (index == EQ_PARAM_ID) equalizerSetId(p, uint8_t(value));
    else return;
    // Any change may move the curve; the next touched event refits it.
    if (ctx.state) ctx.state->as<EqualizerCurveCache>().invalidate();
}

int EqualizerPipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    const pipe_t& p = *ctx.pipe;
    if (index == 0) return getBypass(ctx);
    if (index >= EQ_PARAM_FIRST_BAND && index < EQ_PARAM_KIND) return equalizerGetBand(p, unsigned(index - 1));
    if (index == EQ_PARAM_KIND) return equalizerGetKind(p);
    if (index == EQ_PARAM_ANY_ID) return equalizerGetAnyId(p) ? 1 : 0;
    if (index == EQ_PARAM_ID) return equalizerGetId(p);
    return 0;
}

bool EqualizerPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    const pipe_t& p = *ctx.pipe;
    if (!pipeIsActive(p) || !ctx.state) {
        emitEvent(ctx, e);
        return false;
    }
    const uint8_t kind = equalizerGetKind(p);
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
    if (touched && kind != EQ_NOTE && !equalizerGetAnyId(p)) touched = identifier == equalizerGetId(p);
    if (!touched) {
        emitEvent(ctx, e);
        return false;
    }
    EqualizerCurveCache& cache = ctx.state->as<EqualizerCurveCache>();
    fitEqualizerCurve(cache, equalizerGetBand(p, 0), equalizerGetBand(p, 1), equalizerGetBand(p, 2));
    const float a = cache.a(), b = cache.b(), c = cache.c();
    if (kind == EQ_PITCH_BEND) {
        const int d = (int(eventData2(e)) - 64) * 128 + eventData1(e);
        const float s = d < 0 ? float(d) * 0.01550293f : float(d) * 0.015504822f;
        const float g = (a * s * s + b * std::fabs(s) + c) / 64.0f;
        long offset = d < 0 ? std::lroundf(g * s * 64.503937f) : std::lroundf(g * s * 64.496063f);
        offset = offset < -8192 ? -8192 : (offset > 8191 ? 8191 : offset);
        const unsigned bend = unsigned(offset + 8192);
        e = eventWithByte(eventWithByte(e, 2, uint8_t(bend & 0x7F)), 3, uint8_t(bend >> 7));
    } else {
        const float g = (a * x * x + b * x + c) / 64.0f;
        const long v = std::lroundf(float(eventByte(e, at)) * g);
        const long lo = isNoteOn(e) ? 1 : 0;
        e = eventWithByte(e, at, uint8_t(v < lo ? lo : (v > 127 ? 127 : v)));
    }
    emitEvent(ctx, e);
    return false;
}

bool EqualizerPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                 uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index >= EQ_PARAM_FIRST_BAND && index < EQ_PARAM_KIND) return commitParam(ctx, index, value);
    if (index == EQ_PARAM_KIND) return commitParam(ctx, index, value / 22);
    if (index == EQ_PARAM_ANY_ID) return commitParam(ctx, index, value >= 64 ? 1 : 0);
    if (index == EQ_PARAM_ID && ctx.pipe) {
        const uint8_t kind = equalizerGetKind(*ctx.pipe);
        return commitParam(ctx, index, (kind == EQ_CHANNEL_PRESSURE || kind == EQ_PITCH_BEND) ? value / 8 : value);
    }
    return false;
}

}  // namespace engine
