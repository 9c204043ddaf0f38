/*
 * Turns elapsed ticks into MIDI clock messages at the tempo held in the pipe's record. Edits,
 * mappings and incoming transport messages change the record and the BpmState, and tick reads both
 * to generate the clocks. A stored period of 0 is the signal between them: the next tick of a
 * started pipe sends a clock at once and recomputes the period. Tapping sets the tempo through the
 * same state, and on a stopped pipe it also arms a countdown that tick turns into a Start.
 */
#include "engine/BPMPipe.h"

#include "engine/PipeFields.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

namespace {

constexpr uint16_t TAP_TIMEOUT = 9374;  // 3 s: a later tap starts a new series
constexpr uint16_t MAX_TAP_TEMPO = 9600;

// Scales by a fixed-point factor over 2^19: 471859 gives about 0.9, a shorter interval and a
// faster clock, and 576716 about 1.1. The stored period stays as it is, so the plain tempo returns
// as soon as the nudge ends.
uint64_t effectivePeriod(const BpmState& s) {
    uint64_t p = s.getPeriod();
    if (s.nudge == 1) {
        p = (p * 471859u) >> 19;
        // The catch-up loop in tick subtracts the period until the rest is small enough; with 0 it
        // would not end.
        if (p == 0) p = 1;
    } else if (s.nudge == 2) {
        p = (p * 576716u) >> 19;
    }
    return p;
}

void recomputePeriod(BpmState& s, const pipe_t& p) {
    s.setPeriod(BPMPipe::periodFor(bpmGetTempo(p), bpmGetBeatDuration(p)));
}

// What Start (0xFA), Continue (0xFB) and Stop (0xFC) do to the generator.
void applyTransport(pipe_t& p, BpmState* s, uint8_t status) {
    bpmSetStarted(p, status != 0xFC);
    if (!s) return;
    // Any transport message cancels a pending tapped start, so tick cannot send a second Start
    // later.
    s->countdown = 0;
    // Continue keeps the phase; only Start goes back to the beginning of a clock interval.
    if (status == 0xFA) s->setPhase(0);
    if (status == 0xFC)
        s->taps.clear();
    else
        s->setPeriod(0);
}

// The pipe's own transport control: it acts whatever the port mask and the
// message goes down the pipeline.
void transportNow(const PipeContext& ctx, BpmState* s, uint8_t status) {
    applyTransport(*ctx.pipe, s, status);
    emitEvent(ctx, realtimeEvent(status));
}

void tap(const PipeContext& ctx, BpmState& s) {
    if (!ctx.host) return;
    pipe_t& p = *ctx.pipe;
    // Taken before this tap counts: the pipe is stopped and no start is armed yet. In that case a
    // whole measure of taps is needed before the tempo is set, while a running clock follows from
    // the second tap on.
    bool waiting = !bpmGetStarted(p) && s.countdown == 0;
    s.taps.pushFrontDropOldest(ctx.host->now());
    unsigned n = s.taps.size();
    if (n < 2 || (waiting && n < bpmGetMeasureLength(p))) return;
    uint16_t newest = 0, oldest = 0;
    s.taps.front(newest);
    s.taps.back(oldest);
    // Mean tap interval times 32, to keep five fractional bits. The 16-bit difference stays right
    // when the host time wraps between taps.
    uint32_t h = 32u * uint16_t(newest - oldest) / (n - 1);
    // Taps within one time reading give no interval to measure.
    if (h == 0) return;
    // Works out as 192000000 / h. Three taps spanning 3125 time units give h = 32 * 3125 / 2 =
    // 50000 and a tempo of 3840.
    uint64_t tempo = ((uint64_t(12000000) << 32) / (uint64_t(h) << 14)) >> 14;
    if (tempo > MAX_TAP_TEMPO) tempo = MAX_TAP_TEMPO;
    bpmSetTempo(p, uint16_t(tempo));
    recomputePeriod(s, p);
    // Dropping the five fractional bits leaves one mean interval, so the Start falls where the
    // next tap would have come.
    if (waiting) s.countdown = h >> 5;
}

}  // namespace

uint64_t BPMPipe::periodFor(uint16_t tempo, uint8_t beatDuration) {
    uint64_t t = tempo == 0 ? 1 : tempo;
    // Each step of the beat duration doubles the interval; values above 4 count as 2. Tempo 3840
    // with duration 2 gives 34133333, about 65.1 ticks.
    unsigned k = beatDuration > 4 ? 2 : beatDuration;
    return (uint64_t(1024000000) << k) * 32u / t;
}

namespace {

const ParamRule kBpmParams[] = {
    {BPM_TEMPO, paramGet<bpmGetTempo>, paramSet<bpmSetTempo>, [](const pipe_t&, uint8_t v) { return v * 64 + 960; }},
    {BPM_STARTED, paramGet<bpmGetStarted>, paramSet<bpmSetStarted>, mapSwitch},
    {BPM_BEATS, paramGet<bpmGetMeasureLength>, paramSet<bpmSetMeasureLength>,
     [](const pipe_t&, uint8_t v) { return (v >> 2) & 0x3F; }},
    {BPM_BEAT_DURATION, paramGet<bpmGetBeatDuration>, paramSet<bpmSetBeatDuration>,
     [](const pipe_t&, uint8_t v) { return (v * 5 + 2) >> 7; }},
};

}  // namespace

