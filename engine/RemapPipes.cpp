/*
 * Implements the pipes that rewrite the note, channel or controller number of an event, or turn
 * one note into several. Settings live in the pipe record and held notes in the pipe state, both
 * reached through the context, so a single const instance serves all pipes of a type. Note,
 * channel, CC and transpose pipes decide in a static pass function whose result process emits;
 * harmonizer and scale remap emit for themselves. A change that alters where notes go must end the
 * notes already sounding, or their note-offs would miss them: setParam does this for bypass before
 * the record changes, paramWritten for the other parameters after.
 */
#include "engine/RemapPipes.h"

#include <cmath>

#include "engine/PipeFields.h"

namespace engine {

namespace {

// USB MIDI code index numbers 8, 9 and A are note-off, note-on and polyphonic pressure. They must
// be moved alike, or a note-off would not reach the note its note-on started.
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

// Stores one range byte and masks all four; true when the stored byte changed.
bool storeRangeByte(pipe_t& p, int index, int value, uint8_t mask) {
    // index counts from 1. The old byte is read through the mask, so stray high bits do not count
    // as a change: with mask 0x0F, writing 3 over 0x13 returns false.
    const uint8_t old = uint8_t(p.bytes[index - 1] & mask);
    p.bytes[index - 1] = uint8_t(value);
    // This also trims the byte just written: 300 is cut to 44 by the cast and stays 44 under mask
    // 0x7F.
    for (int i = 0; i < 4; ++i) p.bytes[i] &= mask;
    return p.bytes[index - 1] != old;
}

// Such a range moves nothing, yet values outside it are still dropped, see remapValue.
bool isIdentity(const RemapRange& r) { return r.inLow == r.outLow && r.inHigh == r.outHigh; }

// Parameters 1-4 of a range remap are range bytes 0-3: read through one mask,
// written through another that every write applies to all four.
template <uint8_t ReadMask, uint8_t WriteMask, int (*Map)(const pipe_t&, uint8_t)>
struct RangeParams {
    template <unsigned Byte>
    static constexpr ParamRule rule() {
        // Byte and the masks are template arguments, so the lambdas capture nothing. The write
        // passes Byte + 1 because storeRangeByte counts from 1.
        return {int(REMAP_PARAM_IN_LOW + Byte), [](const pipe_t& p) { return int(p.bytes[Byte] & ReadMask); },
                [](pipe_t& p, int v) { storeRangeByte(p, int(Byte + 1), v, WriteMask); }, Map};
    }
    static constexpr ParamRule rules[4] = {rule<0>(), rule<1>(), rule<2>(), rule<3>()};
};

// Note and controller numbers are mapped as they come; values above 127 say nothing.
int mapSevenBit(const pipe_t&, uint8_t v) { return v > 127 ? NOT_MAPPED : int(v); }
// Eight controller steps per channel: 0-7 give 0, 64 gives 8, 127 gives 15.
int mapChannel(const pipe_t&, uint8_t v) { return v >> 3; }

using NoteRemapParams = RangeParams<0x7F, 0x7F, mapSevenBit>;
using ChannelRemapParams = RangeParams<0x0F, 0x0F, mapChannel>;
using CCRemapParams = RangeParams<0xFF, 0x7F, mapSevenBit>;

// The stored byte of a range parameter changed (what a write can change besides
// is only the masking of the other bytes).
bool rangeByteChanged(const pipe_t& p, const pipe_t& before, int index, uint8_t mask) {
    // The current byte is compared unmasked because the write has already masked it; mask must
    // therefore be the pipe's write mask.
    return uint8_t(before.bytes[index - 1] & mask) != p.bytes[index - 1];
}

// The map centres a 7-bit value: 0 gives -64, 64 gives 0, 127 gives 63.
const ParamRule kTransposeParams[] = {
    {1, paramGet<transposeGetSemitones>, paramSet<transposeSetSemitones>,
     [](const pipe_t&, uint8_t v) { return int(v) - 64; }},
};

template <unsigned Interval>
constexpr ParamRule harmonizerIntervalRule() {
    // The byte holds a signed interval: 0xF4 reads as -12.
    return {int(HARM_PARAM_FIRST_INTERVAL + Interval), [](const pipe_t& p) { return int(int8_t(p.bytes[Interval])); },
            [](pipe_t& p, int v) { p.bytes[Interval] = uint8_t(v); },
            [](const pipe_t&, uint8_t v) { return int(v) - 64; }};
}

// Inversion shares bytes[8] with a flag in bit 0, which its write keeps: -3 with the flag set
// stores 0xFB. Its map spreads 0-127 over -16 to 16, with 64 giving 0.
const ParamRule kHarmonizerParams[] = {
    harmonizerIntervalRule<0>(),
    harmonizerIntervalRule<1>(),
    harmonizerIntervalRule<2>(),
    harmonizerIntervalRule<3>(),
    harmonizerIntervalRule<4>(),
    harmonizerIntervalRule<5>(),
    harmonizerIntervalRule<6>(),
    harmonizerIntervalRule<7>(),
    {HARM_PARAM_PLAY_ROOT, paramGet<harmonizerGetPlayRoot>, paramSet<harmonizerSetPlayRoot>, mapSwitch},
    {HARM_PARAM_INVERSION, paramGet<harmonizerGetInversion>,
     [](pipe_t& p, int v) { p.bytes[8] = uint8_t((v * 2) | (p.bytes[8] & 1)); },
     [](const pipe_t&, uint8_t v) { return (int(v) + 3) / 4 - 16; }},
};

// Scales 0-127 to the twelve steps 0-11: 64 gives 192 >> 5 = 6, and 127 gives 381 >> 5 = 11.
int mapScaleStep(const pipe_t&, uint8_t v) { return (v * 3) >> 5; }

template <unsigned Degree>
constexpr ParamRule scaleDegreeRule() {
    return {int(SCALE_PARAM_FIRST_DEGREE + Degree),
            [](const pipe_t& p) {
                uint8_t degrees[12];
                scaleRemapGetDegrees(p, degrees);
                return int(degrees[Degree]);
            },
            [](pipe_t& p, int v) {
                // A degree is written by unpacking all twelve, changing one and packing them
                // again, so the other eleven keep their values.
                uint8_t degrees[12];
                scaleRemapGetDegrees(p, degrees);
                // Keeps four bits, so 17 becomes 1; values 12 to 15 are not cut to the scale.
                degrees[Degree] = uint8_t(v & 0x0F);
                scaleRemapSetDegrees(p, degrees);
            },
            mapScaleStep};
}

const ParamRule kScaleRemapParams[] = {
    scaleDegreeRule<0>(),
    scaleDegreeRule<1>(),
    scaleDegreeRule<2>(),
    scaleDegreeRule<3>(),
    scaleDegreeRule<4>(),
    scaleDegreeRule<5>(),
    scaleDegreeRule<6>(),
    scaleDegreeRule<7>(),
    scaleDegreeRule<8>(),
    scaleDegreeRule<9>(),
    scaleDegreeRule<10>(),
    scaleDegreeRule<11>(),
    {SCALE_PARAM_BASE, paramGet<scaleRemapGetBase>, paramSet<scaleRemapSetBase>, mapScaleStep},
    {SCALE_PARAM_TRANSPOSE_TO_BASE, paramGet<scaleRemapGetTransposeToBase>, paramSet<scaleRemapSetTransposeToBase>,
     mapSwitch},
};

// remapRange with the identity taken as it is: the common case costs no float
// and no call.
__attribute__((always_inline)) inline bool remapValue(uint8_t& v, const RemapRange& r) {
    // The bounds may be stored in either order: 100 and 20 accept 20 to 100. v stays as it is, and
    // false tells the caller to drop the event.
    if (isIdentity(r)) {
        const uint8_t lo = r.inLow <= r.inHigh ? r.inLow : r.inHigh;
        const uint8_t hi = r.inLow <= r.inHigh ? r.inHigh : r.inLow;
        return v >= lo && v <= hi;
    }
    return remapRange(v, r.inLow, r.inHigh, r.outLow, r.outHigh);
}

}  // namespace

// ---- Note remap -----------------------------------------------------------

NoteRemapPipe::NoteRemapPipe() : BasePipe(NoteRemapParams::rules) {}

// Shared by all note remap pipes, so it must not hold anything that belongs to one pipe.
const NoteRemapPipe& NoteRemapPipe::instance() {
    static const NoteRemapPipe pipe;
    return pipe;
}

// Bypass ends the notes a real remap moved.
void NoteRemapPipe::setParam(const PipeContext& ctx, int index, int value) const {
    // Writing the bypass value already stored must not cut notes, and an identity range has moved
    // none, so neither case releases anything.
    if (index == 0 && ctx.pipe && !isIdentity(noteRemapGetRange(*ctx.pipe)) && pipeGetBypass(*ctx.pipe) != (value != 0))
        releaseHeldNotes(ctx);
    BasePipe::setParam(ctx, index, value);
}

void NoteRemapPipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    // Notes already sounding went out through the old range. If 60 was sent as 72 and the new
    // range gives 74, the note-off would end 74 and leave 72 hanging. A pipe that is not active
    // has moved nothing.
    if (rangeByteChanged(*ctx.pipe, before, index, 0x7F) && pipeIsActive(*ctx.pipe)) releaseHeldNotes(ctx);
}

