#include "engine/RemapPipes.h"

#include <cmath>

#include "engine/PipeFields.h"

namespace engine {

namespace {

bool isNoteFamily(midi_event_t e) {
    const uint8_t cin = eventCin(e);
    return cin == 0x8 || cin == 0x9 || cin == 0xA;
}

// Activity after index 0 is set to value changes: active now and switching
// bypass on, or inactive now and switching it off.
bool activityChanges(const pipe_t& p, int value) {
    const bool active = pipeIsActive(p);
    return (active && value != 0) || (!active && value == 0);
}

// Parameters 1-4 of a range remap: the byte of that index.
int rangeByteParam(const PipeContext& ctx, int index, uint8_t mask) {
    if (index == 0) return pipeGetBypass(*ctx.pipe) ? 1 : 0;
    if (index < REMAP_PARAM_IN_LOW || index > REMAP_PARAM_OUT_HIGH) return 0;
    return ctx.pipe->bytes[index - 1] & mask;
}

// Stores one range byte and masks all four; true when the stored byte changed.
bool storeRangeByte(pipe_t& p, int index, int value, uint8_t mask) {
    const uint8_t old = uint8_t(p.bytes[index - 1] & mask);
    p.bytes[index - 1] = uint8_t(value);
    for (int i = 0; i < 4; ++i) p.bytes[i] &= mask;
    return p.bytes[index - 1] != old;
}

bool isIdentity(const RemapRange& r) { return r.inLow == r.outLow && r.inHigh == r.outHigh; }

// remapRange with the identity taken as it is: the common case costs no float.
bool remapValue(uint8_t& v, const RemapRange& r) {
    if (isIdentity(r)) {
        const uint8_t lo = r.inLow <= r.inHigh ? r.inLow : r.inHigh;
        const uint8_t hi = r.inLow <= r.inHigh ? r.inHigh : r.inLow;
        return v >= lo && v <= hi;
    }
    return remapRange(v, r.inLow, r.inHigh, r.outLow, r.outHigh);
}

}  // namespace

// ---- Note remap -----------------------------------------------------------

const NoteRemapPipe& NoteRemapPipe::instance() {
    static const NoteRemapPipe pipe;
    return pipe;
}

void NoteRemapPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) {
        if (!isIdentity(noteRemapGetRange(p)) && pipeGetBypass(p) != (value != 0)) releaseHeldNotes(ctx);
        setBypass(ctx, value);
    } else if (index >= REMAP_PARAM_IN_LOW && index <= REMAP_PARAM_OUT_HIGH) {
        if (storeRangeByte(p, index, value, 0x7F) && pipeIsActive(p)) releaseHeldNotes(ctx);
    }
}

int NoteRemapPipe::getParam(const PipeContext& ctx, int index) const {
    return ctx.pipe ? rangeByteParam(ctx, index, 0x7F) : 0;
}

bool NoteRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, e);
    if (!pipeIsActive(*ctx.pipe) || !isNoteFamily(e)) {
        emitEvent(ctx, e);
        return false;
    }
    const RemapRange r = noteRemapGetRange(*ctx.pipe);
    uint8_t note = eventData1(e);
    if (remapValue(note, r)) emitEvent(ctx, eventWithByte(e, 2, note));
    return false;
}

bool NoteRemapPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                 uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index > REMAP_PARAM_OUT_HIGH || value > 127) return false;
    return commitParam(ctx, index, value);
}

// ---- Channel remap --------------------------------------------------------

const ChannelRemapPipe& ChannelRemapPipe::instance() {
    static const ChannelRemapPipe pipe;
    return pipe;
}

void ChannelRemapPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) {
        const RemapRange r = channelRemapGetRange(p);
        const bool bypassed = pipeGetBypass(p);
        if (!isIdentity(r) && bypassed != (value != 0)) {
            if (bypassed) {
                releaseHeldNotes(ctx);
            } else if (HeldNoteTable* table = heldNotes(ctx)) {
                // The held notes left on their mapped channels; bypass will not move them there.
                if (ctx.transport) {
                    const uint16_t held = table->channelsHeld();
                    uint16_t targets = 0;
                    for (uint8_t c = 0; c < 16; ++c) {
                        uint8_t t = c;
                        if ((held >> c) & 1 && remapRange(t, r.inLow, r.inHigh, r.outLow, r.outHigh))
                            targets = uint16_t(targets | (1u << (t & 0x0F)));
                    }
                    sendNotesReset(targets, ctx.transport);
                    table->clear();
                }
            }
        }
        setBypass(ctx, value);
    } else if (index >= REMAP_PARAM_IN_LOW && index <= REMAP_PARAM_OUT_HIGH) {
        if (storeRangeByte(p, index, value, 0x0F) && pipeIsActive(p)) releaseHeldNotes(ctx);
    }
}

int ChannelRemapPipe::getParam(const PipeContext& ctx, int index) const {
    return ctx.pipe ? rangeByteParam(ctx, index, 0x0F) : 0;
}

