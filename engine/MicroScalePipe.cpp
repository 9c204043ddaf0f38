#include "engine/MicroScalePipe.h"

#include <cmath>

#include "engine/PipeFields.h"
#include "engine/TimedPipeSupport.h"
#include "engine/Tuning.h"

namespace engine {

using namespace timed;

namespace {

uint8_t noteOn(const MicroScaleState& s, uint8_t channel) { return uint8_t(s.channelWords[channel & 0x0F] >> 16); }

// Every voice ends and its channel goes back to the centre of its bend.
void releaseAll(const PipeContext& ctx, MicroScaleState& s, bool bendFirst) {
    unsigned n = s.voices.count > 16 ? 16 : s.voices.count;
    for (unsigned i = 0; i < n; ++i) {
        uint8_t c = s.voices.voices[i].outChannel & 0x0F;
        midi_event_t off = makeEvent(0x08, uint8_t(0x80 | c), noteOn(s, c), 0);
        midi_event_t bend = pitchBendEvent(c, PITCH_BEND_CENTRE);
        emitEvent(ctx, bendFirst ? bend : off);
        emitEvent(ctx, bendFirst ? off : bend);
    }
    ChannelAllocator::reset(s.voices);
    for (uint32_t& w : s.channelWords) w = 0;
    s.baseFrequency = 0;
    s.frequencyValid = 0;
}

// The sounding frequency of note relative to the base note and frequency.
float noteFrequency(MicroScaleState& s, const pipe_t& p, const MicroTuningTable& table, uint8_t note) {
    float cents = scaleCents(table, note, microScaleGetBaseNote(p));
    if (!s.frequencyValid) {
        s.baseFrequency = ieeeBitsToFloat(pipeDword(p, 4));
        s.frequencyValid = 1;
    }
    return float(std::pow(2.0, double(cents) * (1.0 / 1200.0)) * double(s.baseFrequency));
}

}  // namespace

void MicroScalePipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe || getParam(ctx, index) == value) return;
    pipe_t& p = *ctx.pipe;
    MicroScaleState* s = stateOf<MicroScaleState>(ctx);
    bool active = pipeIsActive(p);
    if (index == 0) {
        if (s && ctx.transport && active == (value != 0)) releaseAll(ctx, *s, false);
        pipeSetBypass(p, value != 0);
        return;
    }
    switch (index) {
    case MS_TUNING:
        microScaleSetScale(p, uint8_t(value));
        break;
    case MS_DEPTH:
        p.bytes[3] = uint8_t(value) == 0 ? 0 : uint8_t(value - 1);
        break;
    case MS_BASE_NOTE:
        microScaleSetBaseNote(p, uint8_t(value));
        break;
    case MS_BASE_FREQUENCY:
        microScaleSetBaseFrequencyBits(p, uint32_t(value));
        break;
    case MS_ALWAYS_BEND:
        microScaleSetAlwaysSendPitchBend(p, value != 0);
        return;
    default:
        if (index < MS_CHANNEL_FIRST || index > MS_CHANNEL_LAST) return;
        {
            uint16_t bit = uint16_t(1u << (index - MS_CHANNEL_FIRST));
            uint16_t mask = microScaleGetChannelMask(p);
            microScaleSetChannelMask(p, value != 0 ? uint16_t(mask | bit) : uint16_t(mask & ~bit));
        }
        break;
    }
    if (s && ctx.transport && active) releaseAll(ctx, *s, false);
    if (s && index == MS_BASE_FREQUENCY) s->frequencyValid = 0;
}

int MicroScalePipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe) return 0;
    const pipe_t& p = *ctx.pipe;
    switch (index) {
    case 0:
        return pipeGetBypass(p) ? 1 : 0;
    case MS_TUNING:
        return microScaleGetScale(p);
    case MS_DEPTH:
        return (p.bytes[3] + 1) & 0xFF;
    case MS_BASE_NOTE:
        return microScaleGetBaseNote(p);
    case MS_BASE_FREQUENCY:
        return int(microScaleGetBaseFrequencyBits(p));
    case MS_ALWAYS_BEND:
        return microScaleGetAlwaysSendPitchBend(p) ? 1 : 0;
    default:
        if (index < MS_CHANNEL_FIRST || index > MS_CHANNEL_LAST) return 0;
        return (microScaleGetChannelMask(p) >> (index - MS_CHANNEL_FIRST)) & 1;
    }
}

