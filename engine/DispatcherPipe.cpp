/*
 * Places incoming notes on a chosen set of output channels and records each placed voice, so that
 * its note-off and poly aftertouch can follow it there. process asks ChannelAllocator for a
 * channel at note-on and later finds the voice again by input channel and note. Chord notes wait
 * until the allocator reports the chord complete or tick has counted down the grace period;
 * sendChord then gives them their channels. Both paths share the ChannelAllocator reached through
 * the context, and parameter changes that would strand sounding voices end them.
 */
#include "engine/DispatcherPipe.h"

#include "engine/PipeFields.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

namespace {

// Byte 3 shifted right arithmetically: bit 7 set when the oldest voice is stolen.
uint8_t surplusByte(const pipe_t& p) { return uint8_t(int8_t(p.bytes[3]) >> 3); }
bool stealing(const pipe_t& p) { return (surplusByte(p) & 0x80) != 0; }

// The note-offs go out before the reset because they need the output channels stored in the
// voices.
void releaseAll(const PipeContext& ctx, ChannelAllocator& a) {
    unsigned n = a.count > 16 ? 16 : a.count;
    for (unsigned i = 0; i < n; ++i) emitEvent(ctx, noteOffEvent(a.voices[i].outChannel, a.voices[i].note));
    ChannelAllocator::reset(a);
}

midi_event_t withStatus(midi_event_t e, uint8_t status) { return eventWithByte(e, 1, status); }
// Clearing the low three bits of byte 0 turns code 0x09 into 0x08 and keeps the upper four bits;
// note and velocity stay as received.
midi_event_t asNoteOff(midi_event_t e, uint8_t channel) {
    return withStatus(eventWithByte(e, 0, uint8_t(eventByte(e, 0) & ~0x07)), uint8_t(0x80 | (channel & 0x0F)));
}

}  // namespace

void DispatcherPipe::sendChord(const PipeContext& ctx, ChannelAllocator& a, bool ascending) {
    unsigned n = a.count > 16 ? 16 : a.count;
    uint8_t order[16];
    for (unsigned i = 0; i < n; ++i) order[i] = uint8_t(i);
    // Insertion sort: by note, equal notes by allocation order (reversed when descending).
    for (unsigned i = 1; i < n; ++i) {
        uint8_t item = order[i];
        unsigned j = i;
        while (j > 0) {
            const ChannelVoice& prev = a.voices[order[j - 1]];
            const ChannelVoice& cur = a.voices[item];
            bool before = ascending ? (cur.note < prev.note)
                                    : (cur.note > prev.note || (cur.note == prev.note && item > order[j - 1]));
            if (!before) break;
            order[j] = order[j - 1];
            --j;
        }
        order[j] = item;
    }
    // Used channels are handed out in rising order for either sort: with channels 1, 2 and 4 used
    // and notes 64, 60, 67 ascending, 60 goes to 1, 64 to 2 and 67 to 4.
    uint8_t channel = 0;
    for (unsigned k = 0; k < n; ++k) {
        while (channel < 16 && !(a.used & (1u << channel))) ++channel;
        if (channel >= 16) break;
        ChannelVoice& v = a.voices[order[k]];
        v.outChannel = channel++;
        emitEvent(ctx, makeEvent(0x09, uint8_t(0x90 | v.outChannel), v.note, v.velocity));
    }
}

namespace {

using DispatcherChannels = MaskBitParams<dispatcherGetChannelMask, dispatcherSetChannelMask, DP_CHANNEL_FIRST>;

// The last function of a rule maps a byte to the parameter's range. Over 0-127, v / 22 gives 0-5,
// and v * 2 / 15 - 1 gives -1 (steal) for 0-7, channel 0 from 8 and channel 15 at 127.
const ParamRule kDispatcherParams[] = {
    {DP_ALGORITHM, paramGet<dispatcherGetAlgorithm>, paramSet<dispatcherSetAlgorithm>,
     [](const pipe_t&, uint8_t v) { return v / 22; }},
    {DP_SURPLUS, paramGet<dispatcherGetSurplusChannel>, paramSet<dispatcherSetSurplusChannel>,
     [](const pipe_t&, uint8_t v) { return v * 2 / 15 - 1; }},
    {DP_GRACE, paramGet<dispatcherGetChordGracePeriod>,
     [](pipe_t& p, int v) {
         // Clamping comes before the cast, which would wrap 65536 to 0, the value tick takes as no
         // chord pending.
         dispatcherSetChordGracePeriod(p, uint16_t(v > 65535 ? 65535 : v < 1 ? 1 : v));
     },
     [](const pipe_t&, uint8_t v) { return int(squareMap(v, 3121, 4)); }},
};

}  // namespace

DispatcherPipe::DispatcherPipe() : BasePipe(ParamTable(DispatcherChannels::rules, kDispatcherParams)) {}