bool ChannelRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, e);
    // SysEx packets carry data bytes where a status would be: they have no channel.
    if (!pipeIsActive(*ctx.pipe) || isSystemEvent(e) || isSysexEvent(e)) {
        emitEvent(ctx, e);
        return false;
    }
    uint8_t resetChannel = 0;
    if (isNotesResetEvent(e, &resetChannel) && resetChannel == 0xFF) {
        emitEvent(ctx, e);
        return false;
    }
    const RemapRange r = channelRemapGetRange(*ctx.pipe);
    const uint8_t status = eventStatus(e);
    uint8_t channel = status & 0x0F;
    if (remapValue(channel, r))
        emitEvent(ctx, eventWithByte(e, 1, uint8_t((status & 0xF0) | (channel & 0x0F))));
    return false;
}

bool ChannelRemapPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                    uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index > REMAP_PARAM_OUT_HIGH) return false;
    return commitParam(ctx, index, value >> 3);
}

// ---- CC remap -------------------------------------------------------------

const CCRemapPipe& CCRemapPipe::instance() {
    static const CCRemapPipe pipe;
    return pipe;
}

void CCRemapPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    if (index == 0) setBypass(ctx, value);
    else if (index >= REMAP_PARAM_IN_LOW && index <= REMAP_PARAM_OUT_HIGH) storeRangeByte(*ctx.pipe, index, value, 0x7F);
}

int CCRemapPipe::getParam(const PipeContext& ctx, int index) const {
    return ctx.pipe ? rangeByteParam(ctx, index, 0xFF) : 0;
}

bool CCRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, e);
    if (!pipeIsActive(*ctx.pipe) || !isControlChange(e)) {
        emitEvent(ctx, e);
        return false;
    }
    const RemapRange r = ccRemapGetRange(*ctx.pipe);
    uint8_t controller = eventData1(e);
    if (remapValue(controller, r))
        emitEvent(ctx, eventWithByte(e, 2, uint8_t(controller & 0x7F)));
    return false;
}

bool CCRemapPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                               uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index > REMAP_PARAM_OUT_HIGH || value > 127) return false;
    return commitParam(ctx, index, value);
}

// ---- Transpose ------------------------------------------------------------

const TransposePipe& TransposePipe::instance() {
    static const TransposePipe pipe;
    return pipe;
}

void TransposePipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) {
        if (transposeGetSemitones(p) != 0 && activityChanges(p, value)) releaseHeldNotes(ctx);
        setBypass(ctx, value);
    } else if (index == 1) {
        if (int8_t(value) == transposeGetSemitones(p)) return;
        transposeSetSemitones(p, int8_t(value));
        if (pipeIsActive(p)) releaseHeldNotes(ctx);
    }
}

int TransposePipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    if (index == 0) return getBypass(ctx);
    return index == 1 ? transposeGetSemitones(*ctx.pipe) : 0;
}

bool TransposePipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, e);
    if (!pipeIsActive(*ctx.pipe) || !isNoteFamily(e)) {
        emitEvent(ctx, e);
        return false;
    }
    const int note = int(eventData1(e)) + transposeGetSemitones(*ctx.pipe);
    if (note >= 0 && note <= 127) emitEvent(ctx, eventWithByte(e, 2, uint8_t(note)));
    return false;
}

bool TransposePipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                 uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index != 1) return false;
    return commitParam(ctx, 1, int(value) - 64);
}

// ---- Harmonizer -----------------------------------------------------------

const HarmonizerPipe& HarmonizerPipe::instance() {
    static const HarmonizerPipe pipe;
    return pipe;
}

void HarmonizerPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) {
        bool anyInterval = false;
        for (int i = 0; i < 8; ++i) anyInterval = anyInterval || p.bytes[i] != 0;
        if (anyInterval && activityChanges(p, value) && ctx.transport) {
            if (const HeldNoteTable* table = heldNotes(ctx)) sendNotesReset(table->channelsHeld(), ctx.transport);
        }
        setBypass(ctx, value);
        return;
    }
    if (index < HARM_PARAM_FIRST_INTERVAL || index > HARM_PARAM_INVERSION) return;
    const pipe_t before = p;
    if (index < HARM_PARAM_PLAY_ROOT) p.bytes[index - 1] = uint8_t(value);
    else if (index == HARM_PARAM_PLAY_ROOT) harmonizerSetPlayRoot(p, value != 0);
    else p.bytes[8] = uint8_t((value * 2) | (p.bytes[8] & 1));
    if (p != before && pipeIsActive(p)) releaseHeldNotes(ctx);
}

int HarmonizerPipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    const pipe_t& p = *ctx.pipe;
    if (index == 0) return getBypass(ctx);
    if (index >= HARM_PARAM_FIRST_INTERVAL && index < HARM_PARAM_PLAY_ROOT) return int8_t(p.bytes[index - 1]);
    if (index == HARM_PARAM_PLAY_ROOT) return harmonizerGetPlayRoot(p) ? 1 : 0;
    if (index == HARM_PARAM_INVERSION) return harmonizerGetInversion(p);
    return 0;
}

