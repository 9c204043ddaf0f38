/*
 * Drops MIDI events by kind, channel, note or controller number and sends the rest on unchanged.
 * The type, channel and controller filters decide in a static pass, which process wraps to emit
 * the answer; the channel range and note filters decide in process itself. The pipe objects hold
 * no data: settings live in the record, while held notes and SysEx progress live in the PipeState.
 * Parameter writes are compared with the earlier record, so that notes sent on before a channel or
 * note became blocked can be ended through the transport.
 */
#include "engine/FilterPipes.h"

#include "engine/PipeFields.h"

namespace engine {

// ---- Message-type filter --------------------------------------------------

namespace {

// State of the type filter: whether the SysEx under way is being dropped, and
// whether one is under way at all. Decided at its first packet.
struct SysexGate {
    // 1 from the first packet of a dropped SysEx until its end packet.
    uint8_t dropping;
    // 1 once a SysEx has begun; it lets a message that started passing finish even if the mask
    // changes midway.
    uint8_t inside;
};

}  // namespace

const FilterTypePipe& FilterTypePipe::instance() {
    static const FilterTypePipe pipe;
    return pipe;
}

void FilterTypePipe::setParam(const PipeContext& ctx, int index, int value) const {
    if (!ctx.pipe || index < 0) return;
    if (index == 0) {
        setBypass(ctx, value);
        return;
    }
    // Index 0 is bypass, so mask bits start at index 1: index 5 gives bit 4, or 0x10. The modulo
    // keeps the shift below 32, as a wider shift of a 32-bit value is undefined.
    const uint32_t bit = 1u << ((index - 1) % 32);
    uint32_t mask = filterTypeGetMask(*ctx.pipe);
    filterTypeSetMask(*ctx.pipe, value != 0 ? (mask | bit) : (mask & ~bit));
}

int FilterTypePipe::getParam(const PipeContext& ctx, int index) const {
    if (!ctx.pipe || index < 0) return 0;
    if (index == 0) return getBypass(ctx);
    return int((filterTypeGetMask(*ctx.pipe) >> ((index - 1) % 32)) & 1);
}

// SysEx packets need the gate in the state: those go through process.
pass_t FilterTypePipe::pass(const pipe_t& pipe, PipeState*, midi_event_t e) {
    if (!pipeIsActive(pipe)) return passOne(e);
    const MessageKind kind = eventKind(e);
    if (kind == MK_INVALID) return passOne(e);
    if (kind == MK_SYSEX || kind == MK_SYSEX_END) return passToProcess(e);
    // The bit test binds tighter than the conditional: kind 3 with mask 0x08 gives 1 and the event
    // is dropped.
    return (filterTypeGetMask(pipe) >> kind) & 1 ? PASS_NONE : passOne(e);
}

// Asks pass first, so direct callers and the runner get the same decision, and handles here only
// what pass handed back.
bool FilterTypePipe::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    const pass_t r = FilterTypePipe::pass(*ctx.pipe, ctx.state, e);
    if (passHold(r) != PASS_HOLD_PROCESS) return emitPassed(ctx, r);
    // The MK_SYSEX bit alone governs both SysEx kinds; the bit of MK_SYSEX_END is not consulted.
    const bool dropSysex = (filterTypeGetMask(*ctx.pipe) >> MK_SYSEX) & 1;
    const MessageKind kind = eventKind(e);
    // Only SysEx packets are left.
    if (!ctx.state) {
        // Without a state each packet is judged on its own.
        if (!dropSysex) emitEvent(ctx, e);
        return false;
    }
    SysexGate& gate = ctx.state->as<SysexGate>();
    if (kind == MK_SYSEX) {
        // A drop under way outlasts a mask change: sending the remaining packets would put out a
        // SysEx without its start.
        if (gate.dropping) return false;
        // Only a SysEx not yet begun can start being dropped. If the bit is set after two packets
        // went out, inside is already 1 and the third follows them.
        if (!gate.inside && dropSysex) {
            gate.dropping = gate.inside = 1;
            return false;
        }
        gate.dropping = 0;
        gate.inside = 1;
        emitEvent(ctx, e);
        return false;
    }
    gate.inside = 0;
    if (gate.dropping) {
        // Cleared with the end packet, so the next SysEx is judged by the mask again.
        gate.dropping = 0;
        return false;
    }
    emitEvent(ctx, e);
    return false;
}

