/*
 * Retunes notes by spreading them over channels and bending each channel separately. A note-on
 * becomes a frequency through the tuning table, then the nearest equal-tempered note plus a bend,
 * and channelWords remembers both for the channel. Note-offs and poly aftertouch find their voices
 * by input channel and note, and go out with the remembered note instead of the incoming one.
 * Tuning changes, bypass and all-notes-off go through releaseAll, which ends the voices and
 * centres their bends.
 */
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
    // Cleared only after the loop, which reads both the voices and the words. A zeroed word holds
    // bend 0, not the centre, so the next note there sends its bend even when that is 8192.
    ChannelAllocator::reset(s.voices);
    for (uint32_t& w : s.channelWords) w = 0;
    s.baseFrequency = 0;
    s.frequencyValid = 0;
}

// The sounding frequency of note relative to the base note and frequency.
float noteFrequency(MicroScaleState& s, const pipe_t& p, const MicroTuningTable& table, uint8_t note) {
    // With a base frequency of 440, 1200 cents gives 880 and 700 cents about 659.3. The decoded
    // base frequency is reused until frequencyValid is cleared.
    float cents = scaleCents(table, note, microScaleGetBaseNote(p));
    if (!s.frequencyValid) {
        s.baseFrequency = ieeeBitsToFloat(pipeDword(p, 4));
        s.frequencyValid = 1;
    }
    return float(std::pow(2.0, double(cents) * (1.0 / 1200.0)) * double(s.baseFrequency));
}

}  // namespace

namespace {

using MicroScaleChannels = MaskBitParams<microScaleGetChannelMask, microScaleSetChannelMask, MS_CHANNEL_FIRST>;

// A mapped base frequency spans 0 to about 1000: 127 * 7.874016. At 0 no pitch results, and
// process passes notes on unchanged.
const ParamRule kMicroScaleParams[] = {
    {MS_TUNING, paramGet<microScaleGetScale>, paramSet<microScaleSetScale>,
     [](const pipe_t&, uint8_t v) { return v >> 4; }},
    // Stored as depth - 1: a byte of 255 reads back as 0.
    {MS_DEPTH, [](const pipe_t& p) { return (p.bytes[3] + 1) & 0xFF; }, paramSet<microScaleSetPitchBendDepth>,
     [](const pipe_t&, uint8_t v) { return v >> 1; }},
    {MS_BASE_NOTE, paramGet<microScaleGetBaseNote>, paramSet<microScaleSetBaseNote>,
     [](const pipe_t&, uint8_t v) { return v & 0x7F; }},
    {MS_BASE_FREQUENCY, paramGet<microScaleGetBaseFrequencyBits>, paramSet<microScaleSetBaseFrequencyBits>,
     [](const pipe_t&, uint8_t v) { return int(floatToIeeeBits(float(v) * 7.874016f)); }},
    {MS_ALWAYS_BEND, paramGet<microScaleGetAlwaysSendPitchBend>, paramSet<microScaleSetAlwaysSendPitchBend>, mapSwitch},
};

}  // namespace

MicroScalePipe::MicroScalePipe() : BasePipe(ParamTable(MicroScaleChannels::rules, kMicroScaleParams)) {}

// A value equal to the one held changes nothing, not even the sounding notes;
// bypass ends them.
void MicroScalePipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe || getParam(ctx, index) == value) return;
    MicroScaleState* s = stateOf<MicroScaleState>(ctx);
    // True for a real switch either way: active with a non-zero value, or inactive with 0. It has
    // to run before the write, since it compares against the old setting.
    if (index == 0 && s && ctx.transport && pipeIsActive(*ctx.pipe) == (value != 0)) releaseAll(ctx, *s, false);
    BasePipe::setParam(ctx, index, value);
}