BPMPipe::BPMPipe() : GeneratorPipe(kBpmParams) {}

// Transport, tap and nudge are actions on the running clock, not record fields:
// they read back as 0. The port mask is written by the editor as a whole record.
void BPMPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    BpmState* s = stateOf<BpmState>(ctx);
    switch (index) {
    case BPM_START:
    case BPM_CONTINUE:
    case BPM_STOP:
        if (value != 0) transportNow(ctx, s, index == BPM_START ? 0xFA : index == BPM_CONTINUE ? 0xFB : 0xFC);
        break;
    case BPM_TAP:
        if (value != 0 && s) tap(ctx, *s);
        break;
    case BPM_NUDGE_FASTER:
        // Both nudges share one field, so a 0 for either of them ends whichever is in force.
        if (s) s->nudge = value != 0 ? 1 : 0;
        break;
    case BPM_NUDGE_SLOWER:
        if (s) s->nudge = value != 0 ? 2 : 0;
        break;
    default:
        BasePipe::setParam(ctx, index, value);
        break;
    }
}

// A new tempo or beat length changes the clock period; starting or stopping
// begins a new beat.
void BPMPipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    BpmState* s = stateOf<BpmState>(ctx);
    if (!s) return;
    if (index == BPM_TEMPO || index == BPM_BEAT_DURATION)
        recomputePeriod(*s, *ctx.pipe);
    else if (index == BPM_STARTED && bpmGetStarted(before) != bpmGetStarted(*ctx.pipe))
        s->setPhase(0);
}

bool BPMPipe::process(const PipeContext& ctx, midi_event_t event) const {
    emitEvent(ctx, event);
    if (!ctx.state || !isActive(ctx)) return false;
    return clock(ctx, event);
}

bool BPMPipe::clock(const PipeContext& ctx, midi_event_t event) const {
    BpmState* s = stateOf<BpmState>(ctx);
    if (!s || !isActive(ctx)) return false;
    pipe_t& p = *ctx.pipe;
    if (isSourcePipe(p) && !(bpmGetPortMask(p) & (1u << eventCable(event)))) return false;
    if (isSystemCommon(event) && eventStatus(event) == 0xF2) {
        // A song position message restarts the interval, and the zero period makes a started pipe
        // send a clock on its next tick.
        s->setPhase(0);
        s->setPeriod(0);
        return false;
    }
    if (!isSingleByte(event)) return false;
    switch (eventStatus(event)) {
    case 0xFA:
    case 0xFB:
    case 0xFC:
        applyTransport(p, s, eventStatus(event));
        return true;
    default:
        return false;
    }
}

void BPMPipe::tick(const PipeContext& ctx, uint32_t time) const {
    BpmState* s = stateOf<BpmState>(ctx);
    if (!s || !isActive(ctx)) return;
    pipe_t& p = *ctx.pipe;
    unsigned elapsed = elapsedTicks(time);
    uint16_t newest = 0;
    if (ctx.host && s->taps.front(newest) && uint16_t(ctx.host->now() - newest) > TAP_TIMEOUT) s->taps.clear();

    if (!bpmGetStarted(p)) {
        if (s->countdown == 0) return;
        if (elapsed < s->countdown) {
            s->countdown -= elapsed;
            return;
        }
        // This sets the period to 0, so the code below sends the first clock in the same tick,
        // right after the Start.
        transportNow(ctx, s, 0xFA);
    }

    uint64_t period = effectivePeriod(*s);
    if (s->getPeriod() == 0) {
        recomputePeriod(*s, p);
        emitEvent(ctx, CLOCK_EVENT);
        return;
    }
    // The remainder is carried over, so rounding to whole ticks does not add up to drift. With a
    // period of 34133333 and one tick (524288) at a time, the first clock comes on the 66th tick
    // and leaves a phase of 469675. A long gap sends several clocks in a row.
    uint64_t e = (uint64_t(elapsed) << 19) + s->getPhase();
    while (e > period) {
        emitEvent(ctx, CLOCK_EVENT);
        e -= period;
    }
    s->setPhase(e);
}

// The actions fire on every mapped press, whatever was sent before.
bool BPMPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                           uint8_t value) const {
    if (!ctx.pipe) return false;
    int index = mappingParamIndex(word1);
    uint8_t kind = mappingKind(word1);
    switch (index) {
    case BPM_START:
    case BPM_CONTINUE:
    case BPM_STOP:
    case BPM_TAP:
        commitAlways(*this, ctx, index, mappedOnStrict(kind, value) ? 1 : 0);
        return true;
    case BPM_NUDGE_FASTER:
    case BPM_NUDGE_SLOWER:
        // Held while the control is down; the record does not change.
        setParam(ctx, index, mappedOn(kind, value) ? 1 : 0);
        return false;
    default:
        return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    }
}

const BPMPipe& BPMPipe::instance() {
    static const BPMPipe pipe;
    return pipe;
}

}  // namespace engine
