/*
 * Sends a waveform as a MIDI controller, either alone or added to an incoming controller. tick
 * turns elapsed time into whole steps, samples the waveform, hands a changed value to sendValue
 * and then advances the phase, by a fixed increment or by following counted clocks. The modifier's
 * process feeds the same LfoState with the controller base, held notes and clocks, and can start,
 * stop or restart the oscillator. A stepSize of 0 means not set up, so tick and the modifier's
 * process run setUp before they use the state.
 */
#include "engine/LFOPipes.h"

#include <algorithm>
#include <cmath>

#include "engine/PipeFields.h"
#include "engine/Random.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

namespace {

// Each step size pairs with the seconds at the same index: 400000 / 1024 is 390.625 ticks for
// 0.125 s, or 3125 ticks per second, and the other pairs agree. Changing one table alone shifts
// the free-running rate.
const uint32_t kStepSize[4] = {400000, 200000, 50000, 25000};
const float kStepSeconds[4] = {0.125f, 0.0625f, 0.015625f, 0.0078125f};
const uint16_t kSyncRates[22] = {2,  3,  4,  6,  8,  9,   12,  16,  18,  24,  32,
                                 36, 48, 64, 72, 96, 144, 192, 288, 384, 768, 1536};
constexpr float kTwoPi = 6.28318530717958647692f;

uint16_t clamp14(long v) { return uint16_t(v < 0 ? 0 : v > 16383 ? 16383 : v); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
float frac(float v) { return v - std::floor(v); }

// The rate is in 1/1024 cycles per second: 1024 with 0.125 s steps gives 0.125, so eight steps a
// cycle.
void computeIncrement(LfoState& s, const pipe_t& p) { s.increment = float(lfoGetRate(p)) / 1024.0f * s.stepSeconds; }
void computeStep(LfoState& s, const pipe_t& p) {
    unsigned r = lfoGetResolution(p) & 3;
    s.stepSize = kStepSize[r];
    s.stepSeconds = kStepSeconds[r];
    computeIncrement(s, p);
}

void setNoteHeld(LfoState& s, uint8_t n, bool on) {
    uint32_t& w = s.heldNotes[(n >> 5) & 3];
    w = on ? (w | 1u << (n & 31)) : (w & ~(1u << (n & 31)));
}
bool anyNoteHeld(const LfoState& s) { return (s.heldNotes[0] | s.heldNotes[1] | s.heldNotes[2] | s.heldNotes[3]) != 0; }

// Keeps the phase within one cycle; a value that is not finite starts over.
float wrapPhase(float phase) {
    // Infinity or NaN would otherwise stay in the phase, since later steps only add to it.
    if (!std::isfinite(phase)) return 0.0f;
    if (phase > 1.0f) phase -= std::floor(phase);
    return phase;
}

}  // namespace

// Derives the step values from the record and resets the running ones. With lastSent at 8192, a
// first value at the centre counts as already sent. heldNotes is left alone.
void LFOPipe::setUp(LfoState& s, const pipe_t& p) {
    computeStep(s, p);
    s.accumulator = 0;
    s.phase = 0;
    s.clockTotal = 0;
    s.clockTotalPrev = 0;
    s.lastWave = 8192;
    s.lastSent = 8192;
    s.base = 8192;
    s.baseChannel = 0;
    s.clockCount = 0;
    s.prevIncrement = 0;
    s.integrator = 0.01f;
    s.phaseOffset = float(lfoGetPhase(p)) / 256.0f;
}

// integrator and prevIncrement are kept, so a synced LFO holds on to the clock speed it has
// settled on.
void LFOPipe::restart(LfoState& s, pipe_t& p) {
    s.accumulator = 0;
    s.clockCount = 0;
    s.phase = 0;
    s.clockTotal = 0;
    s.clockTotalPrev = 0;
    lfoSetStarted(p, true);
}

uint16_t LFOPipe::randomValue(const PipeContext& ctx) {
    IMidiRandomSource* random = ctx.host ? ctx.host->randomSource() : nullptr;
    // 15 bits of the engine's source keep the value within the amplitude.
    uint32_t r = random ? (random->next() & 0x7FFF) : 16384;
    float a = float(lfoGetDepth(*ctx.pipe)) * 128.0f;
    return clamp14(std::lround((float(r) / 32767.0f - 0.5f) * 2.0f * a) + 8192);
}

// Depth 32 gives an amplitude of 4096, so values run from 4096 to 12288. Above depth 64 the
// amplitude passes 8192 and clamp14 flattens the peaks.
uint16_t LFOPipe::waveValue(const PipeContext& ctx, const LfoState& s) {
    const pipe_t& p = *ctx.pipe;
    float a = float(lfoGetDepth(p)) * 128.0f;
    float ph = s.phase + s.phaseOffset;
    float v;
    switch (lfoGetWaveform(p)) {
    case 0:
        // The distance to the nearest whole cycle runs from -0.5 to 0.5, so phase 0 is the centre
        // and 0.25 gives half the amplitude.
        v = 2.0f * (ph - std::floor(ph + 0.5f)) * a;
        break;
    case 1:
        v = -2.0f * (ph - std::floor(ph + 0.5f)) * a;
        break;
    case 2:
        v = std::sin(kTwoPi * ph) * a;
        break;
    case 3:
        v = frac(ph) < 0.5f ? a : -a;
        break;
    case 4:
    case 7:
        // A duty of 64 holds the pulse high for about a quarter of the cycle. For waveform 7 the
        // pulse is only a trigger: tick sends sampleValue when it flips.
        v = frac(ph) < float(lfoGetDutyCycle(p)) / 255.0f ? a : -a;
        break;
    case 5:
        v = (1.0f - 4.0f * std::fabs(0.5f - frac(ph + 0.25f))) * a;
        break;
    case 6:
        return randomValue(ctx);
    default:
        v = 0;
        break;
    }
    return clamp14(std::lround(v) + 8192);
}

// Mode 1 adds the wave to the base at any time, mode 2 only when a controller comes in, and mode 3
// sends nothing. Otherwise v goes out as it is.
void LFOPipe::sendValue(const PipeContext& ctx, LfoState& s, uint16_t v, uint8_t channel, bool fromInput) {
    const pipe_t& p = *ctx.pipe;
    uint8_t mode = lfoGetMode(p);
    if (mode == 3 || (mode == 2 && !fromInput) || !lfoGetOutputEnabled(p)) return;
    bool sampleHold = lfoGetWaveform(p) == 7;
    uint16_t out;
    if (mode == 1 || mode == 2) {
        long offset = long(v) - 8192;
        // In the modifier, v is the base itself: base 12288 at depth 64 gives 4096 * 64 / 128 =
        // 2048, so 14336 goes out.
        if (sampleHold) offset = offset * long(lfoGetDepth(p)) / 128;
        out = clamp14(offset + s.base);
    } else {
        if (fromInput && sampleHold) return;
        out = v;
    }
    bool fine = lfoGet14Bit(p);
    // Without 14-bit output only the top seven bits count: 8192 and 8300 both give 64, so the
    // second is dropped.
    if (fine ? out == s.lastSent : (out >> 7) == (s.lastSent >> 7)) return;
    s.lastSent = out;
    uint8_t cc = lfoGetCC(p);
    uint8_t status = uint8_t(0xB0 | (channel & 0x0F));
    emitEvent(ctx, ownEvent(0x0B, status, cc, uint8_t(out >> 7)));
    // The low part follows the high part, because a receiver may clear its low part on a new high
    // one. 8300 goes out as 64, then 108.
    if (fine && cc + 32 < 128) emitEvent(ctx, ownEvent(0x0B, status, uint8_t(cc + 32), uint8_t(out & 0x7F)));
}

void LFOPipe::tick(const PipeContext& ctx, uint32_t time) const {
    LfoState* s = stateOf<LfoState>(ctx);
    if (!s || !isActive(ctx) || !lfoGetStarted(*ctx.pipe)) return;
    pipe_t& p = *ctx.pipe;
    if (s->stepSize == 0) setUp(*s, p);
    s->accumulator += elapsedTicks(time) * 1024u;
    uint32_t n = s->accumulator / s->stepSize;
    if (n == 0) return;
    // The remainder carries over so that steps do not drift: 100 ticks add 102400, which is 4
    // steps of 25000 with 2400 left.
    s->accumulator %= s->stepSize;

    // Sampled before the phase moves, so a restart begins at phase 0. One value covers all n
    // steps.
    uint16_t w = waveValue(ctx, *s);
    if (w != s->lastWave) {
        uint16_t out = lfoGetWaveform(p) == 7 ? sampleValue(ctx, *s) : w;
        sendValue(ctx, *s, out, 0, false);
        s->lastWave = w;
    }

    uint16_t rate = lfoGetRate(p);
    if (!lfoGetSyncToBpm(p)) {
        s->phase += float(n) * s->increment;
    } else if (rate != 0) {  // a synced rate of 0 has no cycle length: the phase holds
        // Steers an estimated clock total towards the counted one, so the phase glides between
        // clocks. g is the gap per step less the last advance, h the learned speed and m this
        // step's advance. After setUp, with 2 clocks counted and n = 1: g = 2, h = 0.11, m = 0.8 +
        // 0.11 = 0.91, and rate 96 moves the phase by about 0.0095.
        for (uint32_t i = 0; i < n; ++i) {
            float c = float(s->clockCount), t = s->clockTotal, tp = s->clockTotalPrev, d = s->prevIncrement;
            float g = (c - t) / float(n) - (t - tp);
            float h = clampf(g * 0.05f + s->integrator, 0.01f, 12500.0f);
            s->integrator = h;
            // The floor of 0.01 keeps the phase from running backwards when the estimate is ahead
            // of the count. The last term damps changes in the advance.
            float m = clampf(g * 0.4f + h - (t - tp - d) * 0.00125f, 0.01f, 12500.0f);
            s->prevIncrement = t - tp;
            s->clockTotalPrev = t;
            s->clockTotal = t + m;
            s->phase += m / float(rate);
        }
    }

    if (lfoGetOneShot(p) && s->phase >= 1.0f) {
        // The test comes before wrapping, which would hide the end of the cycle. With stepSize at
        // 0 the next run goes through setUp and begins at phase 0.
        s->phase = 0.9999f;
        s->stepSize = 0;
        lfoSetStarted(p, false);
    } else {
        s->phase = wrapPhase(s->phase);
    }
}

namespace {

int mapSwitchValue(const pipe_t&, uint8_t v) { return v >= 64 ? 1 : 0; }
int mapDouble(const pipe_t&, uint8_t v) { return v * 2; }
// 0-42 gives 0, 43-85 gives 1 and 86-127 gives 2, so a 7-bit value cannot reach mode 3.
int mapThird(const pipe_t&, uint8_t v) { return v / 43; }

const ParamRule kLfoParams[] = {
    {LFO_CC, paramGet<lfoGetCC>, paramSet<lfoSetCC>, mapAsIs},
    {LFO_RESOLUTION, paramGet<lfoGetResolution>, paramSet<lfoSetResolution>,
     [](const pipe_t&, uint8_t v) { return v >> 5; }},
    {LFO_RATE, paramGet<lfoGetRate>, paramSet<lfoSetRate>,
     [](const pipe_t& p, uint8_t v) {
         // A mapping's own range may shape values past 127: they take the slowest rate.
         if (lfoGetSyncToBpm(p)) return int(kSyncRates[std::min(21u, (unsigned(v) * 22 + 11) >> 7)]);
         // Squaring gives finer control at the slow end: 0 maps to 32, or 1/32 cycle per second,
         // 64 to about 7.6 cycles and 127 to 30.
         const float x = float(v) / 127.0f;
         return int((x * x * 29.96875f + 0.03125f) * 1024.0f);
     }},
    {LFO_PHASE, paramGet<lfoGetPhase>, paramSet<lfoSetPhase>, mapDouble},
    {LFO_DEPTH, paramGet<lfoGetDepth>, paramSet<lfoSetDepth>, mapDouble},
    {LFO_WAVEFORM, paramGet<lfoGetWaveform>, paramSet<lfoSetWaveform>, [](const pipe_t&, uint8_t v) { return v >> 4; }},
    {LFO_DUTY, paramGet<lfoGetDutyCycle>, paramSet<lfoSetDutyCycle>, mapDouble},
    {LFO_STARTED, paramGet<lfoGetStarted>, paramSet<lfoSetStarted>, mapSwitchValue},
    {LFO_OUTPUT, paramGet<lfoGetOutputEnabled>, paramSet<lfoSetOutputEnabled>, mapSwitchValue},
    {LFO_MODE, paramGet<lfoGetMode>, paramSet<lfoSetMode>, mapThird},
    {LFO_RETRIGGER, paramGet<lfoGetRetrigger>, paramSet<lfoSetRetrigger>, mapThird},
    // Switching sync stops the LFO and starts from the new unit's default rate.
    {LFO_SYNC, paramGet<lfoGetSyncToBpm>,
     [](pipe_t& p, int v) {
         lfoSetStarted(p, false);
         // The unit changes with the switch: 96 clocks per cycle when synced, or one cycle per
         // second when free.
         lfoSetRate(p, v != 0 ? 96 : 1024);
         lfoSetSyncToBpm(p, v != 0);
     },
     mapSwitchValue},
    {LFO_RETRIGGER_SYSCOMMON, paramGet<lfoGetRetriggerOnSysCommon>, paramSet<lfoSetRetriggerOnSysCommon>,
     mapSwitchValue},
    {LFO_START_SYSCOMMON, paramGet<lfoGetStartOnSysCommon>, paramSet<lfoSetStartOnSysCommon>, mapSwitchValue},
    {LFO_ONE_SHOT, paramGet<lfoGetOneShot>, paramSet<lfoSetOneShot>, mapSwitchValue},
    {LFO_14BIT, paramGet<lfoGet14Bit>, paramSet<lfoSet14Bit>, mapSwitchValue},
};

}  // namespace

LFOPipe::LFOPipe() : BasePipe(kLfoParams) {}

// Restart is an action, not a field: it reads back as 0. Any other equal value
// changes nothing.
void LFOPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    if (index == LFO_RESTART) {
        if (LfoState* s = stateOf<LfoState>(ctx)) restart(*s, *ctx.pipe);
        lfoSetStarted(*ctx.pipe, true);
        return;
    }
    // Without this test, writing the sync switch's present value would stop the LFO and reset its
    // rate.
    if (getParam(ctx, index) == value) return;
    BasePipe::setParam(ctx, index, value);
}