// Every change but the pitch-bend switch retunes: the sounding notes end.
void MicroScalePipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t&) const {
    MicroScaleState* s = stateOf<MicroScaleState>(ctx);
    if (index == MS_ALWAYS_BEND || !s) return;
    if (ctx.transport && pipeIsActive(*ctx.pipe)) releaseAll(ctx, *s, false);
    // Needed even though releaseAll clears it too, because releaseAll is skipped without a
    // transport or while bypassed.
    if (index == MS_BASE_FREQUENCY) s->frequencyValid = 0;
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
        uint8_t c = ChannelAllocator::allocate(s->voices, stolen, ctx.host->randomSource(), microScaleGetChannelMask(p),
                                               CA_ROUND_ROBIN, 1, 0x80, key, eventData2(event));
        // The stolen note must end before channelWords is rewritten below, since noteOn reads the
        // note to release from there.
        if (voiceKeyValid(stolen)) {
            uint8_t sc = voiceKeyChannel(stolen);
            emitEvent(ctx, makeEvent(0x08, uint8_t(0x80 | sc), noteOn(*s, sc), 0));
        }
        // With no channel to play on, the note is dropped, not passed on untuned.
        if (c >= 16) return false;
        uint8_t depth = uint8_t(p.bytes[3] + 1);
        uint8_t m = 0;
        uint16_t bend = 0;
        if (depth != 0) {
            // A target of 450 lies 0.39 semitones above 440, so m is 69. At depth 2 the bend is
            // about 0.39 * 4096 + 8192, or 9786. Rounding to the nearest note keeps the offset
            // within half a semitone, about 4096 even at depth 1.
            m = uint8_t((std::lround(12.0f * pipesLog2(target / 440.0f)) + 69) & 0x7F);
            float equal = 440.0f * std::pow(2.0f, float(int(m) - 69) / 12.0f);
            bend =
                uint16_t((std::lround(pipesLog2(target / equal) * (8192.0f / float(depth)) * 12.0f) + 8192) & 0x3FFF);
        }
        uint16_t previous = uint16_t(s->channelWords[c]);
        s->channelWords[c] = uint32_t(bend) | uint32_t(m) << 16;
        // The bend goes out before the note-on so that the note starts at its pitch.
        if (microScaleGetAlwaysSendPitchBend(p) || bend != previous) emitEvent(ctx, pitchBendEvent(c, bend));
        emitEvent(ctx, eventWithByte(eventWithByte(event, 1, uint8_t(0x90 | c)), 2, m));
        return false;
    }
    case MK_NOTE_OFF: {
        uint8_t c = ChannelAllocator::release(s->voices, key, CA_ROUND_ROBIN);
        // A note without a voice, such as one passed on untuned, has its note-off passed on as
        // well.
        if (c == CA_NOT_FOUND) break;
        // One note-off ends every voice of its key.
        for (; c != CA_NOT_FOUND; c = ChannelAllocator::release(s->voices, key, CA_ROUND_ROBIN))
            emitEvent(ctx, eventWithByte(eventWithByte(event, 1, uint8_t(0x80 | c)), 2, noteOn(*s, c)));
        return false;
    }
    case MK_POLY_AFTERTOUCH: {
        uint16_t mask = ChannelAllocator::channelsOf(s->voices, key);
        // Pressure for a key that holds no voice is swallowed, as the mask is then empty.
        for (uint8_t c = 0; c < 16; ++c)
            if (mask & (1u << c))
                emitEvent(ctx, eventWithByte(eventWithByte(event, 1, uint8_t(0xA0 | c)), 2, noteOn(*s, c)));
        return false;
    }
    case MK_PITCH_BEND:
        return false;  // the pipe owns the bend of its channels
    default:
        // This ends the voices of every input channel, and the event itself still goes out
        // afterwards.
        if (isAllNotesOffEvent(event)) releaseAll(ctx, *s, true);
        break;
    }
    emitEvent(ctx, event);
    return false;
}

const MicroScalePipe& MicroScalePipe::instance() {
    static const MicroScalePipe pipe;
    return pipe;
}

}  // namespace engine