bool HarmonizerPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, e);
    const pipe_t& p = *ctx.pipe;
    if (!pipeIsActive(p) || !isNoteFamily(e)) {
        emitEvent(ctx, e);
        return false;
    }
    int8_t intervals[8];
    harmonizerGetIntervals(p, intervals);
    const unsigned unique = harmonizerUniqueIntervals(intervals);
    int tones[9];
    int g = 0;
    if (harmonizerGetPlayRoot(p)) tones[g++] = 0;
    for (unsigned i = 0; i < unique; ++i) tones[g++] = intervals[i];
    const int inversion = harmonizerGetInversion(p);
    const int note = eventData1(e);
    for (int k = 0; k < g; ++k) {
        const int i = inversion + k;
        int idx = i % g;
        if (idx < 0) idx += g;
        const int octave = (i - idx) / g;  // floor(i / g)
        const int tone = note + tones[idx] + 12 * octave;
        if (tone >= 0 && tone <= 127) emitEvent(ctx, eventWithByte(e, 2, uint8_t(tone)));
    }
    return false;
}

bool HarmonizerPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                  uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index < HARM_PARAM_PLAY_ROOT) return commitParam(ctx, index, int(value) - 64);
    if (index == HARM_PARAM_PLAY_ROOT) return commitParam(ctx, index, value >= 64 ? 1 : 0);
    if (index == HARM_PARAM_INVERSION) return commitParam(ctx, index, (int(value) + 3) / 4 - 16);
    return false;
}

// ---- Scale remap ----------------------------------------------------------

const ScaleRemapPipe& ScaleRemapPipe::instance() {
    static const ScaleRemapPipe pipe;
    return pipe;
}

void ScaleRemapPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) {
        if (activityChanges(p, value) && ctx.transport) {
            if (const HeldNoteTable* table = heldNotes(ctx)) sendNotesReset(table->channelsHeld(), ctx.transport);
        }
        setBypass(ctx, value);
        return;
    }
    bool release = false;
    if (index >= SCALE_PARAM_FIRST_DEGREE && index < SCALE_PARAM_BASE) {
        uint8_t degrees[12];
        scaleRemapGetDegrees(p, degrees);
        const uint8_t old = degrees[index - 1];
        degrees[index - 1] = uint8_t(value & 0x0F);
        scaleRemapSetDegrees(p, degrees);
        release = old != degrees[index - 1];
    } else if (index == SCALE_PARAM_BASE) {
        scaleRemapSetBase(p, uint8_t(value));
        release = true;
    } else if (index == SCALE_PARAM_TRANSPOSE_TO_BASE) {
        scaleRemapSetTransposeToBase(p, value != 0);
        release = true;
    }
    if (release && pipeIsActive(p)) releaseHeldNotes(ctx);
}

int ScaleRemapPipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    const pipe_t& p = *ctx.pipe;
    if (index == 0) return getBypass(ctx);
    if (index >= SCALE_PARAM_FIRST_DEGREE && index < SCALE_PARAM_BASE) {
        uint8_t degrees[12];
        scaleRemapGetDegrees(p, degrees);
        return degrees[index - 1];
    }
    if (index == SCALE_PARAM_BASE) return scaleRemapGetBase(p);
    if (index == SCALE_PARAM_TRANSPOSE_TO_BASE) return scaleRemapGetTransposeToBase(p) ? 1 : 0;
    return 0;
}

bool ScaleRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    HeldNoteTable* table = heldNotes(ctx);
    if (table) trackHeldNote(*table, e);
    const pipe_t& p = *ctx.pipe;
    if (!pipeIsActive(p) || !isNoteFamily(e)) {
        emitEvent(ctx, e);
        return false;
    }
    uint8_t degrees[12];
    scaleRemapGetDegrees(p, degrees);
    const int n = eventData1(e);
    const int base = scaleRemapGetBase(p);
    int out;
    if (scaleRemapGetTransposeToBase(p)) {
        out = (n / 12) * 12 + degrees[n % 12] + base;
    } else {
        if (n < base) return false;
        out = ((n - base) / 12) * 12 + degrees[(n - base) % 12] + base;
    }
    if (out > 127) return false;
    // Several held source notes may share one target: it sounds once and ends
    // with the last of them.
    if (table && eventCin(e) != 0xA) {
        const uint8_t channel = eventStatus(e) & 0x0F;
        const int octave = (n / 12) * 12;
        const uint8_t degree = degrees[n % 12];
        int count = 0;
        for (int i = 0; i < 12; ++i)
            if (degrees[i] == degree && octave + i <= 127 && table->isHeld(uint8_t(octave + i), channel)) ++count;
        if (isNoteOn(e) ? count > 1 : count > 0) return false;
    }
    emitEvent(ctx, eventWithByte(e, 2, uint8_t(out)));
    return false;
}

bool ScaleRemapPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                  uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    if (index >= SCALE_PARAM_FIRST_DEGREE && index <= SCALE_PARAM_BASE) return commitParam(ctx, index, (value * 3) >> 5);
    if (index == SCALE_PARAM_TRANSPOSE_TO_BASE) return commitParam(ctx, index, value >= 64 ? 1 : 0);
    return false;
}

}  // namespace engine