// A running LFO follows a new resolution, rate or phase at once.
void LFOPipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t&) const {
    LfoState* s = stateOf<LfoState>(ctx);
    if (!s) return;
    // Before set-up there is nothing to refresh, as setUp reads resolution and rate from the
    // record.
    const bool setUp = s->stepSize != 0;
    if (index == LFO_RESOLUTION && setUp)
        computeStep(*s, *ctx.pipe);
    else if ((index == LFO_RATE || index == LFO_SYNC) && setUp)
        computeIncrement(*s, *ctx.pipe);
    else if (index == LFO_PHASE)
        s->phaseOffset = float(lfoGetPhase(*ctx.pipe)) / 256.0f;
}

// A mapped restart fires on every value, leaving the started flag alone.
bool LFOPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                           uint8_t value) const {
    if (!ctx.pipe) return false;
    if (mappingParamIndex(word1) == LFO_RESTART) {
        // restart also sets the started flag, so a stopped LFO runs again. Without state nothing
        // is written, unlike in setParam.
        if (LfoState* s = stateOf<LfoState>(ctx)) restart(*s, *ctx.pipe);
        return true;
    }
    return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
}

// ---- Source -------------------------------------------------------------------

bool LFOSourcePipe::process(const PipeContext&, midi_event_t) const { return false; }