bool FilterTypePipe::applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0,
                                  uint32_t word1, uint8_t value) const {
    const int index = mappingParamIndex(word1);
    if (index == 0) return BasePipe::applyMapping(ctx, builder, node, word0, word1, value);
    // Mapped values switch at the middle of the 7-bit range: 63 clears the mask bit, 64 sets it.
    return commitParam(ctx, index, value >= 64 ? 1 : 0);
}

// ---- Channel filter -------------------------------------------------------

namespace {

using FilterChannelParams = MaskBitParams<filterChannelGetMask, filterChannelSetMask, 1>;

}  // namespace

FilterChannelPipe::FilterChannelPipe() : BasePipe(FilterChannelParams::rules) {}

// Notes that went through on a channel that now drops would never see their note-off.
void FilterChannelPipe::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    // Index 10 is bit 9, mask 0x0200. A reset goes out only when that bit went from clear to set;
    // clearing it or writing the same value again cuts off no note.
    const uint16_t bit = uint16_t(1u << (index - 1));
    if (!(filterChannelGetMask(before) & bit) && (filterChannelGetMask(*ctx.pipe) & bit) && ctx.state && ctx.transport)
        sendNotesReset(bit, ctx.transport);
}

const FilterChannelPipe& FilterChannelPipe::instance() {
    static const FilterChannelPipe pipe;
    return pipe;
}

bool FilterChannelPipe::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, FilterChannelPipe::pass(*ctx.pipe, ctx.state, e));
}

// The low four bits of the status byte are the channel: status 0x92 is channel 2, dropped when the
// mask has 0x0004. passesChannelFilters comes first because those bits are no channel in a system
// message.
pass_t FilterChannelPipe::pass(const pipe_t& pipe, PipeState* state, midi_event_t e) {
    return passTracking(state, e, [&] {
        if (!pipeIsActive(pipe) || passesChannelFilters(e) ||
            !((filterChannelGetMask(pipe) >> (eventStatus(e) & 0x0F)) & 1))
            return passOne(e);
        return PASS_NONE;
    });
}

// ---- Channel range filter -------------------------------------------------

namespace {

const ParamRule kFilterRangeChannelsParams[] = {
    {FRC_PARAM_DROP_IN_RANGE, paramGet<filterRangeChannelsGetDropInRange>,
     // Any non-zero byte reads as on: a byte that already says so is kept.
     [](pipe_t& p, int v) {
         if ((v != 0) != filterRangeChannelsGetDropInRange(p)) filterRangeChannelsSetDropInRange(p, v != 0 ? 1 : 0);
     },
     mapSwitch},
    {FRC_PARAM_MASK, paramGet<filterRangeChannelsGetMask>, paramSet<filterRangeChannelsSetMask>, nullptr},
};

}  // namespace

FilterRangeChannels::FilterRangeChannels() : BasePipe(kFilterRangeChannelsParams) {}

const FilterRangeChannels& FilterRangeChannels::instance() {
    static const FilterRangeChannels pipe;
    return pipe;
}

uint16_t FilterRangeChannels::droppedChannels(const pipe_t& p) {
    const uint16_t mask = filterRangeChannelsGetMask(p);
    // The complement is computed as an int, so the cast trims it to 16 channels: mask 0x0003 with
    // the flag off gives 0xFFFC, dropping channels 2 to 15.
    return filterRangeChannelsGetDropInRange(p) ? mask : uint16_t(~mask);
}

// Bypass ends the notes of the channels the filter drops when it comes back.
void FilterRangeChannels::setParam(const PipeContext& ctx, int index, int value) const {
    if (index == 0 && ctx.pipe && ctx.state && ctx.transport) {
        const bool active = pipeIsActive(*ctx.pipe);
        // Holds only when the write switches the pipe over; an active pipe told 0 or an inactive
        // one told non-zero sends nothing. The old state must be read before the base call stores
        // the new one.
        if ((active && value != 0) || (!active && value == 0))
            sendNotesReset(droppedChannels(*ctx.pipe), ctx.transport);
    }
    BasePipe::setParam(ctx, index, value);
}