bool MicroScalePipe::process(const PipeContext& ctx, midi_event_t event) const {
    MicroScaleState* s = stateOf<MicroScaleState>(ctx);
    if (!s || !ctx.host || !isActive(ctx)) {
        emitEvent(ctx, event);
        return false;
    }
    const pipe_t& p = *ctx.pipe;
    uint8_t note = eventData1(event) & 0x7F, ch = eventStatus(event) & 0x0F;
    uint16_t key = voiceKey(ch, note);
    switch (eventKind(event)) {
    case MK_NOTE_ON: {
        const MicroTuningTable* table = ctx.host->microtuning(microScaleGetScale(p));
        if (!table || table->stepCount() == 0) break;
        float target = noteFrequency(*s, p, *table, note);
        // A tuning or base frequency that yields no real pitch leaves the note as it is.
        if (!(target > 0.0f) || !std::isfinite(target)) break;
        uint16_t stolen = 0;
        uint8_t c = ChannelAllocator::allocate(s->voices, stolen, ctx.host->randomSource(),
                                               microScaleGetChannelMask(p), CA_ROUND_ROBIN, 1, 0x80, key,
                                               eventData2(event));
        if (voiceKeyValid(stolen)) {
            uint8_t sc = voiceKeyChannel(stolen);
            emitEvent(ctx, makeEvent(0x08, uint8_t(0x80 | sc), noteOn(*s, sc), 0));
        }
        if (c >= 16) return false;
        uint8_t depth = uint8_t(p.bytes[3] + 1);
        uint8_t m = 0;
        uint16_t bend = 0;
        if (depth != 0) {
            m = uint8_t((std::lround(12.0f * pipesLog2(target / 440.0f)) + 69) & 0x7F);
            float equal = 440.0f * std::pow(2.0f, float(int(m) - 69) / 12.0f);
            bend = uint16_t((std::lround(pipesLog2(target / equal) * (8192.0f / float(depth)) * 12.0f) + 8192) &
                            0x3FFF);
        }
        uint16_t previous = uint16_t(s->channelWords[c]);
        s->channelWords[c] = uint32_t(bend) | uint32_t(m) << 16;
        if (microScaleGetAlwaysSendPitchBend(p) || bend != previous) emitEvent(ctx, pitchBendEvent(c, bend));
        emitEvent(ctx, eventWithByte(eventWithByte(event, 1, uint8_t(0x90 | c)), 2, m));
        return false;
    }
    case MK_NOTE_OFF: {
        uint8_t c = ChannelAllocator::release(s->voices, key, CA_ROUND_ROBIN);
        if (c == CA_NOT_FOUND) break;
        // One note-off ends every voice of its key.
        for (; c != CA_NOT_FOUND; c = ChannelAllocator::release(s->voices, key, CA_ROUND_ROBIN))
            emitEvent(ctx, eventWithByte(eventWithByte(event, 1, uint8_t(0x80 | c)), 2, noteOn(*s, c)));
        return false;
    }
    case MK_POLY_AFTERTOUCH: {
        uint16_t mask = ChannelAllocator::channelsOf(s->voices, key);
        for (uint8_t c = 0; c < 16; ++c)
            if (mask & (1u << c)) emitEvent(ctx, eventWithByte(eventWithByte(event, 1, uint8_t(0xA0 | c)), 2, noteOn(*s, c)));
        return false;
    }
    case MK_PITCH_BEND:
        return false;  // the pipe owns the bend of its channels
    default:
        if (isAllNotesOffEvent(event)) releaseAll(ctx, *s, true);
        break;
    }
    emitEvent(ctx, event);
    return false;
}

bool MicroScalePipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                  uint32_t word1, uint8_t value) const {
    if (!ctx.pipe) return false;
    int index = mappingParamIndex(word1);
    switch (index) {
    case 0:
        return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    case MS_TUNING:
        return commitParam(ctx, index, value >> 4);
    case MS_DEPTH:
        return commitParam(ctx, index, value >> 1);
    case MS_BASE_NOTE:
        return commitParam(ctx, index, value & 0x7F);
    case MS_BASE_FREQUENCY:
        return commitParam(ctx, index, int(floatToIeeeBits(float(value) * 7.874016f)));
    case MS_ALWAYS_BEND:
        return commitParam(ctx, index, value >= 64 ? 1 : 0);
    default:
        if (index < MS_CHANNEL_FIRST || index > MS_CHANNEL_LAST) return false;
        return commitParam(ctx, index, value >= 64 ? 1 : 0);
    }
}

const MicroScalePipe& MicroScalePipe::instance() {
    static const MicroScalePipe pipe;
    return pipe;
}

}  // namespace engine