bool NoteRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, NoteRemapPipe::pass(*ctx.pipe, ctx.state, e));
}

pass_t NoteRemapPipe::pass(const pipe_t& pipe, PipeState* state, midi_event_t e) {
    return passTracking(state, e, [&] {
        // Inactive pipes and other events pass unchanged, but still inside passTracking, which is
        // given the state and the event either way.
        if (!pipeIsActive(pipe) || !isNoteFamily(e)) return passOne(e);
        const RemapRange r = noteRemapGetRange(pipe);
        uint8_t note = eventData1(e);
        // Byte 2 of the packet is the first data byte, here the note number. A note outside the
        // input range is dropped.
        return remapValue(note, r) ? passOne(eventWithByte(e, 2, note)) : PASS_NONE;
    });
}

// ---- Channel remap --------------------------------------------------------

ChannelRemapPipe::ChannelRemapPipe() : BasePipe(ChannelRemapParams::rules) {}

const ChannelRemapPipe& ChannelRemapPipe::instance() {
    static const ChannelRemapPipe pipe;
    return pipe;
}

// Bypass ends the notes a real remap moved, on the channels they sound on.
void ChannelRemapPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    if (index == 0) {
        const RemapRange r = channelRemapGetRange(p);
        const bool bypassed = pipeGetBypass(p);
        if (!isIdentity(r) && bypassed != (value != 0)) {
            // Bypass is being switched off: the held notes went out unmapped.
            if (bypassed) {
                releaseHeldNotes(ctx);
            } else if (HeldNoteTable* table = heldNotes(ctx)) {
                // The held notes left on their mapped channels; bypass will not move them there.
                if (ctx.transport) {
                    // Collects the output channels as a bit set, so channels mapped to the same
                    // target are reset once: held channels 0 and 1 both mapped to 4 give 0x0010.
                    const uint16_t held = table->channelsHeld();
                    uint16_t targets = 0;
                    for (uint8_t c = 0; c < 16; ++c) {
                        uint8_t t = c;
                        // remapRange rewrites its argument, hence the copy in t. A held channel
                        // outside the range has no target, as its notes were dropped.
                        if ((held >> c) & 1 && remapRange(t, r.inLow, r.inHigh, r.outLow, r.outHigh))
                            targets = uint16_t(targets | (1u << (t & 0x0F)));
                    }
                    sendNotesReset(targets, ctx.transport);
                    // The notes have been ended, so they must not be counted as held any longer.
                    // Without a transport nothing was sent and the table stays.
                    table->clear();
                }
            }
        }
    }
    BasePipe::setParam(ctx, index, value);
}

void ChannelRemapPipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    if (rangeByteChanged(*ctx.pipe, before, index, 0x0F) && pipeIsActive(*ctx.pipe)) releaseHeldNotes(ctx);
}

bool ChannelRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, ChannelRemapPipe::pass(*ctx.pipe, ctx.state, e));
}

pass_t ChannelRemapPipe::pass(const pipe_t& pipe, PipeState* state, midi_event_t e) {
    return passTracking(state, e, [&] {
        // SysEx packets carry data bytes where a status would be: they have no channel.
        if (!pipeIsActive(pipe) || isSystemEvent(e) || isSysexEvent(e)) return passOne(e);
        uint8_t resetChannel = 0;
        // A reset reporting channel 0xFF names no single channel to map, so it passes unchanged; a
        // reset for one channel is remapped below like other events.
        if (isNotesResetEvent(e, &resetChannel) && resetChannel == 0xFF) return passOne(e);
        const RemapRange r = channelRemapGetRange(pipe);
        const uint8_t status = eventStatus(e);
        uint8_t channel = status & 0x0F;
        // Only the low nibble of the status changes: 0x93 mapped to channel 5 becomes 0x95.
        return remapValue(channel, r) ? passOne(eventWithByte(e, 1, uint8_t((status & 0xF0) | (channel & 0x0F))))
                                      : PASS_NONE;
    });
}