// Only channels that stop passing need their notes released.
void FilterRangeChannels::paramWritten(const PipeContext& ctx, int index, int, const pipe_t& before) const {
    if (!ctx.state || !ctx.transport) return;
    const pipe_t& p = *ctx.pipe;
    const uint16_t mask = filterRangeChannelsGetMask(p), old = filterRangeChannelsGetMask(before);
    if (index == FRC_PARAM_DROP_IN_RANGE) {
        const bool on = filterRangeChannelsGetDropInRange(p);
        // Switching the flag swaps the two channel sets, so those to release are the ones that
        // passed until now: the mask when it turns on, the others when it turns off.
        if (on != filterRangeChannelsGetDropInRange(before)) sendNotesReset(on ? mask : uint16_t(~mask), ctx.transport);
    } else if (mask != old) {
        // Those added to a dropping mask, or those taken out of a passing one.
        sendNotesReset(filterRangeChannelsGetDropInRange(p) ? uint16_t(mask & ~old) : uint16_t(old & ~mask),
                       ctx.transport);
    }
}

bool FilterRangeChannels::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    // Tracking comes before the decision, so the table also follows notes on channels being
    // dropped.
    if (HeldNoteTable* table = heldNotes(ctx)) trackHeldNote(*table, e);
    if (!pipeIsActive(*ctx.pipe) || passesChannelFilters(e) ||
        !((droppedChannels(*ctx.pipe) >> (eventStatus(e) & 0x0F)) & 1))
        emitEvent(ctx, e);
    return false;
}

// ---- Note and controller range filters ------------------------------------

int FilterRange::matchRanges(const pipe_t& p, uint8_t value) {
    // Walks a packed list in which a set top bit marks the low end of a range and the next byte is
    // its high end, both inclusive. With 0xA4, 0x30, 0x3C and count 3, the values 36 to 48 and 60
    // match. A range whose low end exceeds its high end matches nothing.
    uint8_t entries[9];
    filterRangeGetRanges(p, entries);
    const unsigned count = filterRangeGetRangeCount(p);
    for (unsigned i = 0; i < count;) {
        const uint8_t e = entries[i];
        if (e & 0x80) {
            // Entry 8 never starts a range, so i + 1 stays inside the list.
            const uint8_t low = e & 0x7F, high = entries[i + 1] & 0x7F;
            if (low <= value && value <= high) return 1;
            i += 2;
        } else {
            if (e == value) return 1;
            i += 1;
        }
    }
    return 0;
}

bool FilterRange::drops(const pipe_t& p, uint8_t value) {
    // With the single entry 60, the flag on drops only 60 and the flag off drops all but 60. An
    // empty list matches nothing, so the flag off then drops every value.
    return pipeIsActive(p) && matchRanges(p, value) == (filterRangeGetDropInRange(p) ? 1 : 0);
}

namespace {

template <unsigned Entry>
constexpr ParamRule rangeEntryRule() {
    // Byte 9 holds the count and the flag: no entry index reaches it.
    return {int(FR_PARAM_FIRST_ENTRY + Entry),
            [](const pipe_t& p) { return int(Entry == 8 ? (p.bytes[8] & 0x7F) : p.bytes[Entry]); },
            [](pipe_t& p, int v) {
                // Keeps the low eight bits, top bit included, so one write can store a range
                // start: 0xBC begins a range at 60.
                p.bytes[Entry] = uint8_t(v);
                if (Entry < 8) p.bytes[8] &= 0x7F;
            },
            nullptr};
}

const ParamRule kFilterRangeParams[] = {
    {FR_PARAM_DROP_IN_RANGE, paramGet<filterRangeGetDropInRange>, paramSet<filterRangeSetDropInRange>, mapSwitch},
    {FR_PARAM_COUNT, paramGet<filterRangeGetRangeCount>,
     [](pipe_t& p, int v) {
         // A negative count leaves the record alone and 12 is stored as 9, the length of the list
         // that matchRanges walks.
         if (v >= 0) filterRangeSetRangeCount(p, v > 9 ? uint8_t(9) : uint8_t(v));
     },
     nullptr},
    rangeEntryRule<0>(),
    rangeEntryRule<1>(),
    rangeEntryRule<2>(),
    rangeEntryRule<3>(),
    rangeEntryRule<4>(),
    rangeEntryRule<5>(),
    rangeEntryRule<6>(),
    rangeEntryRule<7>(),
    rangeEntryRule<8>(),
};

}  // namespace

