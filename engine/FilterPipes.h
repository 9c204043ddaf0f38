#pragma once
// Pipes that drop events and let the rest through unchanged: by message kind,
// by channel (a mask, or a mask with an in/out switch) and by note or
// controller number (a list of up to nine values and ranges). The channel and
// note filters keep a HeldNoteTable and release notes a parameter change cuts off.

#include "engine/BasePipe.h"

namespace engine {

// Type 4. Parameter i (1-32): bit i - 1 of the mask; a set bit drops that MessageKind.
class FilterTypePipe : public BasePipe {
public:
    static const FilterTypePipe& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    int getParam(const PipeContext& ctx, int index) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);
    bool applyMapping(const PipeContext& ctx, PipesBuilder* builder, uint16_t node, uint32_t word0, uint32_t word1,
                      uint8_t value) const override;
};

// Type 17. Parameter i (1-16): channel i - 1 is dropped.
class FilterChannelPipe : public BasePipe {
public:
    FilterChannelPipe();
    static const FilterChannelPipe& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

enum FilterRangeChannelsParam : int { FRC_PARAM_DROP_IN_RANGE = 1, FRC_PARAM_MASK = 2 };

// Type 28. Drops the mask's channels ("Drop in range" 1) or all others (0).
class FilterRangeChannels : public BasePipe {
public:
    FilterRangeChannels();
    static const FilterRangeChannels& instance();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    bool process(const PipeContext& ctx, midi_event_t event) const override;

    // The channels the record drops, as a 16-bit mask.
    static uint16_t droppedChannels(const pipe_t& p);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

enum FilterRangeParam : int {
    FR_PARAM_DROP_IN_RANGE = 1,
    FR_PARAM_COUNT = 2,
    FR_PARAM_FIRST_ENTRY = 3,
    FR_PARAM_LAST_ENTRY = 11,  // entry 8: the last stored byte
};

// Base of the note and controller range filters (types 26 and 27).
class FilterRange : public BasePipe {
public:
    FilterRange();
    void setParam(const PipeContext& ctx, int index, int value) const override;
    // Told after setParam changed index 0-11 (bypass, flag, count or an entry).
    virtual void rangeChanged(const PipeContext& ctx, int index, int value) const = 0;

    // 1 when the value matches an entry of the list, else 0.
    static int matchRanges(const pipe_t& p, uint8_t value);
    // True when an active pipe with this record drops the value.
    static bool drops(const pipe_t& p, uint8_t value);

protected:
    void paramWritten(const PipeContext& ctx, int index, int value, const pipe_t& before) const override;
};

// Type 26: note-on, note-off and key pressure by note number.
class FilterRangeNotes : public FilterRange {
public:
    static const FilterRangeNotes& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    void rangeChanged(const PipeContext& ctx, int index, int value) const override;
};

// Type 27: control changes by controller number.
class FilterRangeCC : public FilterRange {
public:
    static const FilterRangeCC& instance();
    bool process(const PipeContext& ctx, midi_event_t event) const override;
    static pass_t pass(const pipe_t& pipe, PipeState* state, midi_event_t event);
    void rangeChanged(const PipeContext& ctx, int index, int value) const override;
};

// Events that pass every channel filter whatever its mask: system messages,
// SysEx packets (their bytes carry no channel) and the notes-reset for all channels.
inline bool passesChannelFilters(midi_event_t e) {
    const uint8_t cin = eventCin(e);
    if (cin >= 0x8 && cin <= 0xE) return false;  // channel voice: the common case
    if (isSystemEvent(e) || isSysexEvent(e)) return true;
    uint8_t channel = 0;
    return isNotesResetEvent(e, &channel) && channel == 0xFF;
}

}  // namespace engine