// ---- CC remap -------------------------------------------------------------

CCRemapPipe::CCRemapPipe() : BasePipe(CCRemapParams::rules) {}

const CCRemapPipe& CCRemapPipe::instance() {
    static const CCRemapPipe pipe;
    return pipe;
}

bool CCRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, CCRemapPipe::pass(*ctx.pipe, ctx.state, e));
}

// Touches control changes alone, so this pipe moves no notes and needs no release of its own when
// a setting changes.
pass_t CCRemapPipe::pass(const pipe_t& pipe, PipeState* state, midi_event_t e) {
    return passTracking(state, e, [&] {
        if (!pipeIsActive(pipe) || !isControlChange(e)) return passOne(e);
        const RemapRange r = ccRemapGetRange(pipe);
        uint8_t controller = eventData1(e);
        // The mask keeps the controller number a valid 7-bit data byte.
        return remapValue(controller, r) ? passOne(eventWithByte(e, 2, uint8_t(controller & 0x7F))) : PASS_NONE;
    });
}

// ---- Transpose ------------------------------------------------------------

TransposePipe::TransposePipe() : BasePipe(kTransposeParams) {}

const TransposePipe& TransposePipe::instance() {
    static const TransposePipe pipe;
    return pipe;
}

// Bypass ends the notes a real transposition moved.
void TransposePipe::setParam(const PipeContext& ctx, int index, int value) const {
    // A transposition of 0 has moved nothing, so its notes may go on sounding through a change of
    // bypass.
    if (index == 0 && ctx.pipe && transposeGetSemitones(*ctx.pipe) != 0 && activityChanges(*ctx.pipe, value))
        releaseHeldNotes(ctx);
    BasePipe::setParam(ctx, index, value);
}

void TransposePipe::paramWritten(const PipeContext& ctx, int, int, const pipe_t& before) const {
    // The whole record is compared, so writing the value it already has does not interrupt the
    // notes.
    if (*ctx.pipe != before && pipeIsActive(*ctx.pipe)) releaseHeldNotes(ctx);
}

bool TransposePipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, TransposePipe::pass(*ctx.pipe, ctx.state, e));
}

pass_t TransposePipe::pass(const pipe_t& pipe, PipeState* state, midi_event_t e) {
    return passTracking(state, e, [&] {
        if (!pipeIsActive(pipe) || !isNoteFamily(e)) return passOne(e);
        // Calculated as int so that overflow shows: 120 + 12 = 132 and 5 - 12 = -7 are dropped
        // instead of wrapping. The note-off is dropped by the same sum, so nothing hangs.
        const int note = int(eventData1(e)) + transposeGetSemitones(pipe);
        return note >= 0 && note <= 127 ? passOne(eventWithByte(e, 2, uint8_t(note))) : PASS_NONE;
    });
}

// ---- Harmonizer -----------------------------------------------------------

HarmonizerPipe::HarmonizerPipe() : BasePipe(kHarmonizerParams) {}

const HarmonizerPipe& HarmonizerPipe::instance() {
    static const HarmonizerPipe pipe;
    return pipe;
}

// Bypass ends the notes harmonized with any interval, keeping the table.
void HarmonizerPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (index == 0 && ctx.pipe && ctx.transport) {
        bool anyInterval = false;
        // bytes 0-7 are the intervals; when all are 0 the notes are not reset.
        for (int i = 0; i < 8; ++i) anyInterval = anyInterval || ctx.pipe->bytes[i] != 0;
        if (anyInterval && activityChanges(*ctx.pipe, value)) {
            // The harmonizer leaves the channel alone, so resetting the channels of the held
            // source notes also ends their added tones.
            if (const HeldNoteTable* table = heldNotes(ctx)) sendNotesReset(table->channelsHeld(), ctx.transport);
        }
    }
    BasePipe::setParam(ctx, index, value);
}

void HarmonizerPipe::paramWritten(const PipeContext& ctx, int, int, const pipe_t& before) const {
    if (*ctx.pipe != before && pipeIsActive(*ctx.pipe)) releaseHeldNotes(ctx);
}