FilterRange::FilterRange() : BasePipe(kFilterRangeParams) {}

void FilterRange::setParam(const PipeContext& ctx, int index, int value) const {
    // Compared before the base call, which may overwrite the bypass; rangeChanged is told
    // afterwards so that drops judges by the new record.
    const bool bypassChanges = index == 0 && ctx.pipe && pipeGetBypass(*ctx.pipe) != (value != 0);
    BasePipe::setParam(ctx, index, value);
    if (bypassChanges) rangeChanged(ctx, 0, value);
}

void FilterRange::paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const {
    const pipe_t& p = *ctx.pipe;
    bool changed;
    if (index == FR_PARAM_DROP_IN_RANGE)
        changed = filterRangeGetDropInRange(p) != filterRangeGetDropInRange(before);
    else if (index == FR_PARAM_COUNT)
        changed = filterRangeGetRangeCount(p) != filterRangeGetRangeCount(before);
    else
        changed = p.bytes[index - FR_PARAM_FIRST_ENTRY] != before.bytes[index - FR_PARAM_FIRST_ENTRY];
    // Writing a value already stored reports nothing, so no note is cut off by a repeated write.
    if (changed) rangeChanged(ctx, index, value);
}

const FilterRangeNotes& FilterRangeNotes::instance() {
    static const FilterRangeNotes pipe;
    return pipe;
}

void FilterRangeNotes::rangeChanged(const PipeContext& ctx, int index, int value) const {
    if (!(index == 0 || index == FR_PARAM_DROP_IN_RANGE || (index == FR_PARAM_COUNT && value != 0))) return;
    HeldNoteTable* table = heldNotes(ctx);
    if (!table || !ctx.transport) return;
    // Ends the held notes that the new settings drop, as their own note-offs would now be stopped
    // here. Each gets a note-off on its own channel, for example status 0x83 for channel 3.
    for (auto it = table->begin(); it != table->end(); ++it) {
        if (!drops(*ctx.pipe, it.note())) continue;
        ctx.transport->send(makeEvent(0x08, uint8_t(0x80 | it.channel()), it.note(), 0));
        // Clearing the current bit leaves the walk's next position intact.
        table->setHeld(it.note(), it.channel(), false);
    }
}

bool FilterRangeNotes::process(const PipeContext& ctx, midi_event_t e) const {
    if (!ctx.pipe) return false;
    HeldNoteTable* table = heldNotes(ctx);
    if (table) trackHeldNote(*table, e);
    const uint8_t cin = eventCin(e);
    // Only note-off, note-on and key pressure carry a note number in the first data byte, so other
    // kinds pass before drops is asked.
    if (!pipeIsActive(*ctx.pipe) || (cin != 0x8 && cin != 0x9 && cin != 0xA) || !drops(*ctx.pipe, eventData1(e))) {
        emitEvent(ctx, e);
        return false;
    }
    // The table keeps only notes that went through.
    if (cin != 0xA && table) table->setHeld(eventData1(e), eventStatus(e) & 0x0F, false);
    return false;
}

const FilterRangeCC& FilterRangeCC::instance() {
    static const FilterRangeCC pipe;
    return pipe;
}

// Controllers have no held state to release, but the base declares this pure virtual.
void FilterRangeCC::rangeChanged(const PipeContext&, int, int) const {}

bool FilterRangeCC::process(const PipeContext& ctx, midi_event_t e) const {
    return ctx.pipe && emitPassed(ctx, FilterRangeCC::pass(*ctx.pipe, ctx.state, e));
}

pass_t FilterRangeCC::pass(const pipe_t& pipe, PipeState*, midi_event_t e) {
    // The kind is tested first because the first data byte is a controller number only in a
    // control change; drops itself lets everything through on an inactive pipe.
    return isControlChange(e) && drops(pipe, eventData1(e)) ? PASS_NONE : passOne(e);
}

}  // namespace engine