uint16_t LFOSourcePipe::sampleValue(const PipeContext& ctx, LfoState&) const { return randomValue(ctx); }

// ---- Modifier -----------------------------------------------------------------

uint16_t LFOModifierPipe::sampleValue(const PipeContext&, LfoState& s) const { return s.base; }

bool LFOModifierPipe::process(const PipeContext& ctx, midi_event_t event) const {
    LfoState* s = stateOf<LfoState>(ctx);
    if (!s || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    pipe_t& p = *ctx.pipe;
    if (s->stepSize == 0) setUp(*s, p);
    uint8_t cc = lfoGetCC(p);
    if (isControlChange(event)) {
        uint8_t status = eventStatus(event), number = eventData1(event), value = eventData2(event) & 0x7F;
        if (status == 0xB0 && number == cc) {
            // The low seven bits stay until their own controller arrives. The incoming event is
            // not passed on; sendValue decides what replaces it.
            s->base = uint16_t(value << 7 | (s->base & 0x7F));
            s->baseChannel = 0;
            uint16_t v = lfoGetWaveform(p) == 7 ? sampleValue(ctx, *s) : s->lastWave;
            sendValue(ctx, *s, v, s->baseChannel, true);
            return false;
        }
        if (lfoGet14Bit(p) && status == (0xB0 | s->baseChannel) && number == cc + 32) {
            s->base = uint16_t((s->base & ~0x7F) | value);
            return false;
        }
    }
    bool changed = false;
    if (isNoteOn(event)) {
        uint8_t retrigger = lfoGetRetrigger(p);
        // Tested before this note is marked as held; otherwise setting 2 would always find a held
        // note and never restart.
        if (retrigger == 1 || (retrigger == 2 && !anyNoteHeld(*s))) {
            restart(*s, p);
            changed = true;
        }
        setNoteHeld(*s, eventData1(event) & 0x7F, true);
    } else if (isNoteOff(event)) {
        setNoteHeld(*s, eventData1(event) & 0x7F, false);
    } else if (isAllNotesOffEvent(event)) {
        // Notes ended this way may send no note-off, and their bits would keep setting 2 from
        // restarting.
        s->heldNotes[0] = s->heldNotes[1] = s->heldNotes[2] = s->heldNotes[3] = 0;
    } else if (isSystemCommon(event)) {
        if (lfoGetRetriggerOnSysCommon(p) && eventStatus(event) == 0xF2) {
            restart(*s, p);
            changed = true;
        }
    } else if (isSingleByte(event)) {
        bool startOn = lfoGetStartOnSysCommon(p);
        bool running = lfoGetStarted(p);
        switch (eventStatus(event)) {
        case 0xF8:
            ++s->clockCount;
            break;
        case 0xFA:
        case 0xFB:
            if (startOn && !running) {
                lfoSetStarted(p, true);
                // Starting from a stop drops the learned clock speed, and tick builds it up again.
                s->prevIncrement = 0;
                s->integrator = 0.01f;
                changed = true;
            }
            if (eventStatus(event) == 0xFA && lfoGetRetriggerOnSysCommon(p)) {
                restart(*s, p);
                changed = true;
            }
            break;
        case 0xFC:
            if (startOn && running) {
                lfoSetStarted(p, false);
                changed = true;
            }
            break;
        default:
            break;
        }
    }
    emitEvent(ctx, event);
    return changed;
}

const LFOSourcePipe& LFOSourcePipe::instance() {
    static const LFOSourcePipe pipe;
    return pipe;
}
const LFOModifierPipe& LFOModifierPipe::instance() {
    static const LFOModifierPipe pipe;
    return pipe;
}

}  // namespace engine