bool HarmonizerPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    // Tracking comes before the bypass test, so notes that start while the pipe is bypassed are
    // known when it is switched on.
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, e);
    const pipe_t& p = *ctx.pipe;
    if (!pipeIsActive(p) || !isNoteFamily(e)) {
        emitEvent(ctx, e);
        return false;
    }
    int8_t intervals[8];
    harmonizerGetIntervals(p, intervals);
    const unsigned unique = harmonizerUniqueIntervals(intervals);
    // Room for the root and eight intervals.
    int tones[9];
    int g = 0;
    if (harmonizerGetPlayRoot(p)) tones[g++] = 0;
    for (unsigned i = 0; i < unique; ++i) tones[g++] = intervals[i];
    const int inversion = harmonizerGetInversion(p);
    const int note = eventData1(e);
    // With no root and no interval g is 0: the loop does not run, so i % g never divides by zero,
    // and the note is swallowed.
    for (int k = 0; k < g; ++k) {
        // Inversion rotates the chord and shifts what wraps by an octave. For note 60 and tones 0,
        // 4, 7, inversion 1 gives 64, 67, 72 and inversion -1 gives 55, 60, 64.
        const int i = inversion + k;
        int idx = i % g;
        // The remainder of a negative i is negative or 0 in C++; this brings the index back into
        // the array and makes the division below exact.
        if (idx < 0) idx += g;
        const int octave = (i - idx) / g;  // floor(i / g)
        const int tone = note + tones[idx] + 12 * octave;
        // Each tone is tested alone, so a chord at the edge of the range loses only the tones
        // beyond it.
        if (tone >= 0 && tone <= 127) emitEvent(ctx, eventWithByte(e, 2, uint8_t(tone)));
    }
    return false;
}

// ---- Scale remap ----------------------------------------------------------

ScaleRemapPipe::ScaleRemapPipe() : BasePipe(kScaleRemapParams) {}

const ScaleRemapPipe& ScaleRemapPipe::instance() {
    static const ScaleRemapPipe pipe;
    return pipe;
}

// Bypass ends every held note, keeping the table.
void ScaleRemapPipe::setParam(const PipeContext& ctx, int index, int value) const {
    // No test for an identity scale here: each real change of activity resets the channels with
    // held notes.
    if (index == 0 && ctx.pipe && ctx.transport && activityChanges(*ctx.pipe, value)) {
        if (const HeldNoteTable* table = heldNotes(ctx)) sendNotesReset(table->channelsHeld(), ctx.transport);
    }
    BasePipe::setParam(ctx, index, value);
}

// A degree ends the held notes when it moves; base and transposition always do.
void ScaleRemapPipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    bool release = true;
    if (index >= SCALE_PARAM_FIRST_DEGREE && index < SCALE_PARAM_BASE) {
        uint8_t was[12], now[12];
        scaleRemapGetDegrees(before, was);
        scaleRemapGetDegrees(*ctx.pipe, now);
        // index - 1 is the degree's place in the array, which relies on the first degree being
        // parameter 1.
        release = was[index - 1] != now[index - 1];
    }
    if (release && pipeIsActive(*ctx.pipe)) releaseHeldNotes(ctx);
}

bool ScaleRemapPipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    HeldNoteTable* table = heldNotes(ctx);
    // Must run before the shared-target count below, which expects the table to include the
    // present event.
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
        // The octave is counted from note 0 and the base added on top: note 64 with base 2 and
        // degree 4 at 4 gives 60 + 4 + 2 = 66.
        out = (n / 12) * 12 + degrees[n % 12] + base;
    } else {
        // Notes below the base have no degree and are dropped, which also keeps the index below
        // from going negative.
        if (n < base) return false;
        // Here degrees count from the base: note 64 with base 2 is degree 2 of its octave, and if
        // that maps to 2 the result is 60 + 2 + 2 = 64.
        out = ((n - base) / 12) * 12 + degrees[(n - base) % 12] + base;
    }
    // Note 127 with transposition, degree 7 at 7 and base 2 would give 129.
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
        // A note-on is already in the table and counts itself, so only more than 1 means the
        // target sounds; a note-off has already left it. With base 0 and degrees 0 and 1 both at
        // 0, holding 60 and 61 sounds 60 once, and only the last release sends the note-off.
        if (isNoteOn(e) ? count > 1 : count > 0) return false;
    }
    emitEvent(ctx, eventWithByte(e, 2, uint8_t(out)));
    return false;
}

}  // namespace engine