// Bypass ends every voice the dispatcher placed.
void DispatcherPipe::setParam(const PipeContext& ctx, int index, int value) const {
    ChannelAllocator* a = stateOf<ChannelAllocator>(ctx);
    // The comparison holds only when the write really switches the pipe, so repeating the current
    // value leaves the voices sounding.
    if (index == 0 && ctx.pipe && a && ctx.transport && pipeIsActive(*ctx.pipe) == (value != 0)) releaseAll(ctx, *a);
    BasePipe::setParam(ctx, index, value);
}

// Another set of channels ends every voice placed on the old one.
void DispatcherPipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    ChannelAllocator* a = stateOf<ChannelAllocator>(ctx);
    if (index >= DP_CHANNEL_FIRST && index <= DP_CHANNEL_LAST && a && ctx.transport && pipeIsActive(*ctx.pipe) &&
        dispatcherGetChannelMask(*ctx.pipe) != dispatcherGetChannelMask(before))
        releaseAll(ctx, *a);
}

bool DispatcherPipe::process(const PipeContext& ctx, midi_event_t event) const {
    ChannelAllocator* a = stateOf<ChannelAllocator>(ctx);
    // Without a host there is no random source: pass, as the other timed types do.
    if (!a || !ctx.host || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    uint8_t algorithm = dispatcherGetAlgorithm(p);
    uint8_t surplus = surplusByte(p);
    uint16_t key = voiceKey(eventStatus(event) & 0x0F, eventData1(event));
    switch (eventKind(event)) {
    case MK_NOTE_ON: {
        uint16_t stolen = 0;
        uint8_t c =
            ChannelAllocator::allocate(*a, stolen, ctx.host->randomSource(), dispatcherGetChannelMask(p), algorithm,
                                       dispatcherGetChordGracePeriod(p), surplus, key, eventData2(event));
        // The stolen voice ends before the new note starts, as the new note may take over its
        // channel.
        if (voiceKeyValid(stolen)) emitEvent(ctx, noteOffEvent(voiceKeyChannel(stolen), voiceKeyNote(stolen)));
        if (c == CA_CHORD_COMPLETE)
            sendChord(ctx, *a, algorithm != CA_CHORD_DESC);
        else if (c < 16)
            emitEvent(ctx, withStatus(event, uint8_t(0x90 | c)));
        return false;
    }
    case MK_POLY_AFTERTOUCH: {
        uint16_t mask = ChannelAllocator::channelsOf(*a, key);
        if (mask == 0) {
            // An unplaced note's aftertouch goes to the surplus channel; when stealing there is no
            // such channel, so it is dropped.
            if (!stealing(p)) emitEvent(ctx, withStatus(event, uint8_t(0xA0 | (surplus & 0x0F))));
            return false;
        }
        for (uint8_t c = 0; c < 16; ++c)
            if (mask & (1u << c)) emitEvent(ctx, withStatus(event, uint8_t(0xA0 | c)));
        return false;
    }
    case MK_NOTE_OFF: {
        uint8_t c = ChannelAllocator::release(*a, key, algorithm);
        if (c == CA_NOT_FOUND) {
            emitEvent(ctx, stealing(p) ? event : asNoteOff(event, surplus));
            return false;
        }
        // One key can own several voices, for example after a repeated note-on, so release is
        // called until it finds no more.
        for (; c != CA_NOT_FOUND; c = ChannelAllocator::release(*a, key, algorithm))
            emitEvent(ctx, asNoteOff(event, c));
        return false;
    }
    case MK_START:
        // The placed voices stay recorded, so note-offs arriving after the start still reach their
        // channels.
        a->pointer = 0;
        a->direction = 1;
        a->grace = 0;
        break;
    default:
        if (isAllNotesOffEvent(event)) releaseAll(ctx, *a);
        break;
    }
    emitEvent(ctx, event);
    return false;
}

void DispatcherPipe::tick(const PipeContext& ctx, uint32_t time) const {
    ChannelAllocator* a = stateOf<ChannelAllocator>(ctx);
    if (!a || !ctx.pipe) return;
    unsigned elapsed = elapsedTicks(time);
    // The strict comparison keeps the countdown above 0: 5 less 2 leaves 3, while 5 elapsed ticks
    // fall through and send the chord.
    if (a->grace > elapsed) {
        a->grace = uint16_t(a->grace - elapsed);
        return;
    }
    if (a->grace == 0) return;
    a->grace = 0;
    // The algorithm is read at expiry, so a switch to a non-chord one during the countdown sends
    // nothing here.
    uint8_t algorithm = dispatcherGetAlgorithm(*ctx.pipe);
    if (algorithm == CA_CHORD_ASC || algorithm == CA_CHORD_DESC) sendChord(ctx, *a, algorithm == CA_CHORD_ASC);
}

const DispatcherPipe& DispatcherPipe::instance() {
    static const DispatcherPipe pipe;
    return pipe;
}

}  // namespace engine
