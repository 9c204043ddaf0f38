/*
 * Supplies the parameter handling that processors inherit, and free helpers for held notes, range
 * mapping and curve fitting. A mapped value is turned into a parameter value by its rule, compared
 * with the current one, and committed through the image when there is one; a direct edit goes
 * straight to the rule's setter. After a setter has run, paramWritten lets the derived type react.
 * The processors keep no per-pipe data, which comes in with the context on each call.
 */
#include "engine/BasePipe.h"

#include <cmath>

#include "engine/MidiPipes.h"

namespace engine {

void BasePipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    if (index == 0) {
        // Bypass returns here without reaching paramWritten, so a type that must react to it has
        // to override setParam.
        setBypass(ctx, value);
        return;
    }
    const ParamRule* rule = params_.find(index);
    if (!rule) return;
    // The copy must be taken before the setter runs: paramWritten compares it with the new record
    // to see what really changed.
    const pipe_t before = *ctx.pipe;
    rule->set(*ctx.pipe, value);
    paramWritten(ctx, index, value, before);
}

int BasePipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    if (index == 0) return getBypass(ctx);
    const ParamRule* rule = params_.find(index);
    return rule ? rule->get(*ctx.pipe) : 0;
}

bool BasePipe::applyMapping(const PipeContext& ctx, PipesBuilder*, uint16_t, uint32_t, uint32_t word1,
                            uint8_t value) const {
    if (!ctx.pipe) return false;
    const int index = mappingParamIndex(word1);
    if (index == 0) return commitParam(ctx, 0, value >= 64 ? 1 : 0);
    const ParamRule* rule = params_.find(index);
    if (!rule || !rule->map) return false;
    const int mapped = rule->map(*ctx.pipe, value);
    // NOT_MAPPED is tested first, so that it is never committed as a value.
    return mapped != NOT_MAPPED && commitParam(ctx, index, mapped);
}

void BasePipe::paramWritten(const PipeContext&, int, int, const pipe_t&) const {}

void BasePipe::tick(const PipeContext&, uint32_t) const {}

void BasePipe::setBypass(const PipeContext& ctx, int value) { pipeSetBypass(*ctx.pipe, value != 0); }

int BasePipe::getBypass(const PipeContext& ctx) { return pipeGetBypass(*ctx.pipe) ? 1 : 0; }

bool BasePipe::commitParam(const PipeContext& ctx, int index, int value) const {
    // The comparison uses the value as asked for, before the setter clamps or masks it. A true
    // answer therefore means that the value was handed on, not that it was stored unaltered.
    if (!ctx.pipe || getParam(ctx, index) == value) return false;
    // The mapping table hands in the image the pipe lives in.
    if (ctx.image)
        ctx.image->setPipeParam(ctx, index, value);
    else
        setParam(ctx, index, value);
    return true;
}

const NullPipe& NullPipe::instance() {
    static const NullPipe pipe;
    return pipe;
}
void NullPipe::setParam(const PipeContext&, int, int) const {}
int NullPipe::getParam(const PipeContext&, int) const { return 0; }
// Passes r through untouched, so passTracking can compute its answer first and still release the
// notes last.
pass_t releaseHeldThen(HeldNoteTable& table, midi_event_t e, pass_t r) {
    trackHeldNote(table, e);
    return r;
}

bool NullPipe::process(const PipeContext&, midi_event_t) const { return false; }
bool NullPipe::applyMapping(const PipeContext&, PipesBuilder*, uint16_t, uint32_t, uint32_t, uint8_t) const {
    return false;
}
void NullPipe::tick(const PipeContext&, uint32_t) const {}

void sendHeldNoteOffs(IMidiEventTransport* transport, uint8_t cable, uint8_t channel, const HeldNoteTable& table) {
    if (!transport || (channel >= 16 && channel < 128)) return;
    // The first byte of the event word carries the cable in its high half and the note-off code 8
    // in its low half.
    const uint8_t cin = uint8_t((cable & 0x0F) << 4 | 0x08);
    if (channel & 0x80) {
        for (auto it = table.begin(); it != table.end(); ++it)
            transport->send(makeEvent(cin, uint8_t(0x80 | it.channel()), it.note(), 0));
        return;
    }
    for (uint8_t note = 0; note < 128; ++note)
        if (table.isHeld(note, channel)) transport->send(makeEvent(cin, uint8_t(0x80 | channel), note, 0));
}

void sendNotesReset(uint16_t channelMask, IMidiEventTransport* transport) {
    if (!transport) return;
    for (uint8_t ch = 0; ch < 16; ++ch)
        if (channelMask & (1u << ch)) transport->send(notesResetEvent(ch));
}

void sendNotesResetAll(IMidiEventTransport* transport) {
    if (transport) transport->send(makeEvent(0x00, 0x80, 0x00, 0x01));
}

void releaseHeldNotes(const PipeContext& ctx) {
    HeldNoteTable* table = heldNotes(ctx);
    // Without a transport the table is kept, because emptying it would forget notes that were not
    // released.
    if (!table || !ctx.transport) return;
    sendNotesReset(table->channelsHeld(), ctx.transport);
    table->clear();
}

bool remapRange(uint8_t& v, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh) {
    const uint8_t lo = inLow <= inHigh ? inLow : inHigh;
    const uint8_t hi = inLow <= inHigh ? inHigh : inLow;
    if (v < lo || v > hi) return false;
    // Equal input bounds would divide by zero below, so a single-value range goes to outLow.
    if (inLow == inHigh || outLow == outHigh) {
        v = outLow;
        return true;
    }
    // The same range out as in gives every value back (the float path rounds to it too).
    if (inLow == outLow && inHigh == outHigh) return true;
    // Using the bounds in their given order makes a reversed range run backwards. For 80 in 100..0
    // onto 0..50, t is (80 - 100) / (0 - 100) = 0.2 and the result is 10.
    const float t = float(int(v) - int(inLow)) / float(int(inHigh) - int(inLow));
    v = uint8_t(std::lroundf(t * float(int(outHigh) - int(outLow)) + float(outLow)));
    return true;
}

// Solves for the one parabola through three points whose x values are fixed and distinct, so the
// divisor is never 0. Bands of 24, 60 and 96 give a = 0, b = 1 and c = 0, the line y = x. Whoever
// changes a band must invalidate the cache first, or the old curve stays in use.
void fitEqualizerCurve(EqualizerCurveCache& cache, uint8_t low, uint8_t middle, uint8_t high) {
    if (cache.valid()) return;
    const float x1 = 24.0f, x2 = 60.0f, x3 = 96.0f;
    const float y1 = low, y2 = middle, y3 = high;
    const float d = 1.0f / ((x1 - x3) * (x1 - x2) * (x2 - x3));
    const float a = ((y1 - y3) * x2 + (y2 - y1) * x3 + (y3 - y2) * x1) * d;
    const float b = ((y1 - y2) * x3 * x3 + (y2 - y3) * x1 * x1 + (y3 - y1) * x2 * x2) * d;
    const float c = (x2 * x2 * (x3 * y1 - x1 * y3) + (x1 * x1 * y3 - x3 * x3 * y1) * x2 + x3 * x1 * (x3 - x1) * y2) * d;
    cache.set(a, b, c);
}

}  // namespace engine
