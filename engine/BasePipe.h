#pragma once
// What the processors have in common: the bypass parameter and mapping, the
// empty-record processor, the held-note table helpers every note-changing type
// uses, and the range and curve helpers.

#include <cstdint>

#include "engine/IPipe.h"
#include "engine/PipeState.h"

namespace engine {

// Base of every processor but NullPipe. Parameter 0 is bypass for every type.
class BasePipe : public IPipe {
public:
    // Index 0 (byte 1 of word1): bypass on for value >= 64, committed when it
    // differs. Every other index reports no change.
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;

protected:
    // Sets or clears bit 7 of the type byte.
    static void setBypass(const PipeContext& ctx, int value);
    static int getBypass(const PipeContext& ctx);
    // Commits index = value through the image's setPipeParam when it differs
    // from getParam; the convention of every applyMapping. True when committed.
    bool commitParam(const PipeContext& ctx, int index, int value) const;
};

// The empty record: takes no parameters and drops every event.
class NullPipe : public IPipe {
public:
    static const NullPipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    int getParam(const PipeContext& ctx, int index) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;
};

// Parameter index carried by a mapping node's second word.
inline int mappingParamIndex(uint32_t word1) { return int((word1 >> 8) & 0xFF); }

// Sends through the context's transport when there is one.
inline void emitEvent(const PipeContext& ctx, midi_event_t event) {
    if (ctx.transport) ctx.transport->send(event);
}

// ---- Held notes -----------------------------------------------------------

// The table at the start of the pipe's state; null without a state.
inline HeldNoteTable* heldNotes(const PipeContext& ctx) {
    return ctx.state ? &ctx.state->as<HeldNoteTable>() : nullptr;
}
// Note-on sets, note-off (or velocity 0) clears, controller 123 and the
// notes-reset word clear a channel (or all). Every note-changing pipe calls it
// for every event, so the common cases stay inline.
inline void trackHeldNote(HeldNoteTable& table, midi_event_t e) {
    const uint8_t status = eventStatus(e);
    switch (eventCin(e)) {
    case 0x9:
        table.setHeld(eventData1(e), status & 0x0F, eventData2(e) != 0);
        return;
    case 0x8:
        table.setHeld(eventData1(e), status & 0x0F, false);
        return;
    case 0xB:
        if ((status & 0xF0) == 0xB0 && eventData1(e) == 123) table.releaseChannels(uint16_t(1u << (status & 0x0F)));
        return;
    case 0x0: {
        uint8_t resetChannel = 0;
        if (isNotesResetEvent(e, &resetChannel))
            table.releaseChannels(resetChannel == 0xFF ? uint16_t(0xFFFF) : uint16_t(1u << resetChannel));
        return;
    }
    default:
        return;
    }
}
// A note-off on the cable for each held note of the channel, or of every
// channel when bit 7 of channel is set; channels 16-127 send nothing. The table
// is left as it is.
void sendHeldNoteOffs(IMidiEventTransport* transport, uint8_t cable, uint8_t channel, const HeldNoteTable& table);
// One notes-reset word per set bit, channel 0 first.
void sendNotesReset(uint16_t channelMask, IMidiEventTransport* transport);
void sendNotesResetAll(IMidiEventTransport* transport);
// With a state and a transport: notes-reset for every channel holding a note,
// then the table is emptied.
void releaseHeldNotes(const PipeContext& ctx);

// ---- Ranges and curves ----------------------------------------------------

// Maps v from [inLow, inHigh] (either order) onto [outLow, outHigh]; false and
// v unchanged when v lies outside the input range.
bool remapRange(uint8_t& v, uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh);

// Fitted curve y = a x^2 + b x + c: a validity byte and three floats, unaligned.
struct EqualizerCurveCache {
    uint8_t bytes[13];

    bool valid() const { return bytes[0] != 0; }
    void invalidate() { bytes[0] = 0; }
    float a() const { return loadBytes<float>(bytes + 1); }
    float b() const { return loadBytes<float>(bytes + 5); }
    float c() const { return loadBytes<float>(bytes + 9); }
    void set(float a, float b, float c) {
        storeBytes(bytes + 1, a);
        storeBytes(bytes + 5, b);
        storeBytes(bytes + 9, c);
        bytes[0] = 1;
    }
};
static_assert(sizeof(EqualizerCurveCache) == 13, "curve cache layout");
static_assert(fitsPipeState<EqualizerCurveCache>(), "the curve cache lives in a state");

// Fits the curve through the three bands at notes 24, 60 and 96; nothing when
// the cache is already valid.
void fitEqualizerCurve(EqualizerCurveCache& cache, uint8_t low, uint8_t middle, uint8_t high);

}  // namespace engine
