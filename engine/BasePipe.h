#pragma once
// What the processors have in common: the bypass parameter and mapping, the
// empty-record processor, the held-note table helpers every note-changing type
// uses, and the range and curve helpers.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/EventRing.h"
#include "engine/IPipe.h"
#include "engine/PipeState.h"

namespace engine {

// ---- Parameter tables -------------------------------------------------------

// What a mapping answers when its value changes nothing.
constexpr int NOT_MAPPED = INT32_MIN;

// One parameter of a type: how it is read from the record, how it is written
// (with its clamp) and what a mapped value (0-127, shaped by the mapping) sets.
struct ParamRule {
    int index;
    int (*get)(const pipe_t& p);
    void (*set)(pipe_t& p, int value);
    // Null: the parameter cannot be mapped. May answer NOT_MAPPED.
    int (*map)(const pipe_t& p, uint8_t value);
};

// A type's parameters other than bypass, in any order, in one or two arrays.
class ParamTable {
public:
    constexpr ParamTable() = default;
    template <unsigned N>
    constexpr ParamTable(const ParamRule (&rules)[N]) : rules_(rules), count_(N) {}
    template <unsigned N, unsigned M>
    constexpr ParamTable(const ParamRule (&rules)[N], const ParamRule (&more)[M])
        : rules_(rules), count_(N), more_(more), moreCount_(M) {}
    const ParamRule* find(int index) const {
        for (unsigned i = 0; i < count_; ++i)
            if (rules_[i].index == index) return &rules_[i];
        for (unsigned i = 0; i < moreCount_; ++i)
            if (more_[i].index == index) return &more_[i];
        return nullptr;
    }

private:
    const ParamRule* rules_ = nullptr;
    unsigned count_ = 0;
    const ParamRule* more_ = nullptr;
    unsigned moreCount_ = 0;
};

// Rule pieces from a record's accessors: the getter's value as an int, the
// setter fed the int cast to its argument type (a bool setter takes value != 0).
template <class F>
struct SetterArg;
template <class A>
struct SetterArg<void (*)(pipe_t&, A)> {
    using type = A;
};
template <auto Get>
int paramGet(const pipe_t& p) {
    return int(Get(p));
}
template <auto Set>
void paramSet(pipe_t& p, int value) {
    Set(p, static_cast<typename SetterArg<decltype(Set)>::type>(value));
}
// The mapped value as it is; an on/off switch at 64.
inline int mapAsIs(const pipe_t&, uint8_t value) { return value; }
inline int mapSwitch(const pipe_t&, uint8_t value) { return value >= 64 ? 1 : 0; }

// Parameters First to First + 15 as the bits of a 16-bit mask field, each an
// on/off switch.
template <auto Get, auto Set, int First, class Bits = std::make_index_sequence<16>>
struct MaskBitParams;
template <auto Get, auto Set, int First, size_t... Bit>
struct MaskBitParams<Get, Set, First, std::index_sequence<Bit...>> {
    template <size_t B>
    static int get(const pipe_t& p) {
        return int((Get(p) >> B) & 1);
    }
    template <size_t B>
    static void set(pipe_t& p, int value) {
        const uint16_t bit = uint16_t(1u << B), mask = Get(p);
        Set(p, value != 0 ? uint16_t(mask | bit) : uint16_t(mask & ~bit));
    }
    static constexpr ParamRule rules[sizeof...(Bit)] = {{First + int(Bit), get<Bit>, set<Bit>, mapSwitch}...};
};

// ---- Processors -------------------------------------------------------------

// Base of every processor but NullPipe. Parameter 0 is bypass for every type;
// the others come from the type's table.
class BasePipe : public IPipe {
public:
    BasePipe() = default;
    explicit BasePipe(ParamTable params) : params_(params) {}

    // Index 0 sets bypass for any value but 0; others go through their rule.
    void setParam(const PipeContext& ctx, int index, int value) const override;
    // 0 for indexes the table does not know.
    int getParam(const PipeContext& ctx, int index) const override;
    // Index 0 (byte 1 of word1): bypass on for value >= 64; others by their
    // rule. A value is committed only when it differs from getParam.
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;
    void tick(const PipeContext& ctx, uint32_t time) const override;

protected:
    // Called after a table rule wrote a parameter, with the record as it was:
    // for what a change means beyond the record (held notes, derived state).
    virtual void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const;

    // Sets or clears bit 7 of the type byte.
    static void setBypass(const PipeContext& ctx, int value);
    static int getBypass(const PipeContext& ctx);
    // Commits index = value through the image's setPipeParam when it differs
    // from getParam; the convention of every applyMapping. True when committed.
    bool commitParam(const PipeContext& ctx, int index, int value) const;

private:
    ParamTable params_;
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

// Sends through the context's transport when there is one; a runner's own
// contexts put the event into its ring directly.
__attribute__((always_inline)) inline void emitEvent(const PipeContext& ctx, midi_event_t event) {
    if (ctx.sink)
        ctx.sink->push(event);
    else if (ctx.transport)
        ctx.transport->send(event);
}

// What process sends on of pass's answer; true when the record changed.
__attribute__((always_inline)) inline bool emitPassed(const PipeContext& ctx, pass_t r) {
    if (passHold(r) == EventSink::HOLD_ONE) emitEvent(ctx, passEvent(r));
    return (r & PASS_CHANGED) != 0;
}

// ---- Held notes -----------------------------------------------------------

// The table at the start of the pipe's state; null without a state.
inline HeldNoteTable* heldNotes(PipeState* state) { return state ? &state->as<HeldNoteTable>() : nullptr; }
inline HeldNoteTable* heldNotes(const PipeContext& ctx) { return heldNotes(ctx.state); }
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
// trackHeldNote's note-on and note-off part, inline; true when the event
// releases notes (controller 123 or a notes-reset word), which releaseHeldThen
// does.
inline bool trackNoteOnOff(HeldNoteTable& table, midi_event_t e) {
    const uint8_t status = eventStatus(e);
    switch (eventCin(e)) {
    case 0x9:
        table.setHeld(eventData1(e), status & 0x0F, eventData2(e) != 0);
        return false;
    case 0x8:
        table.setHeld(eventData1(e), status & 0x0F, false);
        return false;
    case 0xB:
        return (status & 0xF0) == 0xB0 && eventData1(e) == 123;
    case 0x0:
        return isNotesResetEvent(e);
    default:
        return false;
    }
}
// trackHeldNote for an event that releases notes; answers r.
pass_t releaseHeldThen(HeldNoteTable& table, midi_event_t e, pass_t r);
// A note-changing type's pass: tracks the event's held notes (a release last,
// so that it costs the common way nothing) around what answer() gives. The
// answer does not read the table.
template <class Answer>
__attribute__((always_inline)) inline pass_t passTracking(PipeState* state, midi_event_t e, Answer&& answer) {
    HeldNoteTable* const table = heldNotes(state);
    const bool releases = table && trackNoteOnOff(*table, e);
    const pass_t r = answer();
    return __builtin_expect(releases, 0) ? releaseHeldThen(*table, e, r) : r;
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
