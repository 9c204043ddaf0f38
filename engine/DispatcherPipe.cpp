#include "engine/DispatcherPipe.h"

#include "engine/PipeFields.h"
#include "engine/TimedPipeSupport.h"

namespace engine {

using namespace timed;

namespace {

// Byte 3 shifted right arithmetically: bit 7 set when the oldest voice is stolen.
uint8_t surplusByte(const pipe_t& p) { return uint8_t(int8_t(p.bytes[3]) >> 3); }
bool stealing(const pipe_t& p) { return (surplusByte(p) & 0x80) != 0; }

void releaseAll(const PipeContext& ctx, ChannelAllocator& a) {
    unsigned n = a.count > 16 ? 16 : a.count;
    for (unsigned i = 0; i < n; ++i) emitEvent(ctx, noteOffEvent(a.voices[i].outChannel, a.voices[i].note));
    ChannelAllocator::reset(a);
}

midi_event_t withStatus(midi_event_t e, uint8_t status) { return eventWithByte(e, 1, status); }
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
            bool before = ascending ? (cur.note < prev.note) : (cur.note > prev.note || (cur.note == prev.note && item > order[j - 1]));
            if (!before) break;
            order[j] = order[j - 1];
            --j;
        }
        order[j] = item;
    }
    uint8_t channel = 0;
    for (unsigned k = 0; k < n; ++k) {
        while (channel < 16 && !(a.used & (1u << channel))) ++channel;
        if (channel >= 16) break;
        ChannelVoice& v = a.voices[order[k]];
        v.outChannel = channel++;
        emitEvent(ctx, makeEvent(0x09, uint8_t(0x90 | v.outChannel), v.note, v.velocity));
    }
}

void DispatcherPipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe) return;
    pipe_t& p = *ctx.pipe;
    ChannelAllocator* a = stateOf<ChannelAllocator>(ctx);
    switch (index) {
    case 0:
        if (a && ctx.transport && pipeIsActive(p) == (value != 0)) releaseAll(ctx, *a);
        pipeSetBypass(p, value != 0);
        break;
    case DP_ALGORITHM:
        dispatcherSetAlgorithm(p, value);
        break;
    case DP_SURPLUS:
        dispatcherSetSurplusChannel(p, int8_t(value));
        break;
    case DP_GRACE:
        dispatcherSetChordGracePeriod(p, uint16_t(value > 65535 ? 65535 : value < 1 ? 1 : value));
        break;
    default:
        if (index >= DP_CHANNEL_FIRST && index <= DP_CHANNEL_LAST) {
            uint16_t bit = uint16_t(1u << (index - DP_CHANNEL_FIRST));
            uint16_t mask = dispatcherGetChannelMask(p);
            uint16_t wanted = value != 0 ? uint16_t(mask | bit) : uint16_t(mask & ~bit);
            if (wanted == mask) return;
            dispatcherSetChannelMask(p, wanted);
            if (a && ctx.transport && pipeIsActive(p)) releaseAll(ctx, *a);
        }
        break;
    }
}

int DispatcherPipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    const pipe_t& p = *ctx.pipe;
    switch (index) {
    case 0:
        return pipeGetBypass(p) ? 1 : 0;
    case DP_ALGORITHM:
        return dispatcherGetAlgorithm(p);
    case DP_SURPLUS:
        return dispatcherGetSurplusChannel(p);
    case DP_GRACE:
        return dispatcherGetChordGracePeriod(p);
    default:
        if (index >= DP_CHANNEL_FIRST && index <= DP_CHANNEL_LAST)
            return (dispatcherGetChannelMask(p) >> (index - DP_CHANNEL_FIRST)) & 1;
        return 0;
    }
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
        uint8_t c = ChannelAllocator::allocate(*a, stolen, ctx.host->randomSource(), dispatcherGetChannelMask(p),
                                               algorithm, dispatcherGetChordGracePeriod(p), surplus, key,
                                               eventData2(event));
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
        for (; c != CA_NOT_FOUND; c = ChannelAllocator::release(*a, key, algorithm)) emitEvent(ctx, asNoteOff(event, c));
        return false;
    }
    case MK_START:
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
    if (a->grace > elapsed) {
        a->grace = uint16_t(a->grace - elapsed);
        return;
    }
    if (a->grace == 0) return;
    a->grace = 0;
    uint8_t algorithm = dispatcherGetAlgorithm(*ctx.pipe);
    if (algorithm == CA_CHORD_ASC || algorithm == CA_CHORD_DESC) sendChord(ctx, *a, algorithm == CA_CHORD_ASC);
}

bool DispatcherPipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                  uint32_t word1, uint8_t value) const {
    if (!ctx.pipe) return false;
    int index = mappingParamIndex(word1);
    switch (index) {
    case 0:
        return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    case DP_ALGORITHM:
        return commitParam(ctx, index, value / 22);
    case DP_SURPLUS:
        return commitParam(ctx, index, value * 2 / 15 - 1);
    case DP_GRACE:
        return commitParam(ctx, index, int(squareMap(value, 3121, 4)));
    default:
        if (index >= DP_CHANNEL_FIRST && index <= DP_CHANNEL_LAST)
            return commitParam(ctx, index, value >= 64 ? 1 : 0);
        return false;
    }
}

const DispatcherPipe& DispatcherPipe::instance() {
    static const DispatcherPipe pipe;
    return pipe;
}

}  // namespace engine
